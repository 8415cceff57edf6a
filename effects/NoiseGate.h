#pragma once

#include "effects/Effect.h"
#include "effects/ParameterTable.h"

/** Downward expansion below a threshold, each channel on its own envelope. */
class NoiseGate : public Effect
{
public:
    float thresholdDb = -40.0f; /**< Level in dBFS below which the gain comes down. */
    float ratio = 10.0f;        /**< How steeply the gain falls below the threshold. */
    float attackMs = 1.0f;      /**< How fast the gate opens. */
    float releaseMs = 100.0f;   /**< How fast the gate closes. */

    juce::String getName() const override { return "NoiseGate"; }
    void apply (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate) override;
    std::unique_ptr<Effect> clone() const override { return std::make_unique<NoiseGate> (*this); }
    std::vector<Param> getParameters() const override { return parameterTable().read (*this); }
    void setParameter (const juce::String& id, float value) override { parameterTable().write (*this, id, value); }

    /** Every setting, listed once: its id, label, unit, range and the member it lives in. */
    static const ParameterTable<NoiseGate>& parameterTable();
};
