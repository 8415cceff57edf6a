#include "effects/Phaser.h"

#include "effects/ModulationProcessors.h"

void Phaser::apply (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate)
{
    modulationprocessors::renderPhaser (buffer, range, sampleRate, { rateHz, depth, centreFreqHz, feedback, mix });
}

std::vector<Effect::Param> Phaser::getParameters() const
{
    return { { "rate_hz", "Rate", "Hz", rateHz, 0.1f, 10.0f, false, {} },
             { "depth", "Depth", {}, depth, 0.0f, 1.0f, false, {} },
             { "centre_freq_hz", "Centre", "Hz", centreFreqHz, 200.0f, 10000.0f, false, {} },
             { "feedback", "Feedback", {}, feedback, -0.95f, 0.95f, false, {} },
             { "mix", "Mix", {}, mix, 0.0f, 1.0f, false, {} } };
}

void Phaser::setParameter (const juce::String& id, float value)
{
    if (id == "rate_hz")
        rateHz = value;
    else if (id == "depth")
        depth = value;
    else if (id == "centre_freq_hz")
        centreFreqHz = value;
    else if (id == "feedback")
        feedback = value;
    else if (id == "mix")
        mix = value;
}
