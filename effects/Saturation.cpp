#include "effects/Saturation.h"

#include "effects/EffectHelpers.h"
#include "effects/RenderGuards.h"

#include <cmath>

void Saturation::apply (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double)
{
    const auto drive = effecthelpers::dbToGain (driveDb);
    if (effecthelpers::nothingToProcess (buffer, range) || buffer.hasBeenCleared() || ! (drive > 0.0f))
        return;

    const auto start = (int) range.getStart();
    const auto length = (int) range.getLength();
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        auto* samples = buffer.getWritePointer (c, start);
        for (int i = 0; i < length; ++i)
        {
            const auto driven = drive * samples[i];
            samples[i] = (mode == 0 ? std::tanh (driven) : juce::jlimit (-1.0f, 1.0f, driven)) / drive;
        }
    }
    renderguards::zeroNonFinite (buffer, range);
}

std::vector<Effect::Param> Saturation::getParameters() const
{
    return { { "drive_db", "Drive", "dB", driveDb, 0.0f, 36.0f, false, {} },
             { "mode", "Mode", {}, (float) mode, 0.0f, 1.0f, true, { "Soft", "Hard" } } };
}

void Saturation::setParameter (const juce::String& id, float value)
{
    if (id == "drive_db")
        driveDb = value;
    else if (id == "mode")
        mode = effecthelpers::choiceIndex (value);
}
