#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace testsignals
{
// Writes the samples as they stand (NaN and infinities too) into a 32-bit float WAV file,
// as another program may have left them; returns the file, or a nonexistent one on failure.
juce::File writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate = 48000.0);
}
