#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Full-length audio buffers whose every sample the caller is about to write. Clearing them
// first would only add a pass over the memory, and fresh pages cost far more to touch than the
// work done in them: large allocations ask the kernel for huge pages before their first touch.
namespace AudioStorage
{
// A buffer of this size with unset samples.
juce::AudioBuffer<float> makeUninitialised (int numChannels, int numSamples);

// Resizes buffer for a complete overwrite: keeps its own allocation where that is large
// enough, else takes one with a sixteenth more room, so that the inserts and pastes of an
// editing session keep reusing the full-length buffers already in circulation; clears nothing.
void prepareForOverwrite (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples);

// Makes target an exact copy of source, through prepareForOverwrite.
void copyInto (juce::AudioBuffer<float>& target, const juce::AudioBuffer<float>& source);
}
