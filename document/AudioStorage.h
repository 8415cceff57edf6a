#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Full-length audio buffers whose every sample the caller is about to write. Clearing them
// first would only add a pass over the memory, and fresh pages cost far more to touch than the
// work done in them: large allocations ask the kernel for huge pages before their first touch.
namespace AudioStorage
{
// A buffer of this size with unset samples.
juce::AudioBuffer<float> makeUninitialised (int numChannels, int numSamples);

// Storage that has to be replaced holds this fraction more than asked for, so that the inserts
// and pastes of an editing session keep reusing the full-length buffers already in circulation.
constexpr int growthRoomDivisor = 16;

// A length with that room added (and a little more, for the allocation's rounding).
int withRoomToGrow (int numSamples) noexcept;

// Resizes buffer for a complete overwrite: keeps its own allocation where that is large
// enough, else takes one with room to grow; clears nothing.
void prepareForOverwrite (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples);

// Makes target an exact copy of source, through prepareForOverwrite.
void copyInto (juce::AudioBuffer<float>& target, const juce::AudioBuffer<float>& source);
}
