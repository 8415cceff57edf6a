/*
 * Flanges the range by passing its five settings to the chorus renderer, and lists the same
 * settings in one table built once, on first use.
 */
#include "effects/Flanger.h"

#include "effects/ModulationProcessors.h"

void Flanger::apply (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate)
{
    // The braces fill the renderer's settings by position, so this order must match theirs.
    modulationprocessors::renderChorus (buffer, range, sampleRate, { rateHz, depth, centreDelayMs, feedback, mix });
}

const ParameterTable<Flanger>& Flanger::parameterTable()
{
    static const ParameterTable<Flanger> table {
        { "rate_hz", "Rate", "Hz", 0.02f, 5.0f, &Flanger::rateHz, {} },
        { "depth", "Depth", "", 0.0f, 1.0f, &Flanger::depth, {} },
        { "centre_delay_ms", "Delay", "ms", 1.0f, 15.0f, &Flanger::centreDelayMs, {} },
        { "feedback", "Feedback", "", -0.95f, 0.95f, &Flanger::feedback, {} },
        { "mix", "Mix", "", 0.0f, 1.0f, &Flanger::mix, {} }
    };
    return table;
}
