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

std::vector<Effect::Param> Compressor::getParameters() const
{
    return { { "threshold_db", "Threshold", "dBFS", thresholdDb, -60.0f, 0.0f, false, {} },
             { "ratio", "Ratio", ":1", ratio, 1.0f, 20.0f, false, {} },
             { "attack_ms", "Attack", "ms", attackMs, 0.1f, 200.0f, false, {} },
             { "release_ms", "Release", "ms", releaseMs, 5.0f, 1000.0f, false, {} },
             { "makeup_db", "Makeup", "dB", makeupDb, 0.0f, 24.0f, false, {} } };
}

void Compressor::setParameter (const juce::String& id, float value)
{
    if (id == "threshold_db")
        thresholdDb = value;
    else if (id == "ratio")
        ratio = value;
    else if (id == "attack_ms")
        attackMs = value;
    else if (id == "release_ms")
        releaseMs = value;
    else if (id == "makeup_db")
        makeupDb = value;
}
