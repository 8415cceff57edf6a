#pragma once

#include "effects/Effect.h"
#include "effects/ParameterTable.h"

/** A soft (tanh) or hard clipper with the drive gain divided out again, so quiet audio keeps
    its level and peaks are held below 1 / drive.
*/
class Saturation : public Effect
{
public:
    float driveDb = 6.0f; /**< Gain into the clipper, divided out again afterwards. */
    int mode = 0;         /**< 0 soft, anything else hard */

    juce::String getName() const override { return "Saturation"; }
    void apply (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate) override;
    std::unique_ptr<Effect> clone() const override { return std::make_unique<Saturation> (*this); }
    std::vector<Param> getParameters() const override { return parameterTable().read (*this); }
    void setParameter (const juce::String& id, float value) override { parameterTable().write (*this, id, value); }

    /** Every setting, listed once: its id, label, unit, range and the member it lives in. */
    static const ParameterTable<Saturation>& parameterTable();
};
