#pragma once

#include "effects/Effect.h"
#include "effects/ParameterTable.h"

/** Multiplies the audio by a sine carrier, blended with the dry signal. */
class RingModulator : public Effect
{
public:
    float carrierHz = 200.0f; /**< The sine the audio is multiplied by. */
    float mix = 1.0f;         /**< 0: dry, 1: modulated only. */

    juce::String getName() const override { return "Ring Modulator"; }
    void apply (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate) override;
    std::unique_ptr<Effect> clone() const override { return std::make_unique<RingModulator> (*this); }
    std::vector<Param> getParameters() const override { return parameterTable().read (*this); }
    void setParameter (const juce::String& id, float value) override { parameterTable().write (*this, id, value); }

    /** Every setting, listed once: its id, label, unit, range and the member it lives in. */
    static const ParameterTable<RingModulator>& parameterTable();
};
