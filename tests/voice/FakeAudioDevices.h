/*
 * Plays the part of the sound server in the audio tests. A test sets the public fields to choose
 * the input format or a failure, hands the object to the code under test, then reads the counters
 * and the recorded output. openInput stores the caller's sink under the mutex, and feed calls that
 * sink from a second thread until the stream's stop clears it. Both streams keep a raw pointer
 * back to this object, so it must outlive them.
 */
#pragma once

#include "voice/AudioDevices.h"
#include "voice/RealtimeAudioIO.h"

#include <QList>
#include <QMutex>

#include <QCoroSignal>
#include <QCoroTimer>

#include <QTimer>
#include <QtEndian>

#include <cmath>
#include <optional>
#include <thread>

namespace lumvarde::test {

// A sound server without hardware: an input of known format whose data the test pushes from a
// thread of its own, and an output that records what it was given.
class FakeAudioDevices final : public voice::AudioDevices
{
public:
    struct Output final : voice::AudioOutputStream
    {
        FakeAudioDevices *owner;
        explicit Output(FakeAudioDevices *o) : owner(o) {}
        void play() override
        {
            playing = true;
            ++owner->plays;
        }
        bool isPlaying() const override { return playing; }
        void write(const QByteArray &frames) override { owner->written.append(frames); }
        void stopAndReset() override
        {
            playing = false;
            ++owner->resets;
        }
        bool playing = false;
    };

    struct Input final : voice::AudioInputStream
    {
        FakeAudioDevices *owner;
        explicit Input(FakeAudioDevices *o) : owner(o) {}
        ~Input() override { stop(); }
        bool stopped = false;
        void stop() override
        {
            // The destructor calls stop again, so without this check inputStops would count one
            // stream twice.
            if (stopped)
                return;
            stopped = true;
            // The lock waits for a chunk that feed is delivering, so the sink is not running when
            // it is cleared. A stream that a later openInput has replaced finds live pointing
            // elsewhere and leaves the newer sink alone.
            QMutexLocker lock(&owner->mutex);
            if (owner->live == this) {
                owner->live = nullptr;
                owner->sink = nullptr;
            }
            ++owner->inputStops;
        }
    };

    std::optional<voice::AudioStreamFormat> inputFormat(const voice::AudioStreamFormat &) const override
    {
        return format;
    }
    bool inputCancelsEcho() const override { return echoCancel; }

    QCoro::Task<std::unique_ptr<voice::AudioInputStream>> openInput(voice::AudioStreamFormat,
                                                                    DataSink onData) override
    {
        ++opens;
        if (openDelayed) {
            QTimer timer;
            timer.setSingleShot(true);
            // A zero timer fires from the event loop, so the open stays pending long enough for a
            // test to call stop() in between.
            timer.start(0);
            co_await timer;
        }
        // Thrown before live and sink are touched: a refused open is counted in opens but installs
        // nothing.
        if (openError)
            throw voice::RealtimeAudioError(*openError);
        auto input = std::make_unique<Input>(this);
        QMutexLocker lock(&mutex);
        live = input.get();
        sink = std::move(onData);
        co_return input;
    }

    std::unique_ptr<voice::AudioOutputStream> openOutput(const voice::AudioStreamFormat &f) override
    {
        // Recorded ahead of the failure check, so a refused format can still be read.
        outputFormat = f;
        if (outputError)
            throw voice::RealtimeAudioError(*outputError);
        return std::make_unique<Output>(this);
    }

    // Delivers bytes as the capture thread would: from another thread, in chunks.
    void feed(const QByteArray &bytes, int chunk = 4096)
    {
        std::thread t([&] {
            for (qsizetype at = 0; at < bytes.size(); at += chunk) {
                // The sink runs with the mutex held, so stopping the stream from inside it would
                // deadlock.
                QMutexLocker lock(&mutex);
                if (sink)
                    sink(bytes.mid(at, chunk));
            }
        });
        t.join();
    }

    // A sine at `hz` in 16-bit interleaved PCM, the same on every channel.
    static QByteArray tone(int rate, int channels, int ms, double hz = 440)
    {
        // 48000 Hz for 100 ms gives 4800 frames, which in stereo is 4800 * 2 * 2 = 19200 bytes.
        const int frames = rate * ms / 1000;
        QByteArray out(qsizetype(frames) * channels * 2, Qt::Uninitialized);
        for (int i = 0; i < frames; ++i) {
            const auto v = qint16(std::lround(12000 * std::sin(2 * M_PI * hz * i / rate)));
            for (int c = 0; c < channels; ++c)
                qToLittleEndian<qint16>(v, out.data() + (qsizetype(i) * channels + c) * 2);
        }
        return out;
    }

    std::optional<voice::AudioStreamFormat> format =
        voice::AudioStreamFormat{48000, 2, voice::AudioStreamFormat::Sample::int16};
    bool echoCancel = true;
    bool openDelayed = false;
    std::optional<voice::RealtimeAudioError::Kind> openError;
    std::optional<voice::RealtimeAudioError::Kind> outputError;
    std::optional<voice::AudioStreamFormat> outputFormat;
    int opens = 0;
    int inputStops = 0;
    int plays = 0;
    int resets = 0;
    QList<QByteArray> written;

    QMutex mutex;
    Input *live = nullptr;
    DataSink sink;
};

} // namespace lumvarde::test
