#pragma once

#include "effects/Effect.h"
#include "effects/ParameterTable.h"

/** An algorithmic room reverb over the range of a mono or stereo buffer. The reverb starts
    empty at the first sample of the range and its tail past the end is dropped.
*/
class Reverb : public Effect
{
public:
    float roomSize = 0.5f;  /**< 0..1: larger rooms ring longer. */
    float damping = 0.5f;   /**< 0..1: how fast high frequencies die away. */
    float wetLevel = 0.33f; /**< 0..1: level of the reverberation. */
    float dryLevel = 0.4f;  /**< 0..1: level of the direct sound. */
    float width = 1.0f;     /**< 0..1: stereo spread of the reverberation. */

    juce::String getName() const override { return "Reverb"; }
    void apply (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate) override;
    std::unique_ptr<Effect> clone() const override { return std::make_unique<Reverb> (*this); }
    std::vector<Param> getParameters() const override { return parameterTable().read (*this); }
    void setParameter (const juce::String& id, float value) override { parameterTable().write (*this, id, value); }

    /** Every setting, listed once: its id, label, unit, range and the member it lives in. */
    static const ParameterTable<Reverb>& parameterTable();
};
