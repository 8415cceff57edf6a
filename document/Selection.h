#pragma once

#include <juce_core/juce_core.h>

// A sample range chosen by the user or the agent, end exclusive. An empty selection means
// the whole document wherever an effect is applied.
struct Selection
{
    juce::int64 start = 0;
    juce::int64 end = 0;

    // Orders the two ends.
    void normalise();

    // Clamps both ends into [0, length] and orders them.
    void clampTo (juce::int64 length);

    bool isEmpty() const { return start == end; }
};
