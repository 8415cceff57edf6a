#pragma once

#include "effects/Effect.h"
#include "effects/ParameterTable.h"

/** Sweeps a stereo signal between the two sides; other channel layouts pass unchanged. */
class AutoPan : public Effect
{
public:
    float rateHz = 1.0f; /**< Sweeps per second. */
    float depth = 1.0f;  /**< 0: no sweep, 1: each side falls silent in turn. */
    int waveform = 0;    /**< 0 sine, anything else triangle */

    juce::String getName() const override { return "Auto-Pan"; }
    void apply (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate) override;
    std::unique_ptr<Effect> clone() const override { return std::make_unique<AutoPan> (*this); }
    std::vector<Param> getParameters() const override { return parameterTable().read (*this); }
    void setParameter (const juce::String& id, float value) override { parameterTable().write (*this, id, value); }

    /** Every setting, listed once: its id, label, unit, range and the member it lives in. */
    static const ParameterTable<AutoPan>& parameterTable();

    /** The pan position at an oscillator phase, -1 (right side loud) to 1 (left side lowered). */
    double swingAt (double phase) const noexcept;
};
