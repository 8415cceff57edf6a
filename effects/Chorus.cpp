/*
 * Hands the chorus settings to the modulation renderer and ties each id and range to the member
 * that rendering reads.
 */
#include "effects/Chorus.h"

#include "effects/ModulationProcessors.h"

void Chorus::apply (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate)
{
    // The braced values match by position, so swapping two floats would still compile.
    modulationprocessors::renderChorus (buffer, range, sampleRate, { rateHz, depth, centreDelayMs, feedback, mix });
}

const ParameterTable<Chorus>& Chorus::parameterTable()
{
    // Built once, on the first call, so the returned reference stays valid.
    static const ParameterTable<Chorus> table {
        { "rate_hz", "Rate", "Hz", 0.1f, 10.0f, &Chorus::rateHz, {} },
        { "depth", "Depth", "", 0.0f, 1.0f, &Chorus::depth, {} },
        { "centre_delay_ms", "Delay", "ms", 1.0f, 100.0f, &Chorus::centreDelayMs, {} },
        { "feedback", "Feedback", "", -0.95f, 0.95f, &Chorus::feedback, {} },
        { "mix", "Mix", "", 0.0f, 1.0f, &Chorus::mix, {} }
    };
    return table;
}
