#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Settings reach effects unchecked (from the agent and from project files). These keep a
// render finite and bounded without touching the stored values.
namespace renderguards
{
    // value limited to [low, high]; NaN becomes low.
    float limit (float value, float low, float high) noexcept;
    double limit (double value, double low, double high) noexcept;

    // A choice value as an index, rounded to nearest with halves to even like
    // effecthelpers::choiceIndex, but saturating at the int range (NaN gives 0), since
    // converting an out-of-range float to int is undefined.
    int choiceIndex (float value) noexcept;

    // A sample rate that rate-dependent arithmetic can divide by.
    bool usableSampleRate (double sampleRate) noexcept;

    // Writes 0 over any inf or NaN in [range) of every channel, so a wild setting never
    // leaves non-finite samples for the rest of the stack. Finite samples are not touched.
    void zeroNonFinite (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range) noexcept;
}
