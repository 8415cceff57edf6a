/*
 * Hands the phaser's settings to a shared modulation renderer and lists them in a table that
 * serves both reading and writing by id.
 */
#include "effects/Phaser.h"

#include "effects/ModulationProcessors.h"

void Phaser::apply (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate)
{
    // Settings are passed by position, so their order matters.
    modulationprocessors::renderPhaser (buffer, range, sampleRate, { rateHz, depth, centreFreqHz, feedback, mix });
}

const ParameterTable<Phaser>& Phaser::parameterTable()
{
    // Built on the first call, then shared by every instance.
    static const ParameterTable<Phaser> table {
        { "rate_hz", "Rate", "Hz", 0.1f, 10.0f, &Phaser::rateHz, {} },
        { "depth", "Depth", "", 0.0f, 1.0f, &Phaser::depth, {} },
        { "centre_freq_hz", "Centre", "Hz", 200.0f, 10000.0f, &Phaser::centreFreqHz, {} },
        { "feedback", "Feedback", "", -0.95f, 0.95f, &Phaser::feedback, {} },
        { "mix", "Mix", "", 0.0f, 1.0f, &Phaser::mix, {} }
    };
    return table;
}
