/*
 * Converts the stored decibel setting to a linear factor and scales the range by it; the sample
 * rate plays no part.
 */
#include "effects/Gain.h"

#include "effects/EffectHelpers.h"
#include "effects/RenderGuards.h"

void Gain::apply (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double)
{
    effecthelpers::scaleRange (buffer, range, renderguards::gainFromDb (gainDb));
}

const ParameterTable<Gain>& Gain::parameterTable()
{
    static const ParameterTable<Gain> table {
        { "db", "Gain", "dB", -36.0f, 36.0f, &Gain::gainDb, {} }
    };
    return table;
}
