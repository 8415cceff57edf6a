#pragma once

#include "effects/Effect.h"
#include "effects/ParameterTable.h"

/** An echo with feedback; on stereo it can bounce between the sides (ping-pong). */
class Delay : public Effect
{
public:
    float delayMs = 300.0f; /**< Time between echoes. */
    float feedback = 0.35f; /**< How much of each echo returns as the next. */
    float mix = 0.35f;      /**< 0: dry, 1: echoes only. */
    bool pingPong = false;  /**< Echoes alternate between the sides of a stereo buffer. */

    juce::String getName() const override { return "Delay"; }
    void apply (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate) override;
    std::unique_ptr<Effect> clone() const override { return std::make_unique<Delay> (*this); }
    std::vector<Param> getParameters() const override { return parameterTable().read (*this); }
    void setParameter (const juce::String& id, float value) override { parameterTable().write (*this, id, value); }

    /** Every setting, listed once: its id, label, unit, range and the member it lives in. */
    static const ParameterTable<Delay>& parameterTable();
};
