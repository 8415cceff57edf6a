/*
 * Declares an effect with no settings of its own: the range alone decides which samples become
 * zero.
 */
#pragma once

#include "effects/Effect.h"

/** Zeros over the range. */
class Silence : public Effect
{
public:
    juce::String getName() const override { return "Silence"; }
    void apply (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate) override;
    std::unique_ptr<Effect> clone() const override { return std::make_unique<Silence> (*this); }
};
