/*
 * Checks how audio becomes a spectrogram image, from the colour map and frequency axis up to whole
 * renders. The small mapping functions are first pinned to fixed numbers, and the render tests
 * then build on them: they draw synthetic signals, read pixels back and turn a row into hertz with
 * imageFracToHz. Two colours serve as landmarks throughout, (0, 0, 4) for the bottom of the level
 * scale and (252, 253, 191) for its top. Renders that have nothing to measure, are told to stop or
 * meet damaged samples each have a distinct expected result.
 */
#include "analysis/Spectrogram.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using Range = juce::Range<juce::int64>;
using spectrogram::FreqScale;

namespace
{
// An image without pixels would pass as well, so the size needs a check of its own beside this
// one.
bool fullyTransparent (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return false;
    return true;
}

juce::Colour rgb (int r, int g, int b) { return juce::Colour ((juce::uint8) r, (juce::uint8) g, (juce::uint8) b); }
}

TEST (Spectrogram, ColourMapFixedPoints)
{
    // Between its stops the map interpolates: 0.625 is half way from 0.5 to 0.75, so red is (127 +
    // 229) / 2 = 178, blue (108 + 48) / 2 = 78, and green's 61.5 ends up as 61. Values outside 0
    // to 1 take the nearer end, and NaN takes the top colour.
    const std::pair<float, juce::Colour> cases[] = {
        { 0.0f, rgb (0, 0, 4) },
        { 0.25f, rgb (40, 11, 84) },
        { 0.5f, rgb (127, 31, 108) },
        { 0.625f, rgb (178, 61, 78) },
        { 0.75f, rgb (229, 92, 48) },
        { 1.0f, rgb (252, 253, 191) },
        { std::numeric_limits<float>::quiet_NaN(), rgb (252, 253, 191) },
        { -3.0f, rgb (0, 0, 4) },
        { 7.0f, rgb (252, 253, 191) },
    };
    for (const auto& [value, colour] : cases)
        EXPECT_EQ (spectrogram::magma (value).getARGB(), colour.getARGB()) << value;
}

TEST (Spectrogram, AxisMapping)
{
    // Half way along a log axis is the geometric mean of its ends: 20 · (20000 / 20)^0.5 = 632.46
    // Hz.
    EXPECT_NEAR (spectrogram::fracToHz (0.5f, FreqScale::Log, 20.0f, 20000.0f), 632.46f, 0.01f);
    EXPECT_NEAR (spectrogram::hzToFrac (632.456f, FreqScale::Log, 20.0f, 20000.0f), 0.5f, 1e-5f);
    // The linear scale starts at 0 Hz even when a bottom of 20 is passed: half of 20000 is 10000,
    // where counting from 20 would give 10010.
    EXPECT_FLOAT_EQ (spectrogram::fracToHz (0.5f, FreqScale::Linear, 20.0f, 20000.0f), 10000.0f);
    EXPECT_NEAR (spectrogram::fracToHz (1.0f, FreqScale::Mel, 0.0f, 8000.0f), 8000.0f, 0.05f);
    EXPECT_NEAR (spectrogram::hzToFrac (spectrogram::fracToHz (0.3f, FreqScale::Mel, 0.0f, 8000.0f), FreqScale::Mel, 0.0f, 8000.0f), 0.3f, 1e-5f);
    // Both directions clamp to the axis: 30000 Hz reads as fraction 1, -5 Hz as 0, and a fraction
    // of 2 as the top frequency.
    EXPECT_EQ (spectrogram::hzToFrac (30000.0f, FreqScale::Linear, 0.0f, 20000.0f), 1.0f);
    EXPECT_EQ (spectrogram::hzToFrac (-5.0f, FreqScale::Linear, 0.0f, 20000.0f), 0.0f);
    EXPECT_FLOAT_EQ (spectrogram::fracToHz (2.0f, FreqScale::Linear, 0.0f, 100.0f), 100.0f);

    // The axis a rendered image uses at 48 kHz: bin width 23.4375 Hz.
    const spectrogram::Options log { 800, 256, FreqScale::Log, 0.0f };
    // A top of 0 in the options stands for half the rate, here 24000 Hz. The log axis cannot start
    // at 0, so it starts at one bin or 20 Hz, whichever is higher: at 8 kHz a bin is only 8000 /
    // 2048 = 3.9 Hz, so 20 wins.
    EXPECT_FLOAT_EQ (spectrogram::imageFracToHz (0.0f, 48000.0, log), 23.4375f);
    EXPECT_FLOAT_EQ (spectrogram::imageFracToHz (1.0f, 48000.0, log), 24000.0f);
    EXPECT_FLOAT_EQ (spectrogram::imageFracToHz (0.0f, 8000.0, log), 20.0f);
    EXPECT_NEAR (spectrogram::imageHzToFrac (spectrogram::imageFracToHz (0.42f, 48000.0, log), 48000.0, log), 0.42f, 1e-5f);
    const spectrogram::Options linear { 800, 256, FreqScale::Linear, 8000.0f };
    EXPECT_EQ (spectrogram::imageFracToHz (0.0f, 48000.0, linear), 0.0f);
    EXPECT_FLOAT_EQ (spectrogram::imageFracToHz (1.0f, 48000.0, linear), 8000.0f);
    // A top beyond half the rate is cut back to it, so 96000 behaves as 24000.
    const spectrogram::Options tooHigh { 800, 256, FreqScale::Mel, 96000.0f };
    EXPECT_NEAR (spectrogram::imageFracToHz (1.0f, 48000.0, tooHigh), 24000.0f, 0.5f);
    // A top below the log axis's bottom collapses the axis onto its bottom.
    const spectrogram::Options belowBottom { 800, 256, FreqScale::Log, 10.0f };
    EXPECT_NEAR (spectrogram::imageFracToHz (1.0f, 48000.0, belowBottom), 23.4375f, 0.01f);
}

TEST (Spectrogram, ScaleNames)
{
    // Case is ignored but spaces are not trimmed, so " mel" is an unknown name and falls back to
    // Log.
    EXPECT_EQ (spectrogram::scaleFromString ("MEL"), FreqScale::Mel);
    EXPECT_EQ (spectrogram::scaleFromString (" mel"), FreqScale::Log);
    EXPECT_EQ (spectrogram::scaleFromString ("Linear"), FreqScale::Linear);
    EXPECT_EQ (spectrogram::scaleFromString (""), FreqScale::Log);
    EXPECT_EQ (spectrogram::scaleToString (FreqScale::Mel), "mel");
    EXPECT_EQ (spectrogram::scaleToString (FreqScale::Linear), "linear");
    EXPECT_EQ (spectrogram::scaleToString (FreqScale::Log), "log");
}

TEST (Spectrogram, NothingToDrawGivesATransparentImage)
{
    const auto tone = testsignals::sine (2, 48000, 48000.0, 1000.0, 0.5f);
    const spectrogram::Options options { 320, 120, FreqScale::Log, 0.0f };
    // The first range is one sample short of a 2048-sample frame, the second is long enough but
    // has no usable rate. Both must still give an image of the requested size and format.
    for (const auto& [range, rate] : { std::pair { Range (0, 2047), 48000.0 }, std::pair { Range (0, 48000), 0.0 } })
    {
        const auto image = spectrogram::render (tone, range, rate, options);
        EXPECT_EQ (image.getWidth(), 320);
        EXPECT_EQ (image.getHeight(), 120);
        EXPECT_TRUE (image.getFormat() == juce::Image::ARGB);
        EXPECT_TRUE (fullyTransparent (image));
    }
    // A width or height of 0 is raised to 1, so even this call returns a real image.
    const auto tiny = spectrogram::render (tone, Range (0, 100), 48000.0, { 0, 0, FreqScale::Log, 0.0f });
    EXPECT_EQ (tiny.getWidth(), 1);
    EXPECT_EQ (tiny.getHeight(), 1);
}

TEST (Spectrogram, SilenceIsUniformlyDark)
{
    // Silence long enough to measure is drawn, unlike a range that is too short: its pixels are
    // the opaque bottom colour, not transparent.
    const auto silent = testsignals::constant (1, 48000, 0.0f);
    const auto image = spectrogram::render (silent, Range (0, 48000), 48000.0, { 40, 30, FreqScale::Log, 0.0f });
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ (image.getPixelAt (x, y).getARGB(), rgb (0, 0, 4).getARGB()) << x << " " << y;
}

TEST (Spectrogram, ToneIsBrightestOnTheRowTheAxisPutsIt)
{
    constexpr double rate = 48000.0;
    for (const auto scale : { FreqScale::Log, FreqScale::Mel, FreqScale::Linear })
    {
        SCOPED_TRACE (spectrogram::scaleToString (scale).toStdString());
        // A quiet noise bed under a 3 kHz tone that starts half way through.
        auto audio = testsignals::noise (2, (int) rate * 4, 0.001f, 9);
        const auto tone = testsignals::sine (2, (int) rate * 2, rate, 3000.0, 0.5f);
        for (int c = 0; c < 2; ++c)
            audio.addFrom (c, (int) rate * 2, tone, c, 0, tone.getNumSamples());
        const spectrogram::Options options { 200, 300, scale, 12000.0f };
        const auto image = spectrogram::render (audio, Range (0, audio.getNumSamples()), rate, options);
        ASSERT_EQ (image.getWidth(), 200);
        ASSERT_EQ (image.getHeight(), 300);

        // Column 150 of 200 lies 3 s into the 4 s of audio, well inside the tone. Column 20, used
        // below, lies at 0.4 s, long before the onset at 2 s.
        const int column = 150;
        int brightestRow = 0;
        // The strict comparison keeps the topmost row when several are equally bright.
        for (int y = 0; y < 300; ++y)
            if (image.getPixelAt (column, y).getBrightness() > image.getPixelAt (column, brightestRow).getBrightness())
                brightestRow = y;
        EXPECT_EQ (image.getPixelAt (column, brightestRow).getARGB(), rgb (252, 253, 191).getARGB());
        // Row 0 is the top of the axis, so the fraction is flipped; 300 rows span 299 steps, which
        // puts row 299 at fraction 0.
        const float rowHz = spectrogram::imageFracToHz (1.0f - (float) brightestRow / 299.0f, rate, options);
        // 3 kHz is bin 128; its window's main lobe lights bins 127 and 129 nearly as much.
        EXPECT_LE (std::abs (std::lround (rowHz / 23.4375f) - 128), 1) << rowHz;
        // Before the tone the same row is dark, and every pixel is opaque.
        EXPECT_LT (image.getPixelAt (20, brightestRow).getBrightness(), 0.5f);
        EXPECT_EQ (image.getPixelAt (20, brightestRow).getAlpha(), 255);
    }
}

TEST (Spectrogram, StopsBetweenFramesWhenAsked)
{
    const auto audio = testsignals::noise (2, 48000 * 4, 0.5f, 5);
    const spectrogram::Options options { 300, 200, FreqScale::Log, 0.0f };
    for (const int answersBeforeStop : { 0, 5, 200 })
    {
        // The callback returns true to stop. With 5 it answers false five times and true on the
        // sixth call, so a count of exactly 6 also proves that nothing asks again after a stop.
        int asked = 0;
        const auto image = spectrogram::render (audio, Range (0, audio.getNumSamples()), 48000.0, options, [&]
                                                { return asked++ >= answersBeforeStop; });
        EXPECT_TRUE (image.isNull()) << answersBeforeStop;
        EXPECT_EQ (asked, answersBeforeStop + 1);
    }
    int asked = 0;
    // This callback only counts, since a number that grows from 1 is not below 0; the render must
    // therefore run to its end.
    const auto whole = spectrogram::render (audio, Range (0, audio.getNumSamples()), 48000.0, options, [&]
                                            { return ++asked < 0; });
    EXPECT_EQ (whole.getWidth(), 300);
    EXPECT_GT (asked, 300); // once a frame, and again while painting
}

TEST (Spectrogram, FramesWithNonFiniteSamplesAreDrawnAtFullLevel)
{
    constexpr double rate = 48000.0;
    // Quiet noise with a float file's damage in its second second only.
    auto audio = testsignals::noise (1, (int) rate * 3, 0.01f, 4);
    const auto bad = testsignals::nonFinite (1, 100);
    // The damage starts at sample 72000, 1.5 s into 3 s, which is column 30 of 60.
    audio.copyFrom (0, (int) rate + 24000, bad, 0, 0, 100);
    const auto image = spectrogram::render (audio, Range (0, audio.getNumSamples()), rate, { 60, 40, FreqScale::Log, 0.0f });
    ASSERT_EQ (image.getWidth(), 60);
    const auto lightest = rgb (252, 253, 191).getARGB();
    // Counts top-coloured pixels in two undamaged columns, out of 80. If the damaged frames set
    // the level scale for the whole image, the quiet noise could not be told from them.
    int lightAround = 0;
    for (int y = 0; y < 40; ++y)
    {
        ASSERT_EQ (image.getPixelAt (30, y).getARGB(), lightest) << y;
        lightAround += (image.getPixelAt (5, y).getARGB() == lightest) + (image.getPixelAt (55, y).getARGB() == lightest);
    }
    // The finite frames keep a contrast of their own.
    EXPECT_LT (lightAround, 8);
}
