#include "analysis/Resampling.h"
#include "analysis/AudioConvert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

std::vector<float> tone (double rate, double frequency, double seconds, float amplitude = 0.5f)
{
    std::vector<float> samples ((size_t) std::lround (rate * seconds));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = amplitude * (float) std::sin (twoPi * frequency * (double) i / rate);
    return samples;
}

// The amplitude of one frequency over `length` samples from `start`. The window holds a whole
// number of its cycles, so nothing leaks in from other whole-cycle frequencies.
double amplitudeAt (const std::vector<float>& samples, size_t start, size_t length, double frequency, double rate)
{
    std::complex<double> sum;
    for (size_t i = 0; i < length; ++i)
        sum += (double) samples[start + i] * std::polar (1.0, -twoPi * frequency * (double) i / rate);
    return 2.0 * std::abs (sum) / (double) length;
}

// The middle second of three, away from the edges where the tone starts and stops.
double steadyAmplitude (const std::vector<float>& samples, double frequency, double rate)
{
    const auto second = (size_t) rate;
    return amplitudeAt (samples, second, second, frequency, rate);
}

double decibels (double ratio) { return 20.0 * std::log10 (ratio); }

size_t loudestSample (const std::vector<float>& samples)
{
    return (size_t) (std::max_element (samples.begin(), samples.end(), [] (float a, float b)
                                       { return std::abs (a) < std::abs (b); }) -
                     samples.begin());
}
}

struct Rates
{
    double source, target;
};
const std::vector<Rates> ratePairs { { 44100, 48000 }, { 48000, 44100 }, { 44100, 96000 }, { 96000, 44100 }, { 8000, 44100 }, { 44100, 22050 } };

constexpr size_t clickLength = 48000;
constexpr size_t onASample = 47040; // lands exactly on an output sample at every pair of rates above

std::vector<float> clickAt (size_t at, size_t length = clickLength)
{
    std::vector<float> click (length, 0.0f);
    click[at] = 1.0f;
    return click;
}

// A click lands at its own instant: no filter delay, from the first input sample to the last.
TEST (Resampling, AClickLandsAtItsOwnInstantAtTheNewRate)
{
    for (const auto [source, target] : ratePairs)
    {
        const auto ratio = target / source;
        for (const size_t at : { onASample, (size_t) 1000, (size_t) 1001, (size_t) 0, clickLength - 1 })
        {
            const auto resampled = AudioConvert::resample (clickAt (at), source, target);
            ASSERT_EQ (resampled.size(), (size_t) std::ceil ((double) clickLength * ratio));
            // A click whose instant falls past the last output sample lands on that sample.
            const auto instant = std::min ((double) at * ratio, (double) resampled.size() - 1.0);
            EXPECT_LE (std::abs ((double) loudestSample (resampled) - instant), 0.5) << source << " -> " << target << " at " << at;
        }
    }
}

// The first and the last output samples are converted as in the middle of a long signal: no
// start-up of the filters at the beginning, the whole tail at the end.
TEST (Resampling, TheEdgesAreConvertedAsTheMiddle)
{
    for (const auto [source, target] : ratePairs)
    {
        const auto ratio = target / source;
        const auto first = AudioConvert::resample (clickAt (0), source, target);
        const auto inside = AudioConvert::resample (clickAt (onASample), source, target);
        const auto shift = (size_t) std::lround ((double) onASample * ratio);
        double worst = 0.0;
        for (size_t k = 0; k + shift < inside.size(); ++k)
            worst = std::max (worst, (double) std::abs (first[k] - inside[k + shift]));
        EXPECT_LT (worst, 1.0e-6) << source << " -> " << target << ": a click on the first sample";

        const auto last = AudioConvert::resample (clickAt (clickLength - 1), source, target);
        const auto followed = AudioConvert::resample (clickAt (clickLength - 1, clickLength + 2000), source, target);
        worst = 0.0;
        for (size_t k = 0; k < last.size(); ++k)
            worst = std::max (worst, (double) std::abs (last[k] - followed[k]));
        EXPECT_LT (worst, 1.0e-6) << source << " -> " << target << ": a click on the last sample";
    }
}

TEST (Resampling, ARoundTripPutsEveryClickBackOnItsSample)
{
    std::vector<float> clicks (44100, 0.0f);
    for (size_t at = 0; at < clicks.size(); at += 4321)
        clicks[at] = 1.0f;
    const auto back = AudioConvert::resample (AudioConvert::resample (clicks, 44100.0, 48000.0), 48000.0, 44100.0);
    ASSERT_EQ (back.size(), clicks.size());

    for (size_t at = 0; at < clicks.size(); at += 4321)
    {
        const auto from = at < 50 ? 0 : at - 50;
        const std::vector<float> around (back.begin() + (std::ptrdiff_t) from, back.begin() + (std::ptrdiff_t) std::min (at + 50, back.size()));
        EXPECT_EQ (from + loudestSample (around), at);
    }
}

// Nothing above the lower of the two Nyquist frequencies reaches the output: a tone above the
// new Nyquist frequency does not fold back into the band when downsampling, and a tone does not
// leave an image above the old one when upsampling.
TEST (Resampling, AliasesAndImagesAreAtLeast100DbDown)
{
    struct Case
    {
        double source, target, toneHz, foldedHz;
    };
    for (const auto& c : { Case { 48000, 44100, 23000, 21100 }, Case { 48000, 44100, 22500, 21600 },
                           Case { 96000, 44100, 30000, 14100 }, Case { 44100, 48000, 21000, 23100 },
                           Case { 44100, 96000, 20000, 24100 }, Case { 22050, 48000, 10000, 12050 } })
    {
        const auto resampled = AudioConvert::resample (tone (c.source, c.toneHz, 3.0), c.source, c.target);
        const auto level = decibels (steadyAmplitude (resampled, c.foldedHz, c.target) / 0.5);
        EXPECT_LE (level, -100.0) << c.source << " -> " << c.target << ", " << c.toneHz << " Hz";
    }
}

TEST (Resampling, ThePassbandIsFlatWithinATenthOfADecibelTo20kHz)
{
    for (const double frequency : { 50.0, 1000.0, 10000.0, 16000.0, 19000.0, 20000.0 })
    {
        const auto original = tone (44100.0, frequency, 3.0);
        const auto up = AudioConvert::resample (original, 44100.0, 48000.0);
        const auto back = AudioConvert::resample (up, 48000.0, 44100.0);
        const auto down = AudioConvert::resample (tone (48000.0, frequency, 3.0), 48000.0, 44100.0);

        EXPECT_NEAR (decibels (steadyAmplitude (up, frequency, 48000.0) / 0.5), 0.0, 0.1) << frequency;
        EXPECT_NEAR (decibels (steadyAmplitude (back, frequency, 44100.0) / 0.5), 0.0, 0.1) << frequency;
        EXPECT_NEAR (decibels (steadyAmplitude (down, frequency, 44100.0) / 0.5), 0.0, 0.1) << frequency;

        // In phase too: the round trip gives back the samples themselves.
        double worst = 0.0;
        for (size_t i = 44100; i < 88200; ++i)
            worst = std::max (worst, (double) std::abs (back[i] - original[i]));
        EXPECT_LT (decibels (worst / 0.5), -40.0) << frequency;
    }
}

// A worker's conversion of a long file asks whether to stop between blocks, and ends at once
// when told to; the output it does finish is the same as without a stop check.
TEST (Resampling, AskedToStopItEndsBeforeTheNextBlock)
{
    const auto input = tone (48000, 1000, 10.0); // several blocks of input
    const auto plain = AudioConvert::resample (input, 48000, 192000);

    struct Case
    {
        int stopAfterChecks; // -1: never
        bool completes;
    };
    for (const auto& c : { Case { 0, false }, Case { 3, false }, Case { -1, true } })
    {
        SCOPED_TRACE (c.stopAfterChecks);
        std::vector<float> output (plain.size(), 7.0f);
        int checks = 0;
        const auto shouldStop = [&]
        {
            return c.stopAfterChecks >= 0 && checks++ >= c.stopAfterChecks;
        };
        EXPECT_EQ (Resampling::bandLimited (input.data(), input.size(), 48000, 192000, output.data(), shouldStop), c.completes);
        if (c.completes)
            EXPECT_EQ (output, plain);
        else
            EXPECT_EQ (checks, c.stopAfterChecks + 1); // nothing more was asked, or converted, after the stop
    }

    // Every channel stops, and a stopped conversion gives nothing.
    juce::AudioBuffer<float> stereo (2, (int) input.size());
    for (int ch = 0; ch < 2; ++ch)
        std::copy (input.begin(), input.end(), stereo.getWritePointer (ch));
    EXPECT_FALSE (AudioConvert::resampleUnlessStopped (stereo, 48000, 192000, []
                                                       { return true; })
                      .has_value());
    int checks = 0;
    const auto converted = AudioConvert::resampleUnlessStopped (stereo, 48000, 192000, [&]
                                                                { return ++checks < 0; });
    ASSERT_TRUE (converted.has_value());
    EXPECT_EQ (converted->getNumSamples(), (int) plain.size());
    EXPECT_GE (checks, 2 * (int) (input.size() / 65536)); // at least once a block, in each channel
}

// A long file converts in pieces side by side: the pieces tile the output, and what they give
// is the one pass's conversion, edges and cuts included.
TEST (Resampling, PiecesGiveWhatOnePassGives)
{
    juce::Random random (7);
    std::vector<float> input (100003);
    for (auto& sample : input)
        sample = random.nextFloat() - 0.5f;

    for (const auto& rates : ratePairs)
    {
        SCOPED_TRACE (std::to_string (rates.source) + " -> " + std::to_string (rates.target));
        const auto whole = AudioConvert::resample (input, rates.source, rates.target);
        const auto pieces = Resampling::piecesOf (input.size(), rates.source, rates.target, 20000);
        ASSERT_GT (pieces.size(), 2u);
        EXPECT_EQ (pieces.front().outputStart, 0u);
        EXPECT_EQ (pieces.back().outputEnd, whole.size());
        std::vector<float> output (whole.size(), 7.0f);
        for (size_t i = 0; i < pieces.size(); ++i)
        {
            if (i > 0)
            {
                EXPECT_EQ (pieces[i].outputStart, pieces[i - 1].outputEnd);
            }
            ASSERT_TRUE (Resampling::bandLimitedPiece (input.data(), rates.source, rates.target, pieces[i], output.data()));
        }
        float largest = 0.0f;
        for (size_t i = 0; i < whole.size(); ++i)
            largest = std::max (largest, std::abs (output[i] - whole[i]));
        EXPECT_LT (largest, 1.0e-5f);
    }

    // Rates that are not whole numbers have no common grid, and rates whose common grid is
    // coarser than half the input have no room on it: one piece.
    EXPECT_EQ (Resampling::piecesOf (input.size(), 44100.5, 48000, 20000).size(), 1u);
    EXPECT_EQ (Resampling::piecesOf (input.size(), 96001, 48000, 20000).size(), 1u);
}
