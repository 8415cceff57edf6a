#pragma once

#include "effects/Effect.h"
#include "effects/ParameterTable.h"

/** Six swept all-pass stages mixed with the dry signal. */
class Phaser : public Effect
{
public:
    float rateHz = 1.0f;          /**< Sweeps per second. */
    float depth = 0.5f;           /**< How far the stages sweep, 0..1. */
    float centreFreqHz = 1000.0f; /**< The frequency the sweep is centred on. */
    float feedback = 0.0f;        /**< How much of the output returns; negative inverts it. */
    float mix = 0.5f;             /**< 0: dry, 1: phased only. */

    juce::String getName() const override { return "Phaser"; }
    void apply (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate) override;
    std::unique_ptr<Effect> clone() const override { return std::make_unique<Phaser> (*this); }
    std::vector<Param> getParameters() const override { return parameterTable().read (*this); }
    void setParameter (const juce::String& id, float value) override { parameterTable().write (*this, id, value); }

    /** Every setting, listed once: its id, label, unit, range and the member it lives in. */
    static const ParameterTable<Phaser>& parameterTable();
};
