#pragma once

#include "effects/Effect.h"
#include "effects/ParameterTable.h"

/** Periodic level modulation of every channel alike. */
class Tremolo : public Effect
{
public:
    float rateHz = 5.0f; /**< Cycles per second. */
    float depth = 0.5f;  /**< 0: no change, 1: down to silence. */
    int waveform = 0;    /**< 0 sine, 1 triangle, anything else square */

    juce::String getName() const override { return "Tremolo"; }
    void apply (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate) override;
    std::unique_ptr<Effect> clone() const override { return std::make_unique<Tremolo> (*this); }
    std::vector<Param> getParameters() const override { return parameterTable().read (*this); }
    void setParameter (const juce::String& id, float value) override { parameterTable().write (*this, id, value); }

    /** Every setting, listed once: its id, label, unit, range and the member it lives in. */
    static const ParameterTable<Tremolo>& parameterTable();

    /** The gain at an oscillator phase (omega * i). */
    float gainAt (double phase) const noexcept;
};
