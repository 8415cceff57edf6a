#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// Writes float audio through a JUCE writer with an exact float-to-integer conversion.
// JUCE's own conversion (writeFromFloatArrays) scales by INT_MAX and then shifts, which leaves
// positive samples above 0.5 one step low at 16 and 24 bits; every integer write goes through here.
namespace ExactPcmWriter
{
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
