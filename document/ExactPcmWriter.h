#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// Writes float audio through a JUCE writer with an exact float-to-integer conversion.
// JUCE's own conversion (writeFromFloatArrays) scales by INT_MAX and then shifts, which leaves
// positive samples above 0.5 one step low at 16 and 24 bits; every integer write goes through here.
namespace ExactPcmWriter
{
// A writer that also takes integers aligned to its own bit depth, as its encoder wants them,
// saving a shift into the top bits and back on every sample.
class AlignedIntWriter
{
public:
    virtual ~AlignedIntWriter() = default;
    virtual bool writeAligned (const int* const* samples, int numSamples) = 0;
};

// round(sample * 2^(bits-1)), halves away from zero, clamped to the bit depth's range and
// shifted into the top bits of an int, as JUCE's integer writers expect. NaN becomes 0.
int toTopAlignedInt (float sample, int bitsPerSample) noexcept;

// The same conversion over numSamples consecutive samples.
void toTopAlignedInts (const float* samples, int* destination, int numSamples, int bitsPerSample) noexcept;

// Writes numSamples frames from startSample of every channel of audio. Floating-point writers
// receive the samples unchanged. Channels the writer has beyond audio's are written silent.
bool write (juce::AudioFormatWriter& writer, const juce::AudioBuffer<float>& audio, int startSample, int numSamples);

// Writes the whole buffer.
bool write (juce::AudioFormatWriter& writer, const juce::AudioBuffer<float>& audio);
}
