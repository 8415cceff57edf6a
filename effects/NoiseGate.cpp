/*
 * Gates a range by handing a JUCE noise gate and the four stored settings to the shared dynamics
 * runner.
 */
#include "effects/NoiseGate.h"

#include "effects/DynamicsProcessing.h"
#include "effects/EffectHelpers.h"

void NoiseGate::apply (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate)
{
    if (effecthelpers::nothingToProcess (buffer, range))
        return;

    // Local to the call, so no envelope carries over from an earlier render.
    juce::dsp::NoiseGate<float> gate;
    dynamicsprocessing::run (gate, buffer, range, sampleRate, thresholdDb, ratio, attackMs, releaseMs);
}

const ParameterTable<NoiseGate>& NoiseGate::parameterTable()
{
    // Built on the first call and shared by every instance: it holds member pointers, not values.
    static const ParameterTable<NoiseGate> table {
        { "threshold_db", "Threshold", "dBFS", -80.0f, 0.0f, &NoiseGate::thresholdDb, {} },
        { "ratio", "Ratio", ":1", 1.0f, 100.0f, &NoiseGate::ratio, {} },
        { "attack_ms", "Attack", "ms", 0.1f, 200.0f, &NoiseGate::attackMs, {} },
        { "release_ms", "Release", "ms", 5.0f, 2000.0f, &NoiseGate::releaseMs, {} }
    };
    return table;
}
