#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Full-length audio buffers whose every sample the caller is about to write. Clearing them
// first would only add a pass over the memory, and fresh pages cost far more to touch than the
// work done in them: large allocations map their pages in one call before the first touch.
namespace AudioStorage
{
// How a new allocation's pages are taken. Huge pages make a long buffer's page faults hundreds
// of times fewer where the process takes memory back a moment after freeing it (the buffers an
// editing session replaces one after another). Where the memory lay idle for a few seconds, a
// virtual machine's host may have taken it back, and clearing it then costs the same or less
// as huge pages than as small ones (measured idle on the build machine: ten minutes of stereo,
// 0.30-0.39 s against 0.33-0.44 s), so every full-length buffer takes them; small pages are
// for what must not hold more than it touches.
enum class Pages
{
    small,
    huge
};

// A buffer of this size with unset samples.
juce::AudioBuffer<float> makeUninitialised (int numChannels, int numSamples, Pages pages);

// Resizes buffer for a complete overwrite: keeps its own allocation where that is large
// enough, else takes one with a sixteenth more room, so that the inserts and pastes of an
// editing session keep reusing the full-length buffers already in circulation; clears nothing.
void prepareForOverwrite (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples, Pages pages);

// Makes target an exact copy of source, through prepareForOverwrite.
void copyInto (juce::AudioBuffer<float>& target, const juce::AudioBuffer<float>& source, Pages pages);
}
