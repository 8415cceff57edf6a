#include "effects/Compressor.h"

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
constexpr float highestMakeupDb = 96.0f;
}

void Compressor::apply (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate)
{
    if (effecthelpers::nothingToProcess (buffer, range))
        return;

    juce::dsp::Compressor<float> compressor;
    compressor.setThreshold (renderguards::limited (thresholdDb, lowestThresholdDb, highestThresholdDb));
    compressor.setRatio (renderguards::limited (ratio, 1.0f, largest));
    compressor.setAttack (renderguards::limited (attackMs, 0.0f, largest));
    compressor.setRelease (renderguards::limited (releaseMs, 0.0f, largest));
    compressor.prepare ({ sampleRate, renderguards::blockSizeFor (range), (juce::uint32) buffer.getNumChannels() });

    renderguards::processEachChannelSampleBySample (compressor, buffer, range);

    if (makeupDb != 0.0f)
        effecthelpers::scaleRange (buffer, range,
                                   effecthelpers::dbToGain (renderguards::limited (makeupDb, -largest, highestMakeupDb)));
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
