#include "effects/NoiseGate.h"

#include "effects/EffectHelpers.h"
#include "effects/RenderGuards.h"

#include <juce_dsp/juce_dsp.h>

#include <limits>

namespace
{
constexpr float largest = std::numeric_limits<float>::max();
// JUCE turns a threshold at or below -200 dB into a zero gain and then divides by it.
constexpr float lowestThresholdDb = -150.0f;
constexpr float highestThresholdDb = 150.0f;
}

void NoiseGate::apply (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate)
{
    if (effecthelpers::nothingToProcess (buffer, range))
        return;

    juce::dsp::NoiseGate<float> gate;
    gate.setThreshold (renderguards::limited (thresholdDb, lowestThresholdDb, highestThresholdDb));
    gate.setRatio (renderguards::limited (ratio, 1.0f, largest));
    gate.setAttack (renderguards::limited (attackMs, 0.0f, largest));
    gate.setRelease (renderguards::limited (releaseMs, 0.0f, largest));
    gate.prepare ({ sampleRate, renderguards::blockSizeFor (range), (juce::uint32) buffer.getNumChannels() });

    renderguards::processEachChannelSampleBySample (gate, buffer, range);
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
