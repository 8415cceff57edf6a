/*
 * Drives each sample into a tanh or hard clipper and divides the drive out again, channel by
 * channel. A stop request ends the pass at once, without the final sweep for non-finite samples.
 */
#include "effects/Saturation.h"

#include "effects/EffectHelpers.h"
#include "effects/RenderGuards.h"

#include <cmath>

void Saturation::apply (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double)
{
    const auto drive = effecthelpers::dbToGain (driveDb);
    // Written as a negation so that a NaN drive returns here too; a drive of 0 would divide by
    // zero below.
    if (effecthelpers::nothingToProcess (buffer, range) || buffer.hasBeenCleared() || ! (drive > 0.0f))
        return;

    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        auto* samples = buffer.getWritePointer (c);
        const auto finished = renderguards::forEachBlock (range, [&] (int start, int length)
                                                          {
            for (int i = start; i < start + length; ++i)
            {
                const auto driven = drive * samples[i];
                // Hard with drive 2: 0.3 comes back as 0.3, while 0.8 is driven to 1.6, held at 1
                // and returned as 0.5.
                samples[i] = (mode == 0 ? std::tanh (driven) : juce::jlimit (-1.0f, 1.0f, driven)) / drive;
            } });
        if (! finished)
            return;
    }
    renderguards::zeroNonFinite (buffer, range);
}

const ParameterTable<Saturation>& Saturation::parameterTable()
{
    static const ParameterTable<Saturation> table {
        { "drive_db", "Drive", "dB", 0.0f, 36.0f, &Saturation::driveDb, {} },
        { "mode", "Mode", "", 0.0f, 1.0f, &Saturation::mode, { "Soft", "Hard" } }
    };
    return table;
}
