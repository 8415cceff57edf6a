#include "effects/Gain.h"

#include "effects/EffectHelpers.h"
#include "effects/RenderGuards.h"

void Gain::apply (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double)
{
    effecthelpers::scaleRange (buffer, range, renderguards::gainFromDb (gainDb));
}

std::vector<Effect::Param> Gain::getParameters() const
{
    return { { "db", "Gain", "dB", gainDb, -36.0f, 36.0f, false, {} } };
}

void Gain::setParameter (const juce::String& id, float value)
{
    if (id == "db")
        gainDb = value;
}
