#include "effects/Normalize.h"

#include "analysis/Analysis.h"
#include "effects/EffectHelpers.h"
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
    if (peak > 0.0f)
        effecthelpers::scaleToPeak (buffer, range, peak, renderguards::gainFromDb (peakDb));
}

void Normalize::applyLoudness (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate) const
{
    if (range.getLength() < 1)
        return;
    const auto stats = Analysis::loudness (buffer, range, sampleRate);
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
    if (truePeakDbtp > -100.0f && truePeakDbtp + gainDb > ceiling)
        gainDb = ceiling - truePeakDbtp;
    return gainDb;
}

const ParameterTable<Normalize>& Normalize::parameterTable()
{
    static const ParameterTable<Normalize> table {
        { "mode", "Mode", "", 0.0f, 1.0f, &Normalize::mode, { "Peak", "LUFS" }, effecthelpers::binaryChoice },
        { "peak_db", "Peak target", "dBFS", -24.0f, 0.0f, &Normalize::peakDb, {} },
        { "target_lufs", "LUFS target", "LUFS", -36.0f, -6.0f, &Normalize::targetLufs, {} },
        { "ceiling_db", "TP ceiling", "dBTP", -6.0f, 0.0f, &Normalize::ceilingDb, {} }
    };
    return table;
}
