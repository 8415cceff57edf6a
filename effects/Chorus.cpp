#include "effects/Chorus.h"

#include "effects/ModulationProcessors.h"

void Chorus::apply (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate)
{
    modulationprocessors::renderChorus (buffer, range, sampleRate, { rateHz, depth, centreDelayMs, feedback, mix });
}

std::vector<Effect::Param> Chorus::getParameters() const
{
    return { { "rate_hz", "Rate", "Hz", rateHz, 0.1f, 10.0f, false, {} },
             { "depth", "Depth", {}, depth, 0.0f, 1.0f, false, {} },
             { "centre_delay_ms", "Delay", "ms", centreDelayMs, 1.0f, 100.0f, false, {} },
             { "feedback", "Feedback", {}, feedback, -0.95f, 0.95f, false, {} },
             { "mix", "Mix", {}, mix, 0.0f, 1.0f, false, {} } };
}

void Chorus::setParameter (const juce::String& id, float value)
{
    if (id == "rate_hz")
        rateHz = value;
    else if (id == "depth")
        depth = value;
    else if (id == "centre_delay_ms")
        centreDelayMs = value;
    else if (id == "feedback")
        feedback = value;
    else if (id == "mix")
        mix = value;
}
