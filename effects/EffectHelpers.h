#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Small rules shared by the built-in effects.
namespace effecthelpers
{
    // 10^(dB/20) above -100 dB, exactly 0 at -100 dB or below.
    float dbToGain (float db) noexcept;

    // A choice parameter's value as an index: rounded to nearest, halves to even.
    int choiceIndex (float value) noexcept;

    // True when the range is empty or the buffer has no channels: nothing to process.
    bool nothingToProcess (const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range) noexcept;

    // Multiplies [range) of every channel by gain; a buffer flagged as cleared stays as it is.
    void scaleRange (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, float gain) noexcept;
}
