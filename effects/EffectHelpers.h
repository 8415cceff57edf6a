#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** Small rules shared by the built-in effects. The passes over a range give up when the render
    is asked to stop (renderguards::stopRequested()).
*/
namespace effecthelpers
{
/** 10^(dB/20) above -100 dB, exactly 0 at -100 dB or below. */
float dbToGain (float db) noexcept;

/** A choice parameter's value as an index: rounded to nearest, halves to even. */
int choiceIndex (float value) noexcept;

/** A two-way choice as 0 or 1: any index at or below 0 is the first, anything above the second. */
float binaryChoice (float value) noexcept;

/** True when the range is empty or the buffer has no channels: nothing to process. */
bool nothingToProcess (const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range) noexcept;

/** Multiplies [range) of every channel by gain; a buffer flagged as cleared stays as it is. */
void scaleRange (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, float gain) noexcept;

/** The largest absolute sample over [range) of every channel. */
float rangePeak (const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range) noexcept;

/** Scales [range), whose sample peak is peak, so that the peak lands exactly on target; a
    target of 0 gives exact zeros and a silent range stays as it is. The factor is worked
    out in double precision, so a tiny peak cannot overflow it.
*/
void scaleToPeak (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, float peak, float target) noexcept;
}
