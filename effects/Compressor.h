#pragma once

#include "effects/Effect.h"
#include "effects/ParameterTable.h"

/** Downward compression above a threshold, each channel on its own envelope, then make-up gain. */
class Compressor : public Effect
{
public:
    float thresholdDb = -18.0f; /**< Level in dBFS above which the gain comes down. */
    float ratio = 4.0f;         /**< Input dB over the threshold per output dB. */
    float attackMs = 10.0f;     /**< How fast the gain comes down. */
    float releaseMs = 100.0f;   /**< How fast the gain recovers. */
    float makeupDb = 0.0f;      /**< Gain added after compression. */

    juce::String getName() const override { return "Compressor"; }
    void apply (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate) override;
    std::unique_ptr<Effect> clone() const override { return std::make_unique<Compressor> (*this); }
    std::vector<Param> getParameters() const override { return parameterTable().read (*this); }
    void setParameter (const juce::String& id, float value) override { parameterTable().write (*this, id, value); }

    /** Every setting, listed once: its id, label, unit, range and the member it lives in. */
    static const ParameterTable<Compressor>& parameterTable();
};
