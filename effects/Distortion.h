#pragma once

#include "effects/Effect.h"
#include "effects/ParameterTable.h"

/** A waveshaper with five curves, a tone low-pass and a DC blocker on the shaped signal,
    a dry/wet mix and an output level.
*/
class Distortion : public Effect
{
public:
    float driveDb = 18.0f; /**< Gain before the curve. */
    int mode = 0;          /**< 0 overdrive, 1 tube, 2 fuzz, 3 rectifier, 4 foldback */
    float tone = 0.7f;     /**< 0: dark (300 Hz low-pass), 1: bright (18 kHz). */
    float bias = 0.0f;     /**< Offset added before the curve, for asymmetric shapes. */
    float mix = 1.0f;      /**< 0: dry, 1: shaped only. */
    float levelDb = 0.0f;  /**< Gain on the shaped signal. */

    juce::String getName() const override { return "Distortion"; }
    void apply (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate) override;
    std::unique_ptr<Effect> clone() const override { return std::make_unique<Distortion> (*this); }
    std::vector<Param> getParameters() const override { return parameterTable().read (*this); }
    void setParameter (const juce::String& id, float value) override { parameterTable().write (*this, id, value); }

    /** Every setting, listed once: its id, label, unit, range and the member it lives in. */
    static const ParameterTable<Distortion>& parameterTable();

    /** The static curve for one input value, before filters, mix and level. The mode is
        clamped to 0..4. The waveshaper editor draws this.
    */
    static float transferShape (float x, float driveDb, int mode, float bias);
};
