#pragma once

#include "voice/AudioDevices.h"

#include <QByteArray>
#include <QList>

namespace lumvarde::voice {

// Turns a device's capture stream into mono 16-bit PCM at one target rate: mix-down by averaging
// the channels, then linear resampling that keeps its phase across chunks, so cutting the stream
// anywhere (even inside a frame) gives the same output as one long chunk.
class CaptureConverter
{
public:
    CaptureConverter(const AudioStreamFormat &input, int outputRate);

    [[nodiscard]] const AudioStreamFormat &inputFormat() const { return m_input; }
    // Little-endian 16-bit mono samples for the bytes given so far.
    [[nodiscard]] QByteArray convert(const QByteArray &bytes);

private:
    AudioStreamFormat m_input;
    int m_outputRate;
    double m_step;
    QByteArray m_partialFrame;
    QList<float> m_pending; // mono samples not yet passed by the resampler
    double m_position = 0;  // of the next output sample, in input samples from m_pending's start
};

// The player's samples for reply audio: little-endian 16-bit PCM in, 32-bit floats out, each
// sample divided by 32768. An odd last byte is ignored; no bytes give an empty result.
[[nodiscard]] QByteArray floatBuffer(const QByteArray &pcm16);

} // namespace lumvarde::voice
