#pragma once

#include "effects/Effect.h"

// A fixed gain over the range.
class Gain : public Effect
{
public:
    float gainDb = 0.0f;

    juce::String getName() const override { return "Gain"; }
    void apply (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate) override;
    std::unique_ptr<Effect> clone() const override { return std::make_unique<Gain> (*this); }
    std::vector<Param> getParameters() const override;
    void setParameter (const juce::String& id, float value) override;
};
