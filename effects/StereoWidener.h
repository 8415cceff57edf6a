#pragma once

#include "effects/Effect.h"
#include "effects/ParameterTable.h"

// Scales the side (L - R) signal of a stereo pair; other channel layouts pass unchanged.
class StereoWidener : public Effect
{
public:
    float width = 1.3f;

    juce::String getName() const override { return "Stereo Widener"; }
    void apply (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate) override;
    std::unique_ptr<Effect> clone() const override { return std::make_unique<StereoWidener> (*this); }
    std::vector<Param> getParameters() const override { return parameterTable().read (*this); }
    void setParameter (const juce::String& id, float value) override { parameterTable().write (*this, id, value); }

    // Every setting, listed once: its id, label, unit, range and the member it lives in.
    static const ParameterTable<StereoWidener>& parameterTable();
};
