/*
 * Declares an effect without settings of its own that turns the range around in place; the sample
 * rate plays no part.
 */
#pragma once

#include "effects/Effect.h"

/** The range played backwards. */
class Reverse : public Effect
{
public:
    juce::String getName() const override { return "Reverse"; }
    void apply (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate) override;
    std::unique_ptr<Effect> clone() const override { return std::make_unique<Reverse> (*this); }
};
