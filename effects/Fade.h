#pragma once

#include "effects/Effect.h"
#include "effects/ParameterTable.h"

// A fade in or out across the whole range, linear or square-law.
class Fade : public Effect
{
public:
    int direction = 0; // 0 in, 1 out
    int curve = 0;     // 0 linear, 1 exponential (square law)

    Fade() = default;
    explicit Fade (int fadeDirection) : direction (fadeDirection) {}

    juce::String getName() const override { return direction != 0 ? "Fade Out" : "Fade In"; }
    void apply (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate) override;
    std::unique_ptr<Effect> clone() const override { return std::make_unique<Fade> (*this); }
    std::vector<Param> getParameters() const override { return parameterTable().read (*this); }
    void setParameter (const juce::String& id, float value) override { parameterTable().write (*this, id, value); }

    // Every setting, listed once: its id, label, unit, range and the member it lives in.
    static const ParameterTable<Fade>& parameterTable();

    // The factor for sample i of n (n >= 2).
    float factorAt (juce::int64 i, juce::int64 n) const noexcept;
};
