#pragma once

#include "effects/Effect.h"
#include "effects/ParameterTable.h"

/** Raises or lowers the range to a sample-peak target, or to an integrated-loudness target
    that yields to a true-peak ceiling.
*/
class Normalize : public Effect
{
public:
    int mode = 0;              /**< 0 peak, otherwise loudness */
    float peakDb = 0.0f;       /**< dBFS, peak mode */
    float targetLufs = -14.0f; /**< Integrated loudness target, loudness mode. */
    float ceilingDb = -1.0f;   /**< dBTP, loudness mode */

    juce::String getName() const override { return "Normalize"; }
    void apply (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate) override;
    std::unique_ptr<Effect> clone() const override { return std::make_unique<Normalize> (*this); }
    std::vector<Param> getParameters() const override { return parameterTable().read (*this); }
    void setParameter (const juce::String& id, float value) override { parameterTable().write (*this, id, value); }

    /** Every setting, listed once: its id, label, unit, range and the member it lives in. */
    static const ParameterTable<Normalize>& parameterTable();

    /** The loudness-mode gain in dB for a measured integrated loudness and true peak;
        0 when the material is too quiet to measure (-70 LUFS or lower).
    */
    static float loudnessGainDb (float integratedLufs, float truePeakDbtp, float targetLufs, float ceilingDb) noexcept;

private:
    void applyPeak (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range) const;
    void applyLoudness (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate) const;
};
