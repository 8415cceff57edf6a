/*
 * Supplies level conversion, choice rounding and whole-range gain passes. The passes work channel
 * by channel in blocks and quit when forEachBlock reports a stop, which leaves a range partly
 * scaled or a peak covering only what was read. rangePeak measures the value that scaleToPeak
 * needs as its peak, so it has to run first, over the same range.
 */
#include "effects/EffectHelpers.h"

#include "effects/RenderGuards.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace effecthelpers
{
float dbToGain (float db) noexcept
{
    // 20 dB gives 10. NaN fails the comparison and gives 0.
    return db > -100.0f ? std::pow (10.0f, db / 20.0f) : 0.0f;
}

int choiceIndex (float value) noexcept
{
    // NaN would pass through the clamp, and converting it to int is undefined.
    if (std::isnan (value))
        return 0;
    // Rounded in the default mode (halves to even), and kept inside int so that any stored
    // value, however absurd, converts without overflow.
    const auto rounded = std::nearbyint ((double) value);
    return (int) std::clamp (rounded, (double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max());
}

float binaryChoice (float value) noexcept
{
    // 0.5 rounds to 0 and stays the first choice; 0.6 rounds to 1 and picks the second.
    return choiceIndex (value) > 0 ? 1.0f : 0.0f;
}

bool nothingToProcess (const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range) noexcept
{
    return range.getLength() <= 0 || buffer.getNumChannels() == 0;
}

void scaleRange (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, float gain) noexcept
{
    // Silence times a gain is still silence, and asking for a write pointer would drop the
    // buffer's cleared flag.
    if (nothingToProcess (buffer, range) || buffer.hasBeenCleared())
        return;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        auto* samples = buffer.getWritePointer (c);
        const auto finished = renderguards::forEachBlock (range, [&] (int start, int length)
                                                          {
            if (gain == 0.0f)
                juce::FloatVectorOperations::clear (samples + start, length); // exact zeros, never -0
            else
                juce::FloatVectorOperations::multiply (samples + start, gain, length); });
        if (! finished)
            return;
    }
}

float rangePeak (const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range) noexcept
{
    float peak = 0.0f;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const auto finished = renderguards::forEachBlock (range, [&] (int start, int length)
                                                          { peak = std::max (peak, buffer.getMagnitude (c, start, length)); });
        if (! finished)
            break;
    }
    return peak;
}

void scaleToPeak (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, float peak, float target) noexcept
{
    if (target == 0.0f)
    {
        scaleRange (buffer, range, 0.0f);
        return;
    }
    // Written as a negation so that a NaN peak is turned away together with 0, before the
    // division.
    if (! (peak > 0.0f))
        return;
    // Raising a peak of 1e-40 to 1 needs a factor of 1e40, beyond float's range but well within a
    // double's.
    const double factor = (double) target / (double) peak;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        auto* samples = buffer.getWritePointer (c);
        const auto finished = renderguards::forEachBlock (range, [&] (int start, int length)
                                                          {
            for (int i = start; i < start + length; ++i)
                samples[i] = (float) ((double) samples[i] * factor); });
        if (! finished)
            return;
    }
}
}
