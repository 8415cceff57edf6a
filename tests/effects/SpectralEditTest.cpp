/*
 * Checks SpectralEdit, which scales the time-frequency bins that a mask of regions covers, or with
 * Isolate those it does not cover. The helpers build masks, measure the results and provide a
 * reference that transforms the whole range at once. The tests compare the effect with that
 * reference bit for bit, then measure each kind of edit on noise or a sine. The last ones cover
 * inputs that must change nothing, the conversion of document times into a sample range with a
 * shifted mask, and the parsing and limits of the parameters.
 */
#include "effects/SpectralEdit.h"
#include "analysis/Stft.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>

using Range = juce::Range<juce::int64>;
using Mode = SpectralEdit::Mode;

namespace
{
constexpr double rate = 48000.0;

SpectralRegion box (double startS, double endS, double lowHz, double highHz)
{
    SpectralRegion region;
    region.startS = startS;
    region.endS = endS;
    region.lowHz = lowHz;
    region.highHz = highHz;
    return region;
}

SpectralMask maskOf (std::vector<SpectralRegion> regions)
{
    SpectralMask mask;
    mask.regions = std::move (regions);
    return mask;
}

// Sums squares over the half-open range from..to. Since this is power, ratios of two results are
// turned into decibels with 10 log10, not 20.
double energy (const juce::AudioBuffer<float>& buffer, int channel, juce::int64 from, juce::int64 to)
{
    double sum = 0.0;
    for (auto i = from; i < to; ++i)
        sum += std::pow ((double) buffer.getSample (channel, (int) i), 2.0);
    return sum;
}

float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, juce::int64 from,
                         juce::int64 to)
{
    float largest = 0.0f;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (auto i = from; i < to; ++i)
            largest = std::max (largest, std::abs (a.getSample (c, (int) i) - b.getSample (c, (int) i)));
    return largest;
}

// The edit as a whole-signal transform: every frame of a padded copy of the range at once,
// shaped, then resynthesised. What the effect computes frame by frame must equal this.
void applyWholeSignal (const SpectralEdit& edit, juce::AudioBuffer<float>& buffer, Range range, double sampleRate)
{
    const Stft stft (2048, 1024, Stft::vorbisWindow (2048), 1.0f, 1.0f);
    // The gain is limited before it becomes a linear factor, as the effect limits it: -30 dB gives
    // about 0.0316.
    const auto gain = (float) std::pow (10.0, juce::jlimit (-96.0f, 24.0f, edit.gainDb) / 20.0);
    const auto span = edit.mask.timeSpanS();
    const int length = (int) range.getLength();
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        // One frame length of zeros on each side lets frames hang over both ends of the range
        // without picking up the audio outside it. A range of 23767 samples gives 27863 samples of
        // work.
        std::vector<float> work ((size_t) length + 4096, 0.0f);
        std::copy (buffer.getReadPointer (c, (int) range.getStart()), buffer.getReadPointer (c, (int) range.getStart()) + length,
                   work.begin() + 2048);
        auto frames = stft.forward (work.data(), (int) work.size());
        for (size_t j = 0; j < frames.size(); ++j)
        {
            // Frame j starts at work sample 1024 * j, and its centre lies 1024 samples later.
            // Taking off the 2048 samples of padding gives the centre relative to the range start:
            // frame 0 is at -1024, frame 1 at 0.
            const double t = (1024.0 * (double) j - 1024.0) / sampleRate;
            // Isolate scales whatever the mask does not cover, so frames outside the span need
            // shaping too. The other modes leave those frames alone.
            if (edit.mode != Mode::Isolate && (t < span.getStart() || t > span.getEnd()))
                continue;
            // A real transform of 2048 samples has 1025 distinct bins, from 0 Hz up to and
            // including half the sample rate. At 48 kHz they are 23.4375 Hz apart.
            for (int k = 0; k <= 1024; ++k)
            {
                const float m = SpectralEdit::binFactor (edit.mode, edit.mask.coverage (t, k * sampleRate / 2048.0), gain);
                if (m != 1.0f)
                    frames[j][(size_t) k] *= m;
            }
        }
        std::vector<float> out (work.size(), 0.0f);
        stft.inverse (frames, out.data(), (int) out.size());
        // Only the range itself is copied back, so samples outside it keep their exact values.
        std::copy (out.begin() + 2048, out.begin() + 2048 + length, buffer.getWritePointer (c, (int) range.getStart()));
    }
}
}

TEST (SpectralEdit, FrameByFrameEqualsTheWholeSignalTransform)
{
    auto feathered = box (0.05, 0.3, 300.0, 5000.0);
    feathered.shape = SpectralRegion::Shape::Ellipse;
    feathered.featherHz = 400.0;
    feathered.featherMs = 30.0;
    const auto mask = maskOf ({ feathered, box (0.2, 0.25, 8000.0, 12000.0) });

    const auto input = testsignals::noise (2, 30001, 0.4f, 5);
    for (const auto mode : { Mode::Attenuate, Mode::Mute, Mode::Isolate })
    {
        SpectralEdit edit (mask, mode, -30.0f);
        auto streamed = input;
        auto whole = input;
        // The range holds 23767 samples, which is no multiple of the 1024-sample hop, so the
        // comparison also covers a partly filled last hop.
        edit.apply (streamed, Range (1234, 25001), rate);
        applyWholeSignal (edit, whole, Range (1234, 25001), rate);
        EXPECT_TRUE (testsignals::bitIdentical (streamed, whole)) << SpectralEdit::modeToString (mode);
    }
}

TEST (SpectralEdit, MuteSilencesTheSpanAndLeavesTheRestAlone)
{
    const auto input = testsignals::noise (2, 96000, 0.5f, 3);
    auto buffer = input;
    const Range range (4000, 92000);
    // The box spans all frequencies up to half the sample rate, and the +12 dB must have no effect
    // in Mute mode.
    SpectralEdit edit (maskOf ({ box (0.5, 1.2, 0.0, 24000.0) }), Mode::Mute, 12.0f);
    edit.apply (buffer, range, rate);

    // Frames reach one frame beyond their centre, so the edges of the span blend.
    const auto spanStart = range.getStart() + (juce::int64) (0.5 * rate);
    // Mask times count from the start of the range, not of the buffer: 0.5 s is sample 4000 +
    // 24000 = 28000, and 1.2 s is sample 61600.
    const auto spanEnd = range.getStart() + (juce::int64) (1.2 * rate);
    for (int c = 0; c < 2; ++c)
    {
        const double before = energy (input, c, spanStart + 2048, spanEnd - 2048);
        const double after = energy (buffer, c, spanStart + 2048, spanEnd - 2048);
        EXPECT_LT (10.0 * std::log10 (after / before), -40.0) << "channel " << c;
    }
    // Inside the range even unedited audio goes through the transform and back, so rounding is
    // allowed for. Outside it the samples must be exactly equal.
    EXPECT_LT (largestDifference (buffer, input, range.getStart(), spanStart - 2048), 1e-6f);
    EXPECT_LT (largestDifference (buffer, input, spanEnd + 2048, range.getEnd()), 1e-6f);
    EXPECT_EQ (largestDifference (buffer, input, 0, range.getStart()), 0.0f);
    EXPECT_EQ (largestDifference (buffer, input, range.getEnd(), 96000), 0.0f);
}

TEST (SpectralEdit, IsolateScalesEverythingOutsideTheMask)
{
    const auto input = testsignals::noise (1, 48000, 0.5f, 9);
    auto buffer = input;
    SpectralEdit edit (maskOf ({ box (0.4, 0.6, 0.0, 24000.0) }), Mode::Isolate, -48.0f);
    edit.apply (buffer, Range (0, 48000), rate);

    // -48 dB is a factor of about 0.004. The box covers samples 19200 to 28800, and the loops stay
    // 2048 samples clear of its edges, where overlapping frames mix scaled and unscaled audio.
    const float factor = std::pow (10.0f, -48.0f / 20.0f);
    for (const auto& [from, to] : std::vector<std::pair<int, int>> { { 2048, 19200 - 2048 }, { 28800 + 2048, 48000 - 2048 } })
        for (int i = from; i < to; ++i)
            ASSERT_NEAR (buffer.getSample (0, i), factor * input.getSample (0, i), 1e-6f) << i;
    for (int i = 19200 + 2048; i < 28800 - 2048; ++i)
        ASSERT_NEAR (buffer.getSample (0, i), input.getSample (0, i), 1e-5f) << i;
}

TEST (SpectralEdit, AttenuateWithAPositiveGainRaisesTheMaskedBand)
{
    const auto input = testsignals::sine (1, 48000, rate, 1000.0, 0.1f);
    auto buffer = input;
    SpectralEdit edit (maskOf ({ box (0.0, 1.0, 500.0, 2000.0) }), Mode::Attenuate, 6.0f);
    edit.apply (buffer, Range (0, 48000), rate);
    const double ratioDb = 10.0 * std::log10 (energy (buffer, 0, 4096, 44000) / energy (input, 0, 4096, 44000));
    EXPECT_NEAR (ratioDb, 6.0, 0.1);
}

TEST (SpectralEdit, NothingToDoLeavesTheAudioUntouched)
{
    const auto input = testsignals::noise (1, 8000, 0.5f);
    // This mask would mute audio in a normal call, so in the cases that use it only the empty
    // range or the zero rate can keep the buffer unchanged.
    const auto mask = maskOf ({ box (0.0, 0.1, 0.0, 24000.0) });
    struct Case
    {
        const char* what;
        SpectralMask mask;
        Range range;
        double sampleRate;
    };
    const std::vector<Case> cases {
        { "empty mask", {}, Range (0, 8000), rate },
        { "empty range", mask, Range (100, 100), rate },
        { "no sample rate", mask, Range (0, 8000), 0.0 },
    };
    for (const auto& c : cases)
    {
        auto buffer = input;
        SpectralEdit (c.mask, Mode::Mute, 0.0f).apply (buffer, c.range, c.sampleRate);
        EXPECT_TRUE (testsignals::bitIdentical (buffer, input)) << c.what;
    }
}

TEST (SpectralEdit, PlacementTurnsDocumentTimesIntoARegion)
{
    struct Case
    {
        const char* what;
        double startS, endS;
        juce::int64 length, start, end;
    };
    // Start and end are clamped to 0..length. For "start between samples", 0.50001 s is 24000.48
    // samples: the range starts at 24000, and the placed region keeps the remaining 0.00001 s as
    // its start.
    const std::vector<Case> cases {
        { "inside", 0.5, 0.75, 48000, 24000, 36000 },
        { "past the end", 0.5, 3.0, 48000, 24000, 48000 },
        { "start between samples", 0.50001, 0.6, 48000, 24000, 28800 },
        { "before the start", -1.0, 0.25, 48000, 0, 12000 },
        { "after the end", 2.0, 3.0, 48000, 48000, 48000 },
    };
    for (const auto& c : cases)
    {
        auto region = box (c.startS, c.endS, 100.0, 200.0);
        region.points = { { c.startS, 100.0 }, { c.endS, 200.0 } };
        const auto mask = maskOf ({ region });
        SpectralMask placed;
        juce::int64 start = -1, end = -1;
        SpectralEdit::resolvePlacement (mask, rate, c.length, placed, start, end);
        EXPECT_EQ (start, c.start) << c.what;
        EXPECT_EQ (end, c.end) << c.what;
        // Placed times are relative to the whole sample where the range starts, and the outline
        // points must shift by the same amount. Frequencies stay as they were.
        const double offset = (double) start / rate;
        ASSERT_EQ (placed.regions.size(), 1u);
        EXPECT_DOUBLE_EQ (placed.regions[0].startS, c.startS - offset) << c.what;
        EXPECT_DOUBLE_EQ (placed.regions[0].endS, c.endS - offset) << c.what;
        EXPECT_DOUBLE_EQ (placed.regions[0].points[1].first, c.endS - offset) << c.what;
        EXPECT_EQ (placed.regions[0].lowHz, 100.0) << c.what;
    }

    // A span that ends before it starts, placed in place.
    auto backwards = maskOf ({ box (0.5, 0.25, 0.0, 100.0) });
    juce::int64 start = -1, end = -1;
    // The same mask is both input and output, so the result must not depend on the two being
    // separate objects. The end, at sample 12000, is raised to the start at 24000, which leaves an
    // empty range.
    SpectralEdit::resolvePlacement (backwards, rate, 48000, backwards, start, end);
    EXPECT_EQ (start, 24000);
    EXPECT_EQ (end, 24000);
    EXPECT_DOUBLE_EQ (backwards.regions[0].startS, 0.0);
}

TEST (SpectralEdit, ModeNamesAndParameterLimits)
{
    for (const auto& [text, mode] : std::vector<std::pair<const char*, Mode>> {
             { "boost", Mode::Boost }, { "MuTe", Mode::Mute }, { "Isolate", Mode::Isolate }, { "attenuate", Mode::Attenuate }, { "", Mode::Attenuate }, { "louder", Mode::Attenuate } })
        EXPECT_EQ (SpectralEdit::modeFromString (text), mode) << text;
    for (const auto mode : { Mode::Attenuate, Mode::Boost, Mode::Mute, Mode::Isolate })
        EXPECT_EQ (SpectralEdit::modeFromString (SpectralEdit::modeToString (mode)), mode);

    SpectralEdit edit;
    // Numbers go to the nearest mode, with 2.5 going up to Isolate, and values beyond either end
    // take the last or the first mode.
    for (const auto& [value, mode] : std::vector<std::pair<float, Mode>> {
             { 2.5f, Mode::Isolate }, { 1.49f, Mode::Boost }, { 9.0f, Mode::Isolate }, { -2.0f, Mode::Attenuate } })
    {
        edit.setParameter ("mode", value);
        EXPECT_EQ (edit.mode, mode) << value;
    }
    edit.setParameter ("gain_db", 40.0f);
    EXPECT_EQ (edit.gainDb, 24.0f);
    edit.setParameter ("gain_db", -200.0f);
    EXPECT_EQ (edit.gainDb, -96.0f);
}
