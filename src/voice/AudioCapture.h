#pragma once

#include "voice/AudioConversion.h"
#include "voice/AudioDevices.h"
#include "voice/WavWriter.h"

#include <QMutex>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>
#include <stdexcept>

namespace lumvarde::voice {

// The recording file could not be created; carries the program's own message.
class AudioFileError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Records one dictation: the default input, converted to 16 kHz mono 16-bit, into a new WAV file
// in the private runtime folder. Used once; the owner ends it with stopAndFinalize() or teardown().
class AudioCapture
{
public:
    static constexpr int kRate = 16000;

    // `folder` empty: the private runtime folder.
    explicit AudioCapture(std::shared_ptr<AudioDevices> devices = systemAudioDevices(), QString folder = {});
    ~AudioCapture();

    // Throws RealtimeAudioError (same cases as voice mode) or AudioFileError.
    [[nodiscard]] QCoro::Task<> requestPermissionAndStart();
    // Closes the file and returns its path; throws RealtimeAudioError(engineStart) when nothing records.
    QString stopAndFinalize();
    // Stops and deletes the file, whatever state the recording is in.
    void teardown();

    [[nodiscard]] std::optional<QString> outPath() const { return m_outPath; }

private:
    struct RecordState
    {
        QMutex mutex;
        std::optional<CaptureConverter> converter;
        std::unique_ptr<WavWriter> file;

        void onCaptured(const QByteArray &bytes);
    };

    std::shared_ptr<AudioDevices> m_devices;
    QString m_folder;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_tornDown = false;
    std::shared_ptr<RecordState> m_state = std::make_shared<RecordState>();
    std::unique_ptr<AudioInputStream> m_input;
    std::optional<QString> m_outPath;
};

} // namespace lumvarde::voice
