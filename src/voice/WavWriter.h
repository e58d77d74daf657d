#pragma once

#include <QFile>
#include <QString>

#include <memory>

namespace lumvarde::voice {

// Writes a RIFF WAVE file of 16-bit little-endian PCM. The sizes in the header are filled in by
// `close()`; until then the file says it holds no data.
class WavWriter
{
public:
    // Creates `path` as a new private file (0600; an existing file or a symlink there is refused).
    // Returns none and leaves `error` set when the file cannot be created.
    [[nodiscard]] static std::unique_ptr<WavWriter> create(const QString &path, int sampleRate, int channels,
                                                           QString *error);
    ~WavWriter();

    [[nodiscard]] bool append(const QByteArray &pcm16);
    // Completes the header and closes the file; true when everything reached the disk.
    bool close();
    [[nodiscard]] qint64 dataBytes() const { return m_dataBytes; }

private:
    WavWriter(int sampleRate, int channels);

    QFile m_file;
    int m_sampleRate;
    int m_channels;
    qint64 m_dataBytes = 0;
    bool m_ok = true;
};

} // namespace lumvarde::voice
