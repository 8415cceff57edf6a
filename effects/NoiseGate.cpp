#include "effects/NoiseGate.h"

#include "effects/DynamicsProcessing.h"
#include "effects/EffectHelpers.h"

void NoiseGate::apply (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate)
{
    if (effecthelpers::nothingToProcess (buffer, range))
        return;

    juce::dsp::NoiseGate<float> gate;
    dynamicsprocessing::run (gate, buffer, range, sampleRate, thresholdDb, ratio, attackMs, releaseMs);
}

std::vector<Effect::Param> NoiseGate::getParameters() const
{
    return { { "threshold_db", "Threshold", "dBFS", thresholdDb, -80.0f, 0.0f, false, {} },
             { "ratio", "Ratio", ":1", ratio, 1.0f, 100.0f, false, {} },
             { "attack_ms", "Attack", "ms", attackMs, 0.1f, 200.0f, false, {} },
             { "release_ms", "Release", "ms", releaseMs, 5.0f, 2000.0f, false, {} } };
}

void NoiseGate::setParameter (const juce::String& id, float value)
{
    if (id == "threshold_db")
        thresholdDb = value;
    else if (id == "ratio")
        ratio = value;
    else if (id == "attack_ms")
        attackMs = value;
    else if (id == "release_ms")
        releaseMs = value;
}
