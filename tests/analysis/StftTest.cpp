/*
 * Checks the layers of the transform code from the bottom up: RealFft against a direct DFT, Stft
 * with its windows and overlap-add, and ErbBands, which groups the bins of a spectrum. Random
 * signals are seeded, so a failure repeats. Round trips show where the output equals the input and
 * where the window remains visible at the edges. The rest covers odd lengths, unaligned arrays,
 * concurrent use and layouts that cannot work, which must yield empty or zero results without
 * leaving their arrays.
 */
#include "analysis/Stft.h"
#include "analysis/ErbBands.h"
#include "analysis/Fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <random>
#include <thread>

namespace
{
std::vector<float> randomSignal (int length, unsigned seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    std::vector<float> signal ((size_t) length);
    for (auto& x : signal)
        x = uniform (generator);
    return signal;
}

// The textbook DFT, in double precision.
std::complex<double> naiveBin (const std::vector<float>& x, int m)
{
    std::complex<double> sum;
    const auto n = (double) x.size();
    for (size_t k = 0; k < x.size(); ++k)
        sum += (double) x[k] * std::polar (1.0, -2.0 * M_PI * (double) k * m / n);
    return sum;
}
}

TEST (RealFft, MatchesTheUnnormalisedDftForAnyLengthAndScale)
{
    // The lengths include an odd one, 15, and 960, which is not a power of two.
    for (const int n : { 8, 15, 960, 1024 })
    {
        SCOPED_TRACE (n);
        const auto x = randomSignal (n, (unsigned) n);
        const RealFft fft (n);
        std::vector<std::complex<float>> bins ((size_t) fft.numBins());
        fft.forward (x.data(), bins.data(), 0.5f);
        for (int m = 0; m < fft.numBins(); ++m)
        {
            const auto expected = 0.5 * naiveBin (x, m);
            // The tolerance grows with the square root of n, as bin magnitudes of a random signal
            // do: about 0.032 for 1024.
            EXPECT_NEAR (bins[(size_t) m].real(), expected.real(), 1e-3 * std::sqrt (n));
            EXPECT_NEAR (bins[(size_t) m].imag(), expected.imag(), 1e-3 * std::sqrt (n));
        }
    }
}

TEST (RealFft, InverseScalesByOneOverNAndIgnoresImaginaryEdgeBins)
{
    for (const int n : { 16, 15 })
    {
        SCOPED_TRACE (n);
        const auto x = randomSignal (n, 7);
        const RealFft fft (n);
        std::vector<std::complex<float>> bins ((size_t) fft.numBins());
        fft.forward (x.data(), bins.data());
        // Garbage in the parts a real signal cannot have must not leak into the result.
        bins.front().imag (123.0f);
        bins.back().imag (bins.back().imag() + (n % 2 == 0 ? -77.0f : 0.0f));
        std::vector<float> y ((size_t) n);
        // The bins are handed over as scratch space, so they are not read again after this call.
        fft.inverseConsuming (bins.data(), y.data());
        for (int k = 0; k < n; ++k)
            EXPECT_NEAR (y[(size_t) k], x[(size_t) k], 1e-5f);
    }
}

TEST (RealFft, WorksOnUnalignedArraysAndFromManyThreads)
{
    constexpr int n = 512;
    const auto x = randomSignal (n + 1, 3);
    const RealFft fft (n);
    std::vector<std::complex<float>> reference ((size_t) fft.numBins());
    fft.forward (x.data(), reference.data());

    std::vector<std::complex<float>> shifted ((size_t) fft.numBins() + 1);
    std::vector<float> offsetInput (x.begin(), x.end());
    // Moving the last element to the front leaves x[0] to x[511] at indices 1 to 512. Reading and
    // writing from index 1 then shifts both arrays off the alignment of their allocation.
    std::rotate (offsetInput.begin(), offsetInput.end() - 1, offsetInput.end()); // x now starts at index 1
    fft.forward (offsetInput.data() + 1, shifted.data() + 1);
    for (int m = 0; m < fft.numBins(); ++m)
        EXPECT_LT (std::abs (shifted[(size_t) m + 1] - reference[(size_t) m]), 1e-4f) << m;

    // Plans for new sizes are created concurrently while others run.
    std::vector<std::thread> threads;
    std::atomic<int> mismatches { 0 };
    for (int t = 0; t < 8; ++t)
        threads.emplace_back ([&, t]
                              {
            // Each thread steps by 8 from its own start, so the eight of them cover the sizes 100
            // to 399 without sharing one.
            for (int size = 100 + t; size < 400; size += 8)
            {
                const RealFft local (size);
                std::vector<std::complex<float>> bins ((size_t) local.numBins());
                local.forward (x.data(), bins.data());
                // Bin 0 of an unnormalised transform is the plain sum of the samples. Misses go
                // into an atomic that is read after all threads have joined.
                if (std::abs (bins[0].real() - std::accumulate (x.begin(), x.begin() + size, 0.0f)) > 1e-3f)
                    ++mismatches;
            } });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ (mismatches.load(), 0);
}

TEST (Stft, FrameCountsAndWindows)
{
    const Stft stft (1024, 256, Stft::hannWindow (1024), 1.0f, 1.0f);
    // A frame counts only if it fits whole. Since C++ division truncates towards zero, 1 + (1023 -
    // 1024) / 256 would give 1, so short and negative lengths need a case of their own.
    const std::pair<int, int> cases[] = { { 1023, 0 }, { 1024, 1 }, { 1279, 1 }, { 1280, 2 }, { 0, 0 }, { -5, 0 } };
    for (const auto& [samples, frames] : cases)
        EXPECT_EQ (stft.numFrames (samples), frames) << samples;

    // The window is periodic: a symmetric one of four points would read 0, 0.75, 0.75, 0.
    EXPECT_EQ (Stft::hannWindow (4), (std::vector<float> { 0.0f, 0.5f, 1.0f, 0.5f }));
    EXPECT_TRUE (Stft::hannWindow (0).empty());
    EXPECT_TRUE (Stft::vorbisWindow (0).empty());
    for (const int n : { 960, 2048 })
    {
        const auto w = Stft::vorbisWindow (n);
        // The squares of points half a window apart sum to 1. Applying the window before and after
        // the transform therefore cancels out at half overlap, which the round trips below depend
        // on.
        for (int i = 0; i < n / 2; ++i)
            ASSERT_NEAR (w[(size_t) i] * w[(size_t) i] + w[(size_t) (i + n / 2)] * w[(size_t) (i + n / 2)], 1.0f, 1e-6f) << i;
    }
}

TEST (Stft, VorbisRoundTripIsExactWhereFramesOverlap)
{
    constexpr int n = 2048, hop = 1024, length = 10 * hop;
    const Stft stft (n, hop, Stft::vorbisWindow (n), 1.0f, 1.0f);
    const auto signal = randomSignal (length, 11);
    const auto frames = stft.forward (signal.data(), length);
    ASSERT_EQ ((int) frames.size(), 9);
    ASSERT_EQ (frames[0].size(), (size_t) (n / 2 + 1));
    // The fill of 99 shows that inverse replaces what the output held instead of adding to it.
    std::vector<float> out ((size_t) length, 99.0f);
    stft.inverse (frames, out.data(), length);

    const auto w = Stft::vorbisWindow (n);
    // Nine frames start at hops 0 to 8, so from hop 9 on only the last frame contributes.
    const int lastFrameMiddle = 8 * hop + hop;
    for (int i = 0; i < length; ++i)
    {
        // The first and last hop are covered by one frame each and keep its squared window, as
        // inverse does not divide by the missing overlap. In between, two frames add up to the
        // signal.
        float expected = signal[(size_t) i];
        if (i < hop)
            expected *= w[(size_t) i] * w[(size_t) i];
        else if (i >= lastFrameMiddle)
            expected *= w[(size_t) (i - 8 * hop)] * w[(size_t) (i - 8 * hop)];
        ASSERT_NEAR (out[(size_t) i], expected, 2e-6f) << i;
    }
}

TEST (Stft, InverseDropsWhatFallsOutsideAndZeroesWithoutFrames)
{
    constexpr int n = 960, hop = 480;
    // The last argument of 0.5 halves the level of the whole round trip.
    const Stft stft (n, hop, Stft::vorbisWindow (n), 1.0f, 0.5f);
    const auto signal = randomSignal (4 * hop, 5);
    const auto frames = stft.forward (signal.data(), (int) signal.size());
    // The array is one longer than the length passed to inverse, so its last element reveals a
    // write past the end. The frames span four hops, of which two are asked for.
    std::vector<float> shortOut ((size_t) hop * 2 + 1, 0.0f);
    stft.inverse (frames, shortOut.data(), hop * 2);
    EXPECT_NEAR (shortOut[(size_t) hop + 10], 0.5f * signal[(size_t) hop + 10], 1e-5f);
    EXPECT_EQ (shortOut.back(), 0.0f); // never written past numSamples

    std::vector<float> silent (100, 3.0f);
    stft.inverse ({}, silent.data(), 100);
    EXPECT_EQ (silent, std::vector<float> (100, 0.0f));

    // A layout that cannot be used transforms nothing instead of dividing by zero or over-reading.
    const Stft noHop (n, 0, Stft::vorbisWindow (n), 1.0f, 1.0f);
    // A hop of 0 would divide by zero when counting frames, so the count is 0 for any length.
    EXPECT_EQ (noHop.numFrames (5000), 0);
    // This window has 480 points for a frame of 960; using it would read past its end.
    const Stft shortWindow (n, hop, Stft::vorbisWindow (n / 2), 1.0f, 1.0f);
    EXPECT_TRUE (shortWindow.forward (signal.data(), (int) signal.size()).empty());
}

TEST (ErbBands, WidthTables)
{
    const ErbBands speech (48000.0, 960, 32, 2);
    // The minimum of 2 bins holds for the narrow low bands, and the widths add up to all 481 bins.
    const std::vector<int> speechWidths { 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 5, 5, 7, 7, 8, 10, 12, 13, 15,
                                          18, 20, 24, 28, 31, 37, 42, 50, 56, 67 };
    EXPECT_EQ (speech.bandWidths, speechWidths);
    EXPECT_EQ (speech.numFreqs, 481);

    const ErbBands music (44100.0, 1024, 32, 1);
    const std::vector<int> musicWidths { 1, 1, 1, 1, 2, 1, 2, 2, 3, 3, 3, 4, 5, 5, 6, 7, 8, 9, 11, 13, 14, 16,
                                         19, 22, 26, 29, 34, 39, 44, 52, 60, 70 };
    EXPECT_EQ (music.bandWidths, musicWidths);
    EXPECT_EQ (std::accumulate (musicWidths.begin(), musicWidths.end(), 0), 513);

    EXPECT_EQ (ErbBands::freq2erb (0.0), 0.0);
    EXPECT_NEAR (ErbBands::erb2freq (ErbBands::freq2erb (1000.0)), 1000.0, 1e-9);
    // A request for 0 bands is raised to 1.
    EXPECT_EQ (ErbBands (48000.0, 1024, 0, 1).numBands(), 1);
}

TEST (ErbBands, BandPowerAndGains)
{
    const ErbBands bands (48000.0, 960, 32, 2);
    std::vector<std::complex<float>> spectrum ((size_t) bands.numFreqs);
    for (size_t k = 0; k < spectrum.size(); ++k)
        spectrum[k] = { (float) k, 1.0f };
    std::vector<float> powers (32);
    bands.bandPower (spectrum.data(), powers.data());
    EXPECT_FLOAT_EQ (powers[0], ((0.0f + 1.0f) + (1.0f + 1.0f)) / 2.0f); // bins 0 and 1
    // The 13 bands before this one take 2 bins each, so it starts at bin 26 and holds 5. Power is
    // the mean of re² + im², and the five imaginary parts of 1 give the + 5: 3935 / 5 = 787.
    EXPECT_FLOAT_EQ (powers[13], (26 * 26 + 27 * 27 + 28 * 28 + 29 * 29 + 30 * 30 + 5) / 5.0f);

    auto unchanged = spectrum;
    bands.applyBandGains (unchanged.data(), std::vector<float> (32, 1.0f).data());
    EXPECT_EQ (unchanged, spectrum);

    std::vector<float> gains (32, 1.0f);
    gains[13] = 0.0f; // bins 26 … 30
    auto silenced = spectrum;
    bands.applyBandGains (silenced.data(), gains.data());
    for (size_t k = 0; k < spectrum.size(); ++k)
        EXPECT_EQ (silenced[k], (k >= 26 && k <= 30) ? std::complex<float>() : spectrum[k]) << k;
}

TEST (ErbBands, MinimumWiderThanTheFrameStaysInsideTheSpectrum)
{
    // 8 bands of at least 100 bins ask for 800 of 65 bins; the operations must not read past them.
    const ErbBands bands (48000.0, 128, 8, 100);
    // The first bands use up more than the 65 bins, so the width left for the last one is not
    // positive; code that walks the bands must allow for that.
    EXPECT_LE (bands.bandWidths.back(), 0);
    std::vector<std::complex<float>> spectrum ((size_t) bands.numFreqs, { 1.0f, 0.0f });
    std::vector<float> powers (8, -1.0f);
    bands.bandPower (spectrum.data(), powers.data());
    // The mean is taken over the 65 bins that exist: dividing by the nominal 100 would give 0.65.
    // The empty last band must be written as 0, replacing the -1.
    EXPECT_FLOAT_EQ (powers[0], 1.0f);
    EXPECT_EQ (powers.back(), 0.0f);
    bands.applyBandGains (spectrum.data(), std::vector<float> (8, 2.0f).data());
    // Bin 64 lies in the first band and is scaled by 2 once, not again by a later band.
    EXPECT_EQ (spectrum.back(), std::complex<float> (2.0f, 0.0f));
}
