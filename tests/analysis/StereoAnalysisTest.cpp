/*
 * Checks the stereo measurements on layouts whose results follow from simple arithmetic, then on
 * an empty range and on a buffer with a third channel. Most inputs derive from one tone, copied to
 * both channels with a gain on the right.
 */
#include "analysis/StereoAnalysis.h"

#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

namespace
{
juce::AudioBuffer<float> stereoOf (const juce::AudioBuffer<float>& left, float rightGain)
{
    juce::AudioBuffer<float> buffer (2, left.getNumSamples());
    buffer.copyFrom (0, 0, left, 0, 0, left.getNumSamples());
    buffer.copyFrom (1, 0, left, 0, 0, left.getNumSamples());
    buffer.applyGain (1, 0, left.getNumSamples(), rightGain);
    return buffer;
}

TEST (Stereo, FieldsOfTheTypicalLayouts)
{
    const auto tone = testsignals::sine (1, 48000, 48000.0, 440.0, 0.5f);
    // The RMS level of a sine of amplitude 0.5, about -9.03 dB.
    const float toneDb = 20.0f * std::log10 (0.5f / std::sqrt (2.0f));
    struct Case
    {
        const char* what;
        juce::AudioBuffer<float> audio;
        Analysis::StereoAnalysis expected;
    };
    // With R = 0, mid (L + R) / 2 and side (L - R) / 2 are both L / 2, so each sits 6.02 dB below
    // the tone and half the energy survives in mono. Empty braces expect the struct's defaults.
    const Case cases[] = {
        { "identical channels", stereoOf (tone, 1.0f), { 0.0f, 1.0f, toneDb, -100.0f, 1.0f } },
        { "right inverted", stereoOf (tone, -1.0f), { 100.0f, -1.0f, -100.0f, toneDb, 0.0f } },
        { "right silent", stereoOf (tone, 0.0f), { 100.0f, 1.0f, toneDb - 6.0206f, toneDb - 6.0206f, 0.5f } },
        { "both silent", stereoOf (testsignals::constant (1, 4800, 0.0f), 1.0f), {} },
        { "mono", tone, { 0.0f, 1.0f, toneDb, -100.0f, 1.0f } },
        { "no channels", juce::AudioBuffer<float> (0, 100), {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto result = Analysis::analyzeStereo (c.audio, { 0, c.audio.getNumSamples() }, 48000.0);
        EXPECT_NEAR (result.width, c.expected.width, 1e-3f);
        EXPECT_NEAR (result.correlation, c.expected.correlation, 1e-5f);
        EXPECT_NEAR (result.midEnergyDb, c.expected.midEnergyDb, 1e-2f);
        EXPECT_NEAR (result.sideEnergyDb, c.expected.sideEnergyDb, 1e-2f);
        EXPECT_NEAR (result.monoCompatibility, c.expected.monoCompatibility, 1e-5f);
    }
}

TEST (Stereo, AnEmptyRangeKeepsTheDefaultsAndFurtherChannelsAreIgnored)
{
    auto audio = testsignals::noise (3, 4800, 0.5f);
    const auto empty = Analysis::analyzeStereo (audio, { 10, 10 }, 48000.0);
    EXPECT_EQ (empty.correlation, 1.0f);
    EXPECT_EQ (empty.width, 0.0f);
    EXPECT_EQ (empty.midEnergyDb, -100.0f);

    const auto before = Analysis::analyzeStereo (audio, { 0, 4800 }, 48000.0);
    audio.clear (2, 0, 4800);
    const auto after = Analysis::analyzeStereo (audio, { 0, 4800 }, 48000.0);
    // Exact equality holds because the third channel, cleared in between, must not enter any sum.
    EXPECT_EQ (before.correlation, after.correlation);
    EXPECT_EQ (before.midEnergyDb, after.midEnergyDb);
}
}
