/*
 * Holds the true peak code to libebur128's results with exact equality, not a tolerance. The first
 * test compares single channels over signals and rates chosen to reach different paths, and the
 * second a long three-channel range, where the loudness values must match too. The library is run
 * directly on the same samples as the reference, so any change that alters rounding or skips a
 * peak fails here.
 */
#include "analysis/TruePeak.h"
#include "analysis/LevelAnalysis.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <ebur128.h>

#include <cmath>
#include <limits>

using Range = juce::Range<juce::int64>;

namespace
{
// libebur128's own true peak of one channel.
double libraryTruePeak (const float* samples, int length, double sampleRate)
{
    auto* state = ebur128_init (1, (unsigned long) sampleRate, EBUR128_MODE_TRUE_PEAK);
    EXPECT_NE (state, nullptr);
    ebur128_add_frames_float (state, samples, (size_t) length);
    // A peak cannot be negative, so if the call left this untouched the comparison would fail.
    double peak = -1.0;
    ebur128_true_peak (state, 0, &peak);
    ebur128_destroy (&state);
    return peak;
}

// A tone at a quarter of the rate, sampled 45 degrees off its crests: every sample sits 3 dB
// below the peak between them.
juce::AudioBuffer<float> quarterRateTone (int length)
{
    juce::AudioBuffer<float> buffer (1, length);
    // Each sample is 0.5 · sin(45° + i · 90°), which is ±0.354, while the wave between them
    // reaches 0.5.
    for (int i = 0; i < length; ++i)
        buffer.setSample (0, i, 0.5f * (float) std::sin (juce::MathConstants<double>::halfPi * i + juce::MathConstants<double>::pi / 4.0));
    return buffer;
}
}

TEST (TruePeak, SameAsTheLibraryToTheBit)
{
    auto noise = testsignals::noise (1, 30000, 0.9f, 4);
    auto withNan = noise;
    withNan.setSample (0, 777, std::numeric_limits<float>::quiet_NaN());
    withNan.setSample (0, 20000, std::numeric_limits<float>::quiet_NaN());
    auto lastSampleLoudest = testsignals::noise (1, 3001, 0.2f, 8);
    // A negative sample at the very end: the peak is one of magnitude, and the end of the range
    // must not be cut off.
    lastSampleLoudest.setSample (0, 3000, -0.95f);
    const auto tone = quarterRateTone (5000);
    // Moderate noise, a long quiet stretch (passed over) and a tone whose peak falls between
    // its samples, above anything before it.
    auto loudQuietTone = testsignals::noise (1, 30000, 0.001f, 9);
    const auto opening = testsignals::noise (1, 2000, 0.3f, 10);
    loudQuietTone.copyFrom (0, 0, opening, 0, 0, 2000);
    // The tone's samples reach 0.354 and the opening noise at most 0.3, so the peak must come from
    // the last 5000 samples.
    loudQuietTone.copyFrom (0, 25000, quarterRateTone (5000), 0, 0, 5000);

    struct Case
    {
        const char* name;
        // Points into the buffers above, which must outlive the table.
        const juce::AudioBuffer<float>* audio;
        int start, length;
        double rate;
    };
    const std::vector<Case> cases {
        { "noise 48 kHz", &noise, 0, 30000, 48000.0 },
        { "noise 44.1 kHz, odd offset and length", &noise, 13, 29001, 44100.0 },
        { "noise 96 kHz (twice)", &noise, 0, 30000, 96000.0 },
        { "noise 192 kHz (sample peak)", &noise, 0, 30000, 192000.0 },
        { "shorter than the filter", &noise, 100, 7, 48000.0 },
        { "one sample", &noise, 5, 1, 48000.0 },
        { "NaN samples", &withNan, 0, 30000, 48000.0 },
        { "last sample loudest", &lastSampleLoudest, 0, 3001, 48000.0 },
        { "peaks between samples", &tone, 0, 5000, 48000.0 },
        { "a late peak after a quiet stretch", &loudQuietTone, 0, 30000, 48000.0 },
    };
    for (const auto& c : cases)
    {
        // The offset is applied here, so both sides see a channel that begins at start and know
        // nothing of earlier samples.
        const auto* samples = c.audio->getReadPointer (0, c.start);
        const auto expected = libraryTruePeak (samples, c.length, c.rate);
        // NaN does not equal itself, so the case with NaN samples passes only if both peaks are
        // real numbers.
        EXPECT_EQ (truepeak::ofChannel (samples, c.length, c.rate), expected) << c.name;
    }
    EXPECT_GT (truepeak::ofChannel (tone.getReadPointer (0), 5000, 48000.0), 0.5 * 0.99); // above the samples' 0.354
}

TEST (TruePeak, LoudestChannelOfALongRangeWithTheLoudnessUnchanged)
{
    // Long enough for the channels to be measured on threads of their own.
    const int length = 3 * 48000 + 123;
    auto audio = testsignals::noise (3, length + 10, 0.3f, 6);
    // Index length lies ten samples before the end of the range, which starts at 10. It makes the
    // last channel the loudest, so a result taken from the first channel alone would fail.
    audio.setSample (2, length, 0.8f);
    const Range range (10, 10 + length);

    const auto stats = Analysis::loudness (audio, range, 48000.0);

    auto* state = ebur128_init (3, 48000, EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK);
    ASSERT_NE (state, nullptr);
    std::vector<float> interleaved ((size_t) length * 3);
    // The library takes frames with the channels side by side: sample i of channel c goes to i · 3
    // + c, read from 10 + i to match the range.
    for (int i = 0; i < length; ++i)
        for (int c = 0; c < 3; ++c)
            interleaved[(size_t) i * 3 + (size_t) c] = audio.getSample (c, 10 + i);
    ebur128_add_frames_float (state, interleaved.data(), (size_t) length);
    double integrated = 0.0, loudnessRange = 0.0, peak = 0.0, channelPeak = 0.0;
    ebur128_loudness_global (state, &integrated);
    ebur128_loudness_range (state, &loudnessRange);
    // The library reports a peak per channel, while the range has a single one, the largest of the
    // three.
    for (unsigned int c = 0; c < 3; ++c)
        if (ebur128_true_peak (state, c, &channelPeak) == EBUR128_SUCCESS)
            peak = std::max (peak, channelPeak);
    ebur128_destroy (&state);

    // The statistics hold floats, so the library's doubles are narrowed the same way before the
    // exact comparison. ofRange returns the linear peak as a double and needs no cast.
    EXPECT_EQ (stats.integratedLufs, (float) integrated);
    EXPECT_EQ (stats.loudnessRangeLu, (float) loudnessRange);
    EXPECT_EQ (stats.truePeakDbtp, (float) (20.0 * std::log10 (peak)));
    EXPECT_EQ (truepeak::ofRange (audio, range, 48000.0), peak);
}
