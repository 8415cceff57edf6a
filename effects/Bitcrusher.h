#pragma once

#include "effects/Effect.h"
#include "effects/ParameterTable.h"

/** Sample-rate reduction by holding samples, and bit-depth reduction by quantising them. */
class Bitcrusher : public Effect
{
public:
    float sampleRateHz = 8000.0f; /**< The rate samples are held at. */
    float bitDepth = 8.0f;        /**< kept as given; rounded when applied */
    float mix = 1.0f;             /**< 0: dry, 1: crushed only. */

    juce::String getName() const override { return "Bitcrusher"; }
    void apply (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate) override;
    std::unique_ptr<Effect> clone() const override { return std::make_unique<Bitcrusher> (*this); }
    std::vector<Param> getParameters() const override { return parameterTable().read (*this); }
    void setParameter (const juce::String& id, float value) override { parameterTable().write (*this, id, value); }

    /** Every setting, listed once: its id, label, unit, range and the member it lives in. */
    static const ParameterTable<Bitcrusher>& parameterTable();

    /** How many samples each held value lasts at a document rate (at least 1). */
    juce::int64 holdLength (double sampleRate) const noexcept;

    /** The number of quantisation levels above zero, 2^bits - 1, with bits 1..16. */
    float quantisationLevels() const noexcept;
};
