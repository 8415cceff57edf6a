/*
 * Silences the range by scaling it with a gain of zero.
 */
#include "effects/Silence.h"

#include "effects/EffectHelpers.h"

void Silence::apply (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double)
{
    effecthelpers::scaleRange (buffer, range, 0.0f);
}
