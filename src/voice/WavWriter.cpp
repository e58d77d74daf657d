/*
 * Records samples into a new WAVE file whose size is not known beforehand. `create()` writes a
 * 44-byte header with a data size of zero, `append()` adds blocks and counts them in
 * `m_dataBytes`, and `close()` returns to the start and writes the header again with the counted
 * size. The destructor closes a writer that is still open. A failed or short write clears `m_ok`
 * for good, and `close()` reports that, also when it is called a second time.
 */
#include "voice/WavWriter.h"

#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace lumvarde::voice {

namespace {

QByteArray header(int sampleRate, int channels, quint32 dataBytes)
{
    QByteArray h(44, '\0');
    char *p = h.data();
    auto u32 = [&](int at, quint32 v) { qToLittleEndian<quint32>(v, p + at); };
    auto u16 = [&](int at, quint16 v) { qToLittleEndian<quint16>(v, p + at); };
    std::memcpy(p, "RIFF", 4);
    // The RIFF size leaves out the first 8 bytes of the file: 44 + dataBytes - 8 = 36 + dataBytes.
    u32(4, 36 + dataBytes);
    std::memcpy(p + 8, "WAVEfmt ", 8);
    u32(16, 16);
    u16(20, 1); // PCM
    u16(22, quint16(channels));
    u32(24, quint32(sampleRate));
    // Bytes per second: 24000 Hz with one channel gives 24000 * 1 * 2 = 48000, and 2 bytes per
    // frame below.
    u32(28, quint32(sampleRate * channels * 2));
    u16(32, quint16(channels * 2));
    u16(34, 16);
    std::memcpy(p + 36, "data", 4);
    u32(40, dataBytes);
    return h;
}

} // namespace

std::unique_ptr<WavWriter> WavWriter::create(const QString &path, int sampleRate, int channels,
                                             QString *error)
{
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (error)
            *error = QStringLiteral("Could not create the recording file %1: %2")
                         .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return nullptr;
    }
    std::unique_ptr<WavWriter> writer(new WavWriter(sampleRate, channels));
    // Once opened, the QFile owns the descriptor; after a failed open it still has to be closed by
    // hand.
    const bool opened = writer->m_file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle);
    if (!opened)
        ::close(fd);
    if (!opened || writer->m_file.write(header(sampleRate, channels, 0)) != 44) {
        if (error)
            *error = QStringLiteral("Could not write the recording file %1").arg(path);
        // The writer goes first, since its destructor still writes to the open file. Removing the
        // file then lets a later `create()` use the same path despite O_EXCL.
        writer.reset();
        ::unlink(QFile::encodeName(path).constData());
        return nullptr;
    }
    return writer;
}

WavWriter::WavWriter(int sampleRate, int channels) : m_sampleRate(sampleRate), m_channels(channels) {}

WavWriter::~WavWriter()
{
    close();
}

bool WavWriter::append(const QByteArray &pcm16)
{
    // A RIFF size field holds 32 bits; a longer recording stops growing rather than corrupting.
    if (!m_file.isOpen() || m_dataBytes + pcm16.size() > 0xFFFFFFFFLL - 36)
        return false;
    // A partial write still counts what went in, so that the final header matches the data.
    const qint64 written = m_file.write(pcm16);
    if (written > 0)
        m_dataBytes += written;
    if (written != pcm16.size())
        m_ok = false;
    return written == pcm16.size();
}

bool WavWriter::close()
{
    if (!m_file.isOpen())
        return m_ok;
    // An odd data size (a short write) is padded so the chunk stays whole.
    if (m_dataBytes % 2 && m_file.write("\0", 1) == 1)
        ++m_dataBytes;
    const bool ok = m_file.seek(0) &&
                    m_file.write(header(m_sampleRate, m_channels, quint32(m_dataBytes))) == 44 &&
                    m_file.flush();
    m_file.close();
    m_ok = m_ok && ok;
    return m_ok;
}

} // namespace lumvarde::voice
