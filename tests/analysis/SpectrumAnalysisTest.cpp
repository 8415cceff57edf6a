/*
 * Checks the spectral measurements against signals whose answers can be worked out by hand: band
 * levels, ERB bands, a timeline of flux and centroid, and tonal components. Most tones sit exactly
 * on an FFT bin, so that frequency and level follow from the frame length and window alone. Each
 * measurement is also given a range one sample shorter than its frame, which must yield a floor or
 * an empty result. The functions take a buffer, a range and mostly a rate, and the calls do not
 * depend on each other.
 */
#include "analysis/Analysis.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using Range = juce::Range<juce::int64>;

namespace
{
// Starts from a copy of a, so the inputs stay unchanged; b must have at least the channels and
// samples of a.
juce::AudioBuffer<float> mixOf (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    juce::AudioBuffer<float> sum (a);
    for (int c = 0; c < sum.getNumChannels(); ++c)
        sum.addFrom (c, 0, b, c, 0, sum.getNumSamples());
    return sum;
}

// Returns the first of equal maxima, and 0 for an empty list, so callers check the size
// beforehand.
int loudestIndex (const std::vector<float>& values)
{
    return (int) (std::max_element (values.begin(), values.end()) - values.begin());
}
}

TEST (SpectrumBandsDb, SineAtBin256ReadsTheWindowedMagnitude)
{
    // At a rate of 2048 Hz, 256 Hz is exactly bin 256; band 800 of 1000 holds that bin alone.
    const auto tone = testsignals::sine (2, 2048 * 4, 2048.0, 256.0, 1.0f);
    // With 1000 bands over the ten octaves from bin 1 to 1024, band 800 starts at 2^(10 · 0.8) =
    // 256. The level is the raw windowed magnitude, 60.2 dB here, not one relative to full scale.
    const auto bands = Analysis::spectrumBandsDb (tone, Range (0, tone.getNumSamples()), 1000);
    ASSERT_EQ (bands.size(), 1000u);
    EXPECT_NEAR (bands[800], 20.0f * std::log10 (1024.0f), 0.05f);
}

TEST (SpectrumBandsDb, TenBandsAreOctavesOfBins)
{
    // A sine in the middle of octave j (bin 1.5 · 2^j, bin 1 for the first) is loudest in band j.
    for (int j = 0; j < 10; ++j)
    {
        // For j = 3 this is bin 12, the middle of 8 to 16. The first octave has no whole bin at
        // its middle, 1.5, so bin 1 stands in.
        const double bin = j == 0 ? 1.0 : 1.5 * (1 << j);
        const auto tone = testsignals::sine (1, 2048 * 3, 2048.0, bin, 0.5f);
        const auto bands = Analysis::spectrumBandsDb (tone, Range (0, tone.getNumSamples()), 10);
        ASSERT_EQ (bands.size(), 10u);
        EXPECT_EQ (loudestIndex (bands), j) << bin;
    }
}

TEST (SpectrumBandsDb, ShortRangesAndBandCountsOutOfRange)
{
    const auto tone = testsignals::sine (1, 4096, 48000.0, 1000.0, 0.5f);
    // 2047 samples do not fill one frame, so each band reads the -100 floor, yet the list keeps
    // the requested length.
    EXPECT_EQ (Analysis::spectrumBandsDb (tone, Range (0, 2047), 8), std::vector<float> (8, -100.0f));
    EXPECT_EQ (Analysis::spectrumBandsDb (tone, Range (0, 2047), 0), std::vector<float> (1, -100.0f));
    // A count of 0 is raised to one band and a huge one is cut to maxSpectrumBands, whether or not
    // there is enough audio; otherwise 1 << 30 would ask for gigabytes.
    EXPECT_EQ (Analysis::spectrumBandsDb (tone, Range (0, 4096), 0).size(), 1u);
    EXPECT_EQ (Analysis::spectrumBandsDb (tone, Range (0, 4096), 1 << 30).size(), (size_t) Analysis::maxSpectrumBands);
}

TEST (ErbSpectrum, BandCountsCentresAndFloors)
{
    constexpr double rate = 48000.0;
    const auto silent = testsignals::constant (2, 4096, 0.0f);
    // This frame is 1024 samples long, so 1023 cannot be measured: levels stay at -100 and centres
    // at 0 Hz. A rate of 0 ends the same way.
    const auto tooShort = Analysis::erbSpectrum (silent, Range (0, 1023), rate, 8);
    EXPECT_EQ (tooShort.bandsDb, std::vector<float> (8, -100.0f));
    EXPECT_EQ (tooShort.centerHz, std::vector<float> (8, 0.0f));
    EXPECT_EQ (Analysis::erbSpectrum (silent, Range (0, 4096), 0.0, 8).bandsDb, std::vector<float> (8, -100.0f));

    const auto quiet = Analysis::erbSpectrum (silent, Range (0, 4096), rate, 8);
    // Measured silence reads -120, below the -100 that marks no measurement, so the two can be
    // told apart.
    for (const float level : quiet.bandsDb)
        EXPECT_NEAR (level, -120.0f, 1e-3f);

    const auto single = Analysis::erbSpectrum (silent, Range (0, 4096), rate, 0);
    ASSERT_EQ (single.centerHz.size(), 1u);
    // One band covers all 513 bins, and its centre is the middle of its edges, (0 + 513) / 2 =
    // 256.5 bins, or 12023.4 Hz.
    EXPECT_FLOAT_EQ (single.centerHz[0], (float) (rate * 256.5 / 1024.0));
    EXPECT_EQ (Analysis::erbSpectrum (silent, Range (0, 4096), rate, 1000).bandsDb.size(), 256u);
}

TEST (ErbSpectrum, ToneLandsInTheBandAroundIt)
{
    constexpr double rate = 44100.0;
    const auto tone = testsignals::sine (1, 44100, rate, 2000.0, 0.5f);
    const auto spectrum = Analysis::erbSpectrum (tone, Range (0, tone.getNumSamples()), rate, 32);
    ASSERT_EQ (spectrum.bandsDb.size(), 32u);
    const int band = loudestIndex (spectrum.bandsDb);
    // Centres rise band by band; the loudest band's neighbours bracket the tone.
    EXPECT_TRUE (std::is_sorted (spectrum.centerHz.begin(), spectrum.centerHz.end()));
    // Both neighbours must exist: a loudest band at either end of the 32 would put one of these
    // indices out of bounds.
    EXPECT_LT (spectrum.centerHz[(size_t) band - 1], 2000.0f);
    EXPECT_GT (spectrum.centerHz[(size_t) band + 1], 2000.0f);
}

// A worker stops between runs of frames: told to stop, it gives the floor; never told, the
// same levels as without a check, having been asked once a run.
TEST (ErbSpectrum, AskedToStopItEndsBetweenRunsOfFrames)
{
    constexpr double rate = 48000.0;
    const auto tone = testsignals::sine (1, 48000 * 60, rate, 2000.0, 0.5f);
    const Range whole (0, tone.getNumSamples());
    const auto stopped = Analysis::erbSpectrum (tone, whole, rate, 16, []
                                                { return true; });
    EXPECT_EQ (stopped.bandsDb, std::vector<float> (16, -100.0f));

    int checks = 0;
    // The callback never says stop, so it only counts. The levels are compared exactly, so
    // checking between runs must not change the arithmetic.
    const auto measured = Analysis::erbSpectrum (tone, whole, rate, 16, [&]
                                                 { return ++checks < 0; });
    EXPECT_EQ (measured.bandsDb, Analysis::erbSpectrum (tone, whole, rate, 16).bandsDb);
    // Integer division makes this bound 1: 2880000 / 512 = 5625 hops, which fill one run of 4096.
    EXPECT_GE (checks, tone.getNumSamples() / 512 / 4096);
}

TEST (SpectralTimeline, PointsFollowTheHopAndBufferTime)
{
    constexpr double rate = 48000.0;
    const auto tone = testsignals::sine (2, 60000, rate, 1500.0, 0.5f);
    // A point needs a full frame of 1024 and each further one another 256 samples: 1 + (1279 -
    // 1024) / 256 is still 1, while 1280 gives 2.
    const std::pair<int, size_t> cases[] = { { 1023, 0 }, { 1024, 1 }, { 1279, 1 }, { 1280, 2 } };
    for (const auto& [length, points] : cases)
        EXPECT_EQ (Analysis::spectralTimeline (tone, Range (100, 100 + length), rate).points.size(), points) << length;

    const auto one = Analysis::spectralTimeline (tone, Range (100, 1124), rate);
    // Flux compares a frame with the one before it, and the first has none, so it is 0.
    EXPECT_EQ (one.points[0].flux, 0.0f);
    // Times count from the start of the buffer, not of the range, so a range starting at sample
    // 100 begins at 100 / rate.
    EXPECT_FLOAT_EQ (one.points[0].timeS, (float) (100 / rate));
    EXPECT_FLOAT_EQ (one.hopS, (float) (256 / rate));

    const auto later = Analysis::spectralTimeline (tone, Range (48000, 60000), rate);
    EXPECT_FLOAT_EQ (later.points[0].timeS, 1.0f);
    EXPECT_FLOAT_EQ (later.points[3].timeS, (float) (1.0 + 3 * 256 / rate));

    const auto none = Analysis::spectralTimeline (tone, Range (0, 60000), 0.0);
    EXPECT_TRUE (none.points.empty());
    EXPECT_EQ (none.hopS, 0.0f);
}

TEST (SpectralTimeline, FluxMarksTheOnsetAndCentroidTheTone)
{
    constexpr double rate = 48000.0;
    // Silence, then a 1500 Hz tone (bin 32 of 1024) from sample 24000.
    auto audio = testsignals::sine (1, 48000, rate, 1500.0, 0.5f);
    audio.clear (0, 0, 24000);
    const auto timeline = Analysis::spectralTimeline (audio, Range (0, 48000), rate);
    ASSERT_FALSE (timeline.points.empty());

    const auto strongest = std::max_element (timeline.points.begin(), timeline.points.end(),
                                             [] (const auto& a, const auto& b)
                                             { return a.flux < b.flux; });
    // The onset may show up in any frame that reaches past sample 24000, hence a tolerance of one
    // frame, about 21 ms.
    EXPECT_NEAR (strongest->timeS, 24000.0 / rate, 1024.0 / rate);
    // Point 10 covers samples 2560 to 3583, all zero; the centroid must be 0 there, not the NaN of
    // 0 / 0.
    EXPECT_EQ (timeline.points[10].centroidHz, 0.0f); // silence
    const auto& steady = timeline.points.back();
    EXPECT_NEAR (steady.centroidHz, 1500.0f, 1.0f);
    // Once the tone is steady, successive frames have nearly equal magnitudes, so flux falls below
    // a thousandth of the onset's.
    EXPECT_LT (steady.flux, strongest->flux * 1e-3f);
}

TEST (TonalComponents, ToneOnABinReadsItsFrequencyAndQ)
{
    constexpr double rate = 48000.0;
    constexpr double frequency = 85.0 * rate / 4096.0; // 996.09375 Hz
    const auto tone = testsignals::sine (2, (int) rate * 4, rate, frequency, 0.5f);
    const auto components = Analysis::detectTonalComponents (tone, Range (0, tone.getNumSamples()), rate, 40.0f, 10);
    ASSERT_EQ (components.size(), 1u);
    EXPECT_FLOAT_EQ (components[0].freqHz, 996.09375f);
    // Q is the frequency over a width of two bins: 996.09375 / 23.4375 = 42.5.
    EXPECT_NEAR (components[0].q, 42.5f, 1e-4f);
    // Periodic Hann of 4096 points: a sine of amplitude A reads A · 1024 in its bin.
    EXPECT_NEAR (components[0].strengthDb, 20.0f * std::log10 (512.0f), 0.01f);
}

TEST (TonalComponents, LoudestFirstAndCountLimits)
{
    constexpr double rate = 48000.0;
    // The quiet tone has the lower frequency, 2343.75 Hz against 7031.25 Hz, so an order by
    // frequency would fail the checks below.
    const auto quietTone = testsignals::sine (1, (int) rate * 3, rate, 200.0 * rate / 4096.0, 0.1f);
    const auto loudTone = testsignals::sine (1, (int) rate * 3, rate, 600.0 * rate / 4096.0, 0.4f);
    const auto both = mixOf (quietTone, loudTone);
    const Range all (0, both.getNumSamples());

    const auto components = Analysis::detectTonalComponents (both, all, rate, 30.0f, 5);
    ASSERT_EQ (components.size(), 2u);
    EXPECT_NEAR (components[0].freqHz, 600.0 * rate / 4096.0, 1e-2);
    EXPECT_NEAR (components[1].freqHz, 200.0 * rate / 4096.0, 1e-2);
    EXPECT_GT (components[0].strengthDb, components[1].strengthDb);

    // Limits below 1 count as 1, so all three give just the loudest component.
    for (const int limit : { 0, -3, 1 })
    {
        const auto top = Analysis::detectTonalComponents (both, all, rate, 30.0f, limit);
        ASSERT_EQ (top.size(), 1u) << limit;
        EXPECT_EQ (top[0].freqHz, components[0].freqHz);
    }
    // A frame here is 4096 samples; one fewer, or a rate of 0, gives an empty list.
    EXPECT_TRUE (Analysis::detectTonalComponents (both, Range (0, 4095), rate, 30.0f, 5).empty());
    EXPECT_TRUE (Analysis::detectTonalComponents (both, all, 0.0, 30.0f, 5).empty());
}
