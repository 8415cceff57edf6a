#pragma once

#include "effects/Effect.h"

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
    std::vector<Param> getParameters() const override;
    void setParameter (const juce::String& id, float value) override;

    // The factor for sample i of n (n >= 2).
    float factorAt (juce::int64 i, juce::int64 n) const noexcept
    {
        return curveAt ((float) i / (float) (n - 1), direction != 0, curve == 1);
    }

    // The curve at position t in [0, 1] of the range; apply computes it the same way.
    static float curveAt (float t, bool fadeOut, bool squareLaw) noexcept
    {
        const float ramp = fadeOut ? 1.0f - t : t;
        return squareLaw ? ramp * ramp : ramp;
    }
};
