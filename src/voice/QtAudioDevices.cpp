/*
 * Connects the voice code's audio interfaces to Qt Multimedia. Each capture stream gets a thread
 * of its own: openInput() builds the QAudioSource there, awaits the outcome through a promise and
 * hands thread and source to a stream object that ends both. Playback stays on the caller's
 * thread, where a pending buffer and a timer feed the sink as room appears. Formats are translated
 * in both directions through one table, and the default devices are looked up anew when a format
 * or stream is requested.
 */
#include "voice/AudioDevices.h"
#include "voice/RealtimeAudioIO.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QAudioSource>
#include <QFuture>
#include <QIODevice>
#include <QMediaDevices>
#include <QPromise>
#include <QThread>
#include <QTimer>

#include <QCoroFuture>

#include <utility>

namespace lumvarde::voice {

namespace {

// Our sample formats and Qt's, paired; Qt knows no others that we read.
constexpr std::pair<AudioStreamFormat::Sample, QAudioFormat::SampleFormat> kSampleFormats[] = {
    {AudioStreamFormat::Sample::uint8, QAudioFormat::UInt8},
    {AudioStreamFormat::Sample::int16, QAudioFormat::Int16},
    {AudioStreamFormat::Sample::int32, QAudioFormat::Int32},
    {AudioStreamFormat::Sample::float32, QAudioFormat::Float},
};

QAudioFormat toQt(const AudioStreamFormat &f)
{
    QAudioFormat q;
    q.setSampleRate(f.sampleRate);
    q.setChannelCount(f.channels);
    for (const auto &[ours, qt] : kSampleFormats) {
        if (ours == f.sample)
            q.setSampleFormat(qt);
    }
    return q;
}

// Gives none for a sample format outside the table, such as Qt's Unknown, so a device that prefers
// one counts as having no usable input.
std::optional<AudioStreamFormat> fromQt(const QAudioFormat &q)
{
    for (const auto &[ours, qt] : kSampleFormats) {
        if (qt == q.sampleFormat())
            return AudioStreamFormat{q.sampleRate(), q.channelCount(), ours};
    }
    return std::nullopt;
}

// A QAudioSource living on a thread of its own, so a busy GUI thread never starves the capture.
class QtInputStream final : public AudioInputStream
{
public:
    QtInputStream(QThread *thread, QAudioSource *source) : m_thread(thread), m_source(source) {}
    ~QtInputStream() override { stop(); }

    void stop() override
    {
        // A cleared thread pointer marks the stream as ended, which lets the destructor call
        // stop() again after an explicit one. Not to be called from the data callback, since that
        // runs on the thread being joined.
        if (!m_thread)
            return;
        // Stopping and deleting on the audio thread, then joining it, guarantees that no data
        // callback runs once this returns.
        QMetaObject::invokeMethod(m_source, [source = m_source] {
            source->stop();
            delete source;
        });
        m_thread->quit();
        m_thread->wait();
        delete m_thread;
        m_thread = nullptr;
    }

private:
    QThread *m_thread;
    QAudioSource *m_source;
};

// Plays through a sink in push mode, with m_pending as an unbounded buffer in front of the sink's
// own limited one. Must be used on a thread with an event loop, or the flush timer never fires.
class QtOutputStream final : public AudioOutputStream
{
public:
    QtOutputStream(const QAudioDevice &device, const QAudioFormat &format) : m_sink(device, format)
    {
        // Push mode takes only what fits its buffer; the rest waits here for the next tick.
        m_flush.setInterval(10);
        // Capturing this needs no context object: the timer is a member, and the connection goes
        // when it does.
        QObject::connect(&m_flush, &QTimer::timeout, [this] { flush(); });
    }
    ~QtOutputStream() override { stopAndReset(); }

    void play() override
    {
        // start() returns a device owned by the sink, or null if it could not start, in which case
        // isPlaying() stays false. A repeated play() leaves the running device alone.
        if (!m_io)
            m_io = m_sink.start();
    }
    [[nodiscard]] bool isPlaying() const override { return m_io != nullptr; }
    void write(const QByteArray &frames) override
    {
        m_pending += frames;
        flush();
    }
    // Clearing m_pending drops what never reached the sink, and reset() drops what the sink had
    // buffered. The device pointer is no longer valid after the stop, so it is nulled, which also
    // lets play() start afresh.
    void stopAndReset() override
    {
        m_flush.stop();
        m_pending.clear();
        m_sink.stop();
        m_sink.reset();
        m_io = nullptr;
    }

private:
    void flush()
    {
        if (!m_io)
            return;
        // The sink may take only part. If it accepts 4096 of 10000 bytes, 5904 stay at the front
        // and the timer tries again; zero or an error result removes nothing, so order is kept.
        const qint64 written = m_io->write(m_pending);
        if (written > 0)
            m_pending.remove(0, written);
        if (m_pending.isEmpty())
            m_flush.stop();
        else if (!m_flush.isActive())
            m_flush.start();
    }

    QAudioSink m_sink;
    QIODevice *m_io = nullptr;
    QByteArray m_pending;
    QTimer m_flush;
};

class QtAudioDevices final : public AudioDevices
{
public:
    std::optional<AudioStreamFormat> inputFormat(const AudioStreamFormat &wanted) const override
    {
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        if (device.isNull())
            return std::nullopt;
        const QAudioFormat asked = toQt(wanted);
        if (device.isFormatSupported(asked))
            return wanted;
        // The caller has to convert from whatever comes back: asked for 16 kHz mono, a device may
        // answer with 48 kHz stereo floats.
        return fromQt(device.preferredFormat());
    }

    bool inputCancelsEcho() const override
    {
        // module-echo-cancel (PulseAudio) and the PipeWire echo-cancel module name their source so.
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        const QString id = QString::fromUtf8(device.id()).toLower();
        // The id has to contain the joined term, while the description may have the two words
        // apart, as in "Echo Cancelled Microphone".
        return id.contains(u"echo-cancel") || id.contains(u"echo_cancel") ||
               (device.description().contains(u"echo", Qt::CaseInsensitive) &&
                device.description().contains(u"cancel", Qt::CaseInsensitive));
    }

    QCoro::Task<std::unique_ptr<AudioInputStream>> openInput(AudioStreamFormat format,
                                                             DataSink onData) override
    {
        auto *thread = new QThread;
        thread->setObjectName(QStringLiteral("audio capture"));
        // An empty object living on the new thread, there only so that the call below is queued to
        // that thread and the source is created where it will run. It is deleted when the thread
        // finishes.
        auto *anchor = new QObject;
        anchor->moveToThread(thread);
        QObject::connect(thread, &QThread::finished, anchor, &QObject::deleteLater);
        thread->start();

        // Shared because QPromise cannot be copied and the queued lambda must keep it alive while
        // this coroutine is suspended.
        auto promise = std::make_shared<QPromise<QAudioSource *>>();
        QFuture<QAudioSource *> opened = promise->future();
        promise->start();
        QMetaObject::invokeMethod(anchor, [promise, format, onData] {
            auto *source = new QAudioSource(QMediaDevices::defaultAudioInput(), toQt(format));
            QIODevice *io = source->start();
            // Failure travels as a null result rather than an exception; the source is deleted
            // here, on the thread that made it.
            if (!io || source->error() != QAudio::NoError) {
                delete source;
                promise->addResult(static_cast<QAudioSource *>(nullptr));
            } else {
                // With the source as context, the handler runs on the capture thread and is
                // disconnected when the source is deleted. Data can flow from here on, even before
                // the awaiting caller has its stream.
                QObject::connect(io, &QIODevice::readyRead, source, [io, onData] { onData(io->readAll()); });
                promise->addResult(source);
            }
            promise->finish();
        });
        // Suspending instead of blocking keeps the caller's event loop running while the sound
        // server is slow to answer.
        QAudioSource *source = co_await opened;
        if (!source) {
            thread->quit();
            thread->wait();
            delete thread;
            // The sound server refused to open the stream.
            throw RealtimeAudioError(RealtimeAudioError::Kind::engineStart);
        }
        // From here the stream object owns both pointers, and its stop() is what ends them.
        co_return std::make_unique<QtInputStream>(thread, source);
    }

    std::unique_ptr<AudioOutputStream> openOutput(const AudioStreamFormat &format) override
    {
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull())
            throw RealtimeAudioError(RealtimeAudioError::Kind::engineStart);
        return std::make_unique<QtOutputStream>(device, toQt(format));
    }
};

} // namespace

std::shared_ptr<AudioDevices> systemAudioDevices()
{
    // The object holds no state, so separate instances behave alike.
    return std::make_shared<QtAudioDevices>();
}

} // namespace lumvarde::voice
