#pragma once

#include "voice/RealtimeAudioIO.h"

#include <QList>
#include <QMutex>

#include <optional>

namespace lumvarde::test {

// The audio seam without devices: records what is played and interrupted, and lets the test feed
// microphone chunks through the sink the session installed.
class FakeRealtimeAudio final : public voice::RealtimeAudioIO
{
public:
    QCoro::Task<> start(ChunkSink onPCM16) override
    {
        ++starts;
        if (startError)
            throw voice::RealtimeAudioError(*startError);
        QMutexLocker lock(&m_mutex);
        m_sink = std::move(onPCM16);
        running = true;
        co_return;
    }
    void stop() override
    {
        ++stops;
        running = false;
        QMutexLocker lock(&m_mutex);
        m_sink = nullptr;
    }
    void enqueuePlayback(const QByteArray &pcm16) override { played += pcm16; }
    void interruptPlayback() override { ++interrupts; }
    bool echoCancellationActive() const override { return echoCancellation; }

    // As the capture thread would: any thread.
    void feed(const QByteArray &pcm16)
    {
        QMutexLocker lock(&m_mutex);
        if (m_sink)
            m_sink(pcm16);
    }

    std::optional<voice::RealtimeAudioError::Kind> startError;
    bool echoCancellation = true;
    bool running = false;
    int starts = 0;
    int stops = 0;
    int interrupts = 0;
    QByteArray played;

private:
    QMutex m_mutex;
    ChunkSink m_sink;
};

} // namespace lumvarde::test
