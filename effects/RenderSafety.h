#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Companions to renderguards for values that reach effects unchecked: they keep a render
// finite and a stored choice well defined, without changing what is stored.
namespace rendersafety
{
    // value limited to [lowest, highest]; NaN gives lowest.
    double limited (double value, double lowest, double highest) noexcept;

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
