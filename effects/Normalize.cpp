/*
 * Scales a range by a gain worked out from a measurement of that range. Mode 0 brings the sample
 * peak to a target; any other mode aims at a loudness target, held back by a true-peak ceiling.
 * The loudness path measures through the shared memo, turns the stats into decibels, then scales.
 */
#include "effects/Normalize.h"

#include "analysis/Analysis.h"
#include "effects/EffectHelpers.h"
#include "effects/LoudnessMemo.h"
#include "effects/RenderGuards.h"

void Normalize::apply (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate)
{
    if (mode == 0)
        applyPeak (buffer, range);
    else
        applyLoudness (buffer, range, sampleRate);
}

void Normalize::applyPeak (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range) const
{
    if (effecthelpers::nothingToProcess (buffer, range) || buffer.hasBeenCleared())
        return;
    const auto peak = effecthelpers::rangePeak (buffer, range);
    // A peak of zero can't be scaled to any target, so silence stays as it is.
    if (peak > 0.0f)
        effecthelpers::scaleToPeak (buffer, range, peak, renderguards::gainFromDb (peakDb));
}

void Normalize::applyLoudness (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate) const
{
    if (range.getLength() < 1)
        return;
    // The same input as a render before (a setting changed further down the stack, or only the
    // target here) is not measured again.
    const auto stats = LoudnessMemo::shared().loudness (buffer, range, sampleRate);
    // Near-silence is left alone: lifting -70 LUFS to -14 would take 56 dB of gain and mostly
    // raise noise.
    if (stats.integratedLufs <= -70.0f)
        return;
    const auto gainDb = loudnessGainDb (stats.integratedLufs, stats.truePeakDbtp, targetLufs, ceilingDb);
    effecthelpers::scaleRange (buffer, range, renderguards::gainFromDb (gainDb));
}

float Normalize::loudnessGainDb (float integratedLufs, float truePeakDbtp, float target, float ceiling) noexcept
{
    if (integratedLufs <= -70.0f)
        return 0.0f;
    float gainDb = target - integratedLufs;
    // The ceiling wins over the target. At -20 LUFS with a -3 dBTP peak, a -14 target asks for +6
    // dB, which would put the peak at +3; a ceiling of -1 cuts the gain to +2, leaving -18 LUFS.
    if (truePeakDbtp > -100.0f && truePeakDbtp + gainDb > ceiling)
        gainDb = ceiling - truePeakDbtp;
    return gainDb;
}

std::vector<Effect::Param> Normalize::getParameters() const
{
    return { { "mode", "Mode", {}, (float) mode, 0.0f, 1.0f, true, { "Peak", "LUFS" } },
             { "peak_db", "Peak target", "dBFS", peakDb, -24.0f, 0.0f, false, {} },
             { "target_lufs", "LUFS target", "LUFS", targetLufs, -36.0f, -6.0f, false, {} },
             { "ceiling_db", "TP ceiling", "dBTP", ceilingDb, -6.0f, 0.0f, false, {} } };
}

void Normalize::setParameter (const juce::String& id, float value)
{
    // Stores only 0 or 1, in the order of the Peak and LUFS labels. The other values are stored
    // unclamped, and an unknown id changes nothing.
    if (id == "mode")
        mode = effecthelpers::choiceIndex (value) > 0 ? 1 : 0;
    else if (id == "peak_db")
        peakDb = value;
    else if (id == "target_lufs")
        targetLufs = value;
    else if (id == "ceiling_db")
        ceilingDb = value;
}
