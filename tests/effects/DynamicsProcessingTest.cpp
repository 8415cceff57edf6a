/*
 * Renders a loud-left, quiet-right stereo buffer through the compressor and the gate, then each
 * channel alone as mono, and requires the same bits both ways, so a detector linked across
 * channels would show.
 */
#include "effects/Compressor.h"
#include "effects/NoiseGate.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

// The compressor and the gate share one way of running JUCE's processors.
namespace
{
using Range = juce::Range<juce::int64>;
constexpr double rate = 48000.0;

juce::AudioBuffer<float> oneChannel (const juce::AudioBuffer<float>& buffer, int channel)
{
    juce::AudioBuffer<float> mono (1, buffer.getNumSamples());
    mono.copyFrom (0, 0, buffer, channel, 0, buffer.getNumSamples());
    return mono;
}
}

TEST (Dynamics, ChannelsAreProcessedIndependently)
{
    // A loud left channel must not pull down the quiet right one.
    auto stereo = testsignals::sine (2, 24000, rate, 220.0, 0.05f);
    const auto loudLeft = testsignals::noise (1, 24000, 1.0f, 5);
    // Only channel 0 is replaced. The sine left in channel 1 peaks at 0.05, about -26 dBFS,
    // between the two thresholds set below.
    stereo.copyFrom (0, 0, loudLeft, 0, 0, 24000);

    Compressor compressor;
    compressor.thresholdDb = -30.0f;
    NoiseGate gate;
    gate.thresholdDb = -20.0f;
    for (Effect* effect : { (Effect*) &compressor, (Effect*) &gate })
    {
        // Each render gets its own copy because apply writes in place.
        auto both = stereo;
        effect->apply (both, Range (0, 24000), rate);
        auto rightAlone = oneChannel (stereo, 1);
        effect->apply (rightAlone, Range (0, 24000), rate);
        auto leftAlone = oneChannel (stereo, 0);
        effect->apply (leftAlone, Range (0, 24000), rate);
        EXPECT_TRUE (testsignals::bitIdentical (oneChannel (both, 1), rightAlone)) << effect->getName();
        EXPECT_TRUE (testsignals::bitIdentical (oneChannel (both, 0), leftAlone)) << effect->getName();
    }
}
