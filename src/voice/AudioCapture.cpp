/*
 * Records microphone audio into a uniquely named WAV file. requestPermissionAndStart() settles the
 * format, creates the file, fills the shared record state and then opens the stream; from there
 * the capture thread sends bytes through onCaptured(), which converts and appends them under the
 * state's mutex. stopAndFinalize() closes the file and keeps it, while teardown() deletes it. The
 * object can be destroyed while the device is opening, so the coroutine holds its own references
 * to the alive flag and the state.
 */
#include "voice/AudioCapture.h"

#include "support/Paths.h"
#include "voice/RealtimeAudioIO.h"

#include <QDir>
#include <QFile>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace lumvarde::voice {

AudioCapture::AudioCapture(std::shared_ptr<AudioDevices> devices, QString folder)
    : m_devices(std::move(devices)), m_folder(std::move(folder))
{
}

AudioCapture::~AudioCapture()
{
    *m_alive = false;
    if (m_input)
        m_input->stop();
}

QCoro::Task<> AudioCapture::requestPermissionAndStart()
{
    const auto alive = m_alive;
    const AudioStreamFormat wanted{kRate, 1, AudioStreamFormat::Sample::int16};
    const std::optional<AudioStreamFormat> format = m_devices->inputFormat(wanted);
    if (!format || format->sampleRate <= 0 || format->channels <= 0)
        throw RealtimeAudioError(RealtimeAudioError::Kind::unavailable);

    QString folder = m_folder;
    if (folder.isEmpty()) {
        const auto runtime = support::paths::privateTempDir();
        if (!runtime)
            throw AudioFileError("The private folder for recordings could not be made safely.");
        folder = *runtime;
    }
    const QString path = QDir(folder).filePath(
        u"dictation-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + u".wav"_s);
    QString error;
    auto file = WavWriter::create(path, kRate, 1, &error);
    if (!file)
        throw AudioFileError(error.toStdString());

    const auto state = m_state;
    {
        QMutexLocker lock(&state->mutex);
        // Converter and file must be in place before openInput(), since data may reach the capture
        // thread's callback before the await below returns.
        state->converter.emplace(*format, kRate);
        state->file = std::move(file);
    }
    m_outPath = path;

    AudioDevices::DataSink onData = [state](const QByteArray &bytes) { state->onCaptured(bytes); };
    std::unique_ptr<AudioInputStream> input;
    try {
        auto opening = m_devices->openInput(*format, std::move(onData));
        input = co_await std::move(opening);
    } catch (...) {
        // The flag is tested first because m_tornDown must not be read once the object is
        // destroyed. After teardown() nothing is left to undo here: it has already emptied the
        // state and deleted the file.
        if (*alive && !m_tornDown) {
            {
                QMutexLocker lock(&state->mutex);
                state->converter.reset();
                state->file.reset();
            }
            QFile::remove(path);
            m_outPath.reset();
        }
        throw;
    }
    if (!*alive || m_tornDown) {
        // Torn down while the device opened: the stream must not outlive the dictation.
        input->stop();
        throw RealtimeAudioError(RealtimeAudioError::Kind::engineStart);
    }
    m_input = std::move(input);
}

void AudioCapture::RecordState::onCaptured(const QByteArray &bytes)
{
    QMutexLocker lock(&mutex);
    if (!converter || !file)
        return;
    const QByteArray pcm = converter->convert(bytes);
    if (!pcm.isEmpty())
        (void)file->append(pcm); // a failed write drops this buffer; recording goes on
}

QString AudioCapture::stopAndFinalize()
{
    if (!m_input || !m_outPath)
        throw RealtimeAudioError(RealtimeAudioError::Kind::engineStart);
    // Stop comes before the lock: stopping may wait for the capture thread, which may itself be
    // waiting for this mutex in onCaptured().
    m_input->stop();
    m_input.reset();
    QMutexLocker lock(&m_state->mutex);
    if (m_state->file)
        m_state->file->close();
    m_state->file.reset();
    m_state->converter.reset();
    return *m_outPath;
}

void AudioCapture::teardown()
{
    // Set even when no stream exists yet, so that a start still waiting for the device stops its
    // new stream and throws instead of storing it.
    m_tornDown = true;
    if (m_input) {
        m_input->stop();
        m_input.reset();
    }
    {
        QMutexLocker lock(&m_state->mutex);
        m_state->file.reset();
        m_state->converter.reset();
    }
    if (m_outPath) {
        QFile::remove(*m_outPath);
        m_outPath.reset();
    }
}

} // namespace lumvarde::voice
