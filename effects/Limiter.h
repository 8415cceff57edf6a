#pragma once

#include "effects/Effect.h"
#include "effects/ParameterTable.h"

/** Peak limiting, then the range's sample peak is matched exactly to the ceiling (which also
    raises a range that peaked below it).
*/
class Limiter : public Effect
{
public:
    float ceilingDb = -1.0f;  /**< The range's sample peak afterwards, in dBFS. */
    float releaseMs = 100.0f; /**< How fast the gain recovers after a peak. */

    juce::String getName() const override { return "Limiter"; }
    void apply (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate) override;
    std::unique_ptr<Effect> clone() const override { return std::make_unique<Limiter> (*this); }
    std::vector<Param> getParameters() const override { return parameterTable().read (*this); }
    void setParameter (const juce::String& id, float value) override { parameterTable().write (*this, id, value); }

    /** Every setting, listed once: its id, label, unit, range and the member it lives in. */
    static const ParameterTable<Limiter>& parameterTable();
};
