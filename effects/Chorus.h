#pragma once

#include "effects/Effect.h"
#include "effects/ParameterTable.h"

/** Thickens the sound with a copy whose short delay a slow oscillator sweeps. */
class Chorus : public Effect
{
public:
    float rateHz = 1.0f;        /**< Sweeps per second. */
    float depth = 0.25f;        /**< How far the delay sweeps, 0..1. */
    float centreDelayMs = 7.0f; /**< The delay the sweep is centred on. */
    float feedback = 0.0f;      /**< How much of the delayed signal returns; negative inverts it. */
    float mix = 0.5f;           /**< 0: dry, 1: delayed only. */

    juce::String getName() const override { return "Chorus"; }
    void apply (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate) override;
    std::unique_ptr<Effect> clone() const override { return std::make_unique<Chorus> (*this); }
    std::vector<Param> getParameters() const override { return parameterTable().read (*this); }
    void setParameter (const juce::String& id, float value) override { parameterTable().write (*this, id, value); }

    /** Every setting, listed once: its id, label, unit, range and the member it lives in. */
    static const ParameterTable<Chorus>& parameterTable();
};
