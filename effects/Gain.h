#pragma once

#include "effects/Effect.h"
#include "effects/ParameterTable.h"

// A fixed gain over the range.
class Gain : public Effect
{
public:
    float gainDb = 0.0f;

    juce::String getName() const override { return "Gain"; }
    void apply (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate) override;
    std::unique_ptr<Effect> clone() const override { return std::make_unique<Gain> (*this); }
    std::vector<Param> getParameters() const override { return parameterTable().read (*this); }
    void setParameter (const juce::String& id, float value) override { parameterTable().write (*this, id, value); }

    // Every setting, listed once: its id, label, unit, range and the member it lives in.
    static const ParameterTable<Gain>& parameterTable();
};
