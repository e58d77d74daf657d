/*
 * Converts captured bytes to mono 16-bit PCM, and 16-bit reply audio to floats. convert() joins
 * leftover bytes to the new ones, averages each whole frame's channels into m_pending, then walks
 * m_pending in steps of input rate over output rate, interpolating between neighbours. What a
 * stage cannot use yet stays in a member for the next call, so a converter must be given the
 * chunks of a single stream, in order.
 */
#include "voice/AudioConversion.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace lumvarde::voice {

int AudioStreamFormat::bytesPerSample() const
{
    switch (sample) {
    case Sample::uint8:
        return 1;
    case Sample::int16:
        return 2;
    case Sample::int32:
    case Sample::float32:
        return 4;
    }
    return 2;
}

namespace {

float sampleAt(const char *p, AudioStreamFormat::Sample sample)
{
    switch (sample) {
    case AudioStreamFormat::Sample::uint8:
        // Unsigned samples rest at 128: 0 gives -1.0, 128 gives 0 and 255 about 0.992.
        return (static_cast<unsigned char>(*p) - 128) / 128.0f;
    case AudioStreamFormat::Sample::int16:
        return qFromLittleEndian<qint16>(p) / 32768.0f;
    case AudioStreamFormat::Sample::int32:
        return static_cast<float>(qFromLittleEndian<qint32>(p) / 2147483648.0);
    case AudioStreamFormat::Sample::float32: {
        float f;
        const quint32 bits = qFromLittleEndian<quint32>(p);
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    }
    return 0;
}

qint16 toInt16(float v)
{
    // An input of 1.0 scales to 32768, one more than a qint16 holds, and is clamped to 32767; -1.0
    // fits exactly.
    return static_cast<qint16>(std::clamp(std::lround(v * 32768.0f), -32768L, 32767L));
}

} // namespace

CaptureConverter::CaptureConverter(const AudioStreamFormat &input, int outputRate)
    : m_input(input), m_outputRate(outputRate),
      m_step(input.sampleRate > 0 && outputRate > 0 ? double(input.sampleRate) / outputRate : 1.0)
{
}

QByteArray CaptureConverter::convert(const QByteArray &bytes)
{
    const int frameBytes = m_input.bytesPerFrame();
    if (frameBytes <= 0)
        return {};
    const QByteArray data = m_partialFrame + bytes;
    const qsizetype whole = data.size() / frameBytes;
    // With 4-byte stereo frames, 10 bytes give two frames and carry 2 bytes over.
    m_partialFrame = data.mid(whole * frameBytes);

    const int sampleBytes = m_input.bytesPerSample();
    for (qsizetype f = 0; f < whole; ++f) {
        const char *frame = data.constData() + f * frameBytes;
        float sum = 0;
        for (int c = 0; c < m_input.channels; ++c)
            sum += sampleAt(frame + c * sampleBytes, m_input.sample);
        m_pending.append(sum / m_input.channels);
    }

    QByteArray out;
    const qsizetype available = m_pending.size();
    while (true) {
        const auto index = static_cast<qsizetype>(std::floor(m_position));
        if (index >= available)
            break;
        const double frac = m_position - index;
        float value = m_pending[index];
        // A position on a sample, give or take rounding, needs no right-hand neighbour. Any other
        // waits for the next chunk if that neighbour has not arrived.
        if (frac > 1e-9) {
            if (index + 1 >= available)
                break;
            value += static_cast<float>(frac) * (m_pending[index + 1] - value);
        }
        char le[2];
        qToLittleEndian<qint16>(toInt16(value), le);
        out.append(le, 2);
        m_position += m_step;
    }
    // Keep only the samples the next output still needs.
    const qsizetype drop = std::min<qsizetype>(static_cast<qsizetype>(std::floor(m_position)), available);
    m_pending.remove(0, drop);
    // The position can lie beyond the data. From 48 to 16 kHz the step is 3, so four pending
    // samples give outputs at 0 and 3 and leave the position at 6; dropping 4 leaves 2, the right
    // index in the next chunk.
    m_position -= drop;
    return out;
}

QByteArray floatBuffer(const QByteArray &pcm16)
{
    const qsizetype frames = pcm16.size() / 2;
    QByteArray out(frames * qsizetype(sizeof(float)), Qt::Uninitialized);
    for (qsizetype i = 0; i < frames; ++i) {
        const float v = qFromLittleEndian<qint16>(pcm16.constData() + 2 * i) / 32768.0f;
        std::memcpy(out.data() + i * qsizetype(sizeof(float)), &v, sizeof v);
    }
    return out;
}

} // namespace lumvarde::voice
