#pragma once

#include "effects/Effect.h"
#include "effects/ParameterTable.h"

/** A resonant ladder filter: low-, high- or band-pass at 12 or 24 dB per octave. */
class LadderFilter : public Effect
{
public:
    float cutoffHz = 1000.0f; /**< The corner frequency. */
    float resonance = 0.0f;   /**< 0..1: emphasis at the cutoff. */
    float drive = 1.0f;       /**< Input gain into the ladder, 1 and up. */
    int mode = 0;             /**< 0 LP12, 1 HP12, 2 BP12, 3 LP24, 4 HP24, 5 BP24 */

    juce::String getName() const override { return "LadderFilter"; }
    void apply (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate) override;
    std::unique_ptr<Effect> clone() const override { return std::make_unique<LadderFilter> (*this); }
    std::vector<Param> getParameters() const override { return parameterTable().read (*this); }
    void setParameter (const juce::String& id, float value) override { parameterTable().write (*this, id, value); }

    /** Every setting, listed once: its id, label, unit, range and the member it lives in. */
    static const ParameterTable<LadderFilter>& parameterTable();
};
