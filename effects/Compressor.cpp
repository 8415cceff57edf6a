#include "effects/Compressor.h"

#include "effects/DynamicsProcessing.h"
#include "effects/EffectHelpers.h"
#include "effects/RenderGuards.h"

#include <juce_dsp/juce_dsp.h>

void Compressor::apply (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate)
{
    if (effecthelpers::nothingToProcess (buffer, range))
        return;

    juce::dsp::Compressor<float> compressor;
    dynamicsprocessing::run (compressor, buffer, range, sampleRate, thresholdDb, ratio, attackMs, releaseMs);

    if (makeupDb != 0.0f)
        effecthelpers::scaleRange (buffer, range, renderguards::gainFromDb (makeupDb));
}

const ParameterTable<Compressor>& Compressor::parameterTable()
{
    static const ParameterTable<Compressor> table {
        { "threshold_db", "Threshold", "dBFS", -60.0f, 0.0f, &Compressor::thresholdDb, {} },
        { "ratio", "Ratio", ":1", 1.0f, 20.0f, &Compressor::ratio, {} },
        { "attack_ms", "Attack", "ms", 0.1f, 200.0f, &Compressor::attackMs, {} },
        { "release_ms", "Release", "ms", 5.0f, 1000.0f, &Compressor::releaseMs, {} },
        { "makeup_db", "Makeup", "dB", 0.0f, 24.0f, &Compressor::makeupDb, {} }
    };
    return table;
}
