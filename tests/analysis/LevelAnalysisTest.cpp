/*
 * Measures synthetic signals whose levels can be worked out by hand, and compares loudness, peak,
 * RMS, offset, headroom and the loudness curve with those figures. Silence, empty ranges, a zero
 * rate and buffers without channels must give fixed neutral values, mostly -100 dB, instead of NaN
 * or infinity. The later tests put NaN and infinities into known signals: the finite samples must
 * still measure as before, and the others be counted. For loudness the damaged signal is compared
 * with a twin that has zeros in the same places.
 */
#include "analysis/Analysis.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using Range = juce::Range<juce::int64>;

TEST (Loudness, SineAtMinus20DbfsReadsAboutMinus20Lufs)
{
    constexpr double rate = 48000.0;
    const auto tone = testsignals::sine (2, (int) rate * 4, rate, 1000.0, 0.1f);
    const auto stats = Analysis::loudness (tone, Range (0, tone.getNumSamples()), rate);
    // A 1 kHz sine of peak 0.1 in both channels: -20 dBFS peak, about -20 LUFS (K-weighting is
    // near +0.7 dB at 1 kHz, two channels add 3 dB, the sine's RMS takes 3 dB away).
    EXPECT_NEAR (stats.integratedLufs, -20.0f, 0.5f);
    // At 48 samples a cycle some sample lies within 0.02 dB of the crest, whatever the phase, so
    // the true peak can be held closer than the loudness.
    EXPECT_NEAR (stats.truePeakDbtp, -20.0f, 0.2f);
    // A steady tone has no loud and quiet parts, so the range between them is near zero.
    EXPECT_NEAR (stats.loudnessRangeLu, 0.0f, 0.5f);
}

// Measures the same steady noise from its start and from 12345 samples, about 0.28 s, later. The
// shift moves the start of every measuring window, yet the integrated figure may change by no more
// than 0.1.
TEST (Loudness, ChunkedFeedMatchesAcrossOffsets)
{
    constexpr double rate = 44100.0;
    const auto noise = testsignals::noise (2, (int) rate * 10, 0.3f, 3);
    const auto whole = Analysis::loudness (noise, Range (0, noise.getNumSamples()), rate);
    const auto later = Analysis::loudness (noise, Range (12345, noise.getNumSamples()), rate);
    EXPECT_NEAR (whole.integratedLufs, later.integratedLufs, 0.1f);
    // Two neutral results of -100 would agree as well; this shows that the noise was really
    // measured.
    EXPECT_GT (whole.integratedLufs, -20.0f);
}

TEST (Loudness, NeutralValuesForSilenceAndBadInput)
{
    const auto silent = testsignals::constant (2, 48000, 0.0f);
    const auto tone = testsignals::sine (2, 48000, 48000.0, 440.0, 0.5f);
    // In turn: silence, a rate of zero, an empty range and no channels. The tone is loud, so in
    // its two cases the neutral values come from the bad argument and not from the signal.
    const std::vector<Analysis::LoudnessStats> results {
        Analysis::loudness (silent, Range (0, 48000), 48000.0),
        Analysis::loudness (tone, Range (0, 48000), 0.0),
        Analysis::loudness (tone, Range (100, 100), 48000.0),
        Analysis::loudness (juce::AudioBuffer<float> (0, 10), Range (0, 10), 48000.0),
    };
    for (const auto& stats : results)
    {
        EXPECT_EQ (stats.integratedLufs, -100.0f);
        EXPECT_EQ (stats.loudnessRangeLu, 0.0f);
        EXPECT_EQ (stats.truePeakDbtp, -100.0f);
    }
    // The curve has no points at all for silence or for a zero rate, so a caller must expect an
    // empty list rather than points at -100.
    EXPECT_TRUE (Analysis::loudnessCurve (silent, Range (0, 48000), 48000.0, 0.1f).empty());
    EXPECT_TRUE (Analysis::loudnessCurve (tone, Range (0, 48000), 0.0, 0.1f).empty());
}

TEST (SelectionInfo, SilenceEmptyRangeAndZeroRate)
{
    const auto silent = testsignals::constant (2, 48000, 0.0f);
    auto info = Analysis::selectionInfo (silent, Range (0, 48000), 48000.0);
    EXPECT_EQ (info.peakDb, -100.0f);
    EXPECT_EQ (info.rmsDb, -100.0f);
    // Peak and RMS both stand at the -100 floor, so their difference is zero.
    EXPECT_EQ (info.crestFactorDb, 0.0f);
    EXPECT_EQ (info.dcOffset, 0.0f);
    EXPECT_EQ (info.durationS, 1.0);
    EXPECT_EQ (info.numChannels, 2);

    // 100 Hz at 48 kHz is 480 samples a cycle, so 4800 samples hold ten whole cycles and the RMS
    // is the sine's own 1/sqrt(2), or -3.01 dB.
    const auto tone = testsignals::sine (1, 4800, 48000.0, 100.0, 1.0f);
    info = Analysis::selectionInfo (tone, Range (0, 0), 48000.0);
    EXPECT_EQ (info.durationS, 0.0);
    EXPECT_EQ (info.peakDb, -100.0f);

    // Only the duration needs the rate: with a rate of zero it is 0, while the levels are still
    // measured in full.
    info = Analysis::selectionInfo (tone, Range (0, 4800), 0.0);
    EXPECT_EQ (info.durationS, 0.0);
    EXPECT_NEAR (info.peakDb, 0.0f, 1e-4f);
    EXPECT_NEAR (info.rmsDb, -3.01f, 0.01f);
    EXPECT_NEAR (info.crestFactorDb, 3.01f, 0.01f);
}

// The largest mean is chosen by size without its sign and reported as positive: means of 0.01 and
// -0.02 give 0.02, where a plain maximum would give 0.01 and an average -0.005.
TEST (SelectionInfo, DcOffsetIsLargestChannelMean)
{
    juce::AudioBuffer<float> buffer (2, 100);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 0.01f, 100);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (1), -0.02f, 100);
    EXPECT_NEAR (Analysis::selectionInfo (buffer, Range (0, 100), 48000.0).dcOffset, 0.02f, 1e-7f);
}

TEST (Dynamics, SquareSilentChannelAndEmptyRange)
{
    auto square = testsignals::constant (2, 100, 1.0f);
    // Odd samples become -1 while even ones stay at 1. Each sample then has magnitude 1, so peak
    // and RMS are both exactly 0 dB and the crest factor is 0.
    for (int i = 1; i < 100; i += 2)
        for (int c = 0; c < 2; ++c)
            square.setSample (c, i, -1.0f);
    auto stats = Analysis::dynamics (square, Range (0, 100));
    EXPECT_EQ (stats.peakDb, 0.0f);
    EXPECT_EQ (stats.rmsDb, 0.0f);
    EXPECT_EQ (stats.crestFactorDb, 0.0f);
    EXPECT_EQ (stats.headroomDb, 0.0f);

    auto halfSilent = square;
    halfSilent.clear (1, 0, 100);
    // The power is averaged over both channels before it is turned into dB: (1 + 0) / 2 = 0.5,
    // which is -3.01 dB.
    EXPECT_NEAR (Analysis::dynamics (halfSilent, Range (0, 100)).rmsDb, -3.0103f, 1e-3f);

    // An empty range has a headroom of 0 although its peak reads -100; measured silence, below,
    // has the full 100. A caller can tell the two apart by this.
    stats = Analysis::dynamics (square, Range (5, 5));
    EXPECT_EQ (stats.peakDb, -100.0f);
    EXPECT_EQ (stats.rmsDb, -100.0f);
    EXPECT_EQ (stats.headroomDb, 0.0f);

    stats = Analysis::dynamics (testsignals::constant (2, 100, 0.0f), Range (0, 100));
    EXPECT_EQ (stats.headroomDb, 100.0f);
}

TEST (LoudnessCurve, PointsAtIntervalsAndIntervalClamp)
{
    constexpr double rate = 48000.0;
    const auto tone = testsignals::sine (2, (int) rate * 2, rate, 1000.0, 0.5f);
    const auto points = Analysis::loudnessCurve (tone, Range (0, tone.getNumSamples()), rate, 0.5f);
    // Two seconds at 0.5 s give points at 0, 0.5, 1 and 1.5 s; none is placed at the end itself.
    ASSERT_EQ (points.size(), 4u);
    for (size_t i = 0; i < points.size(); ++i)
        EXPECT_FLOAT_EQ (points[i].timeS, 0.5f * (float) i);
    // A peak of 0.5 is -6.02 dBFS, and a 1 kHz sine in two channels reads about its peak level in
    // LUFS. The last point is used because the most tone has gone before it.
    EXPECT_NEAR (points.back().lufs, -6.0f, 0.5f);

    // An interval of 0.01 s is raised to 0.05 s, so one second gives 20 points and not 100.
    EXPECT_EQ (Analysis::loudnessCurve (tone, Range (0, 48000), rate, 0.01f).size(), 20u); // 0.05 s
    // An interval longer than the tone still leaves the first point.
    EXPECT_EQ (Analysis::loudnessCurve (tone, Range (0, tone.getNumSamples()), rate, 20.0f).size(), 1u);
}

namespace
{
// A float file's damage over ordinary audio: NaN, +inf and -inf in turn at every step-th
// sample of every channel.
juce::AudioBuffer<float> damaged (juce::AudioBuffer<float> audio, int step)
{
    const auto bad = testsignals::nonFinite (audio.getNumChannels(), audio.getNumSamples());
    // Starting at step / 2 makes i / step count 0, 1, 2 and so on, which takes the kinds of damage
    // in order whatever the step is.
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = step / 2; i < audio.getNumSamples(); i += step)
            audio.setSample (c, i, bad.getSample (c, i / step));
    return audio;
}
} // namespace

TEST (NonFiniteSamples, LevelsMeasureTheFiniteSamplesAndCountTheOthers)
{
    constexpr double rate = 48000.0;
    // Constant channels keep the peak, RMS and mean of the finite samples exact.
    auto flat = damaged (testsignals::channelsOf ({ 0.5f, -0.25f }, 4800), 100);
    const auto info = Analysis::selectionInfo (flat, Range (0, 4800), rate);
    // 48 damaged samples in each of two channels: 50, 150 and so on up to 4750.
    EXPECT_EQ (info.nonFiniteSamples, 96);
    EXPECT_NEAR (info.peakDb, -6.0206f, 1e-3f);
    // The mean square is taken over finite samples only: (0.25 + 0.0625) / 2 = 0.15625, about
    // -8.06 dB. Counting the damaged ones as zeros would lower it.
    EXPECT_NEAR (info.rmsDb, 20.0f * std::log10 (std::sqrt ((0.25f + 0.0625f) / 2.0f)), 1e-3f);
    EXPECT_NEAR (info.dcOffset, 0.5f, 1e-6f);
    const auto stats = Analysis::dynamics (flat, Range (0, 4800));
    EXPECT_EQ (stats.nonFiniteSamples, 96);
    EXPECT_NEAR (stats.headroomDb, 6.0206f, 1e-3f);

    // The loudness hears silence where the damage is: one NaN used to leave every filter NaN,
    // and an infinity made the true peak infinite.
    const auto tone = damaged (testsignals::sine (2, (int) rate * 4, rate, 1000.0, 0.1f), 4001);
    // The twin has a zero wherever the tone is not finite, so the exact comparisons below hold
    // only if the loudness reads such samples as zero.
    auto silenced = tone;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < tone.getNumSamples(); ++i)
            if (! std::isfinite (tone.getSample (c, i)))
                silenced.setSample (c, i, 0.0f);
    const auto loudness = Analysis::loudness (tone, Range (0, tone.getNumSamples()), rate);
    const auto heard = Analysis::loudness (silenced, Range (0, tone.getNumSamples()), rate);
    EXPECT_EQ (loudness.nonFiniteSamples, 96);
    EXPECT_EQ (heard.nonFiniteSamples, 0);
    EXPECT_NEAR (loudness.integratedLufs, -20.0f, 0.5f);
    EXPECT_EQ (loudness.integratedLufs, heard.integratedLufs);
    EXPECT_EQ (loudness.loudnessRangeLu, heard.loudnessRangeLu);
    EXPECT_EQ (loudness.truePeakDbtp, heard.truePeakDbtp);
    // Zeros cut into a sine can make the curve between samples overshoot, so the bound leaves 3 dB
    // above the tone's -20. Damage read as full scale would land far beyond it.
    EXPECT_LT (loudness.truePeakDbtp, -17.0f);
    const auto curve = Analysis::loudnessCurve (tone, Range (0, tone.getNumSamples()), rate, 0.5f);
    ASSERT_FALSE (curve.empty());
    EXPECT_NEAR (curve.back().lufs, -20.0f, 1.0f);
}

TEST (NonFiniteSamples, AFileOfNothingButNonFiniteSamplesReadsAsSilence)
{
    // 100 frames, as a damaged float file opened from disk holds them.
    const auto bad = testsignals::nonFinite (2, 100);
    const Range all (0, 100);
    const auto info = Analysis::selectionInfo (bad, all, 48000.0);
    EXPECT_EQ (info.nonFiniteSamples, 200);
    EXPECT_EQ (info.peakDb, -100.0f);
    EXPECT_EQ (info.rmsDb, -100.0f);
    EXPECT_EQ (info.crestFactorDb, 0.0f);
    EXPECT_EQ (info.dcOffset, 0.0f);
    const auto stats = Analysis::dynamics (bad, all);
    EXPECT_EQ (stats.nonFiniteSamples, 200);
    EXPECT_EQ (stats.headroomDb, 100.0f);
    const auto loudness = Analysis::loudness (bad, all, 48000.0);
    EXPECT_EQ (loudness.nonFiniteSamples, 200);
    EXPECT_EQ (loudness.integratedLufs, -100.0f);
    EXPECT_EQ (loudness.loudnessRangeLu, 0.0f);
    EXPECT_EQ (loudness.truePeakDbtp, -100.0f);
    // No frame to measure: the field and the floor keep the values of silence.
    const auto field = Analysis::analyzeStereo (bad, all, 48000.0);
    EXPECT_EQ (field.nonFiniteSamples, 200);
    EXPECT_EQ (field.width, 0.0f);
    EXPECT_EQ (field.correlation, 1.0f);
    EXPECT_EQ (field.midEnergyDb, -100.0f);
    EXPECT_EQ (field.monoCompatibility, 1.0f);
    // At 8 kHz a noise floor block is 256 samples with a hop of 128, so 800 samples have room for
    // five blocks. The count of zero therefore comes from the damage and not from too short a
    // range.
    const auto floor = Analysis::noiseFloor (testsignals::nonFinite (2, 800), Range (0, 800), 8000.0);
    EXPECT_EQ (floor.nonFiniteSamples, 1600);
    EXPECT_EQ (floor.windows, 0);
    EXPECT_EQ (floor.noiseFloorDb, -100.0f);
}

// The stereo field and the noise floor measure frames: one that holds a NaN or an infinity in
// any channel is left out, and its non-finite samples are counted.
TEST (NonFiniteSamples, FrameMeasurementsLeaveOutTheFramesThatHoldThem)
{
    constexpr double rate = 48000.0;
    constexpr int length = 48000;
    constexpr auto inf = std::numeric_limits<float>::infinity();
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    // Related channels, the right one quieter and wider, fading in: a field of some width and
    // blocks of differing levels.
    auto clean = testsignals::noise (2, length, 0.3f, 5);
    // The order matters: the right channel takes in the left after it has been mixed. From noise L
    // and R the left becomes L + 0.5R and the right 0.8L + 1.4R.
    clean.addFrom (0, 0, clean, 1, 0, length, 0.5f);
    clean.addFrom (1, 0, clean, 0, 0, length, 0.8f);
    // The gain rises twentyfold, 26 dB, over the second, which sets the quiet blocks well apart
    // from the median.
    clean.applyGainRamp (0, length, 0.05f, 1.0f);
    const Range all (0, length);
    const auto cleanField = Analysis::analyzeStereo (clean, all, rate);
    const auto cleanFloor = Analysis::noiseFloor (clean, all, rate);
    // These two guard the test itself: with no width, or with all blocks at one level, the
    // comparisons below would pass without showing much.
    ASSERT_GT (cleanField.width, 10.0f);
    ASSERT_GT (cleanFloor.medianLevelDb, cleanFloor.noiseFloorDb + 3.0f);

    struct Case
    {
        const char* what;
        int channel; // -1: both at the same frames
        int first, step, count;
        float value; // 0: NaN, +inf and -inf in turn
    };
    // Each pattern ends inside the 48000 frames; the first reaches 100 + 47 * 997 = 46959. Apart
    // from the last, the damage is spread over the whole fade, so no level is favoured.
    const Case cases[] = {
        { "NaN on the left", 0, 100, 997, 48, nan },
        { "+inf on the right", 1, 200, 991, 48, inf },
        { "-inf in both", -1, 300, 983, 48, -inf },
        { "all three in turn in both", -1, 50, 499, 96, 0.0f },
        { "a run shorter than a block", 1, 30000, 1, 500, nan },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto audio = clean;
        const float inTurn[] = { nan, inf, -inf };
        for (int k = 0; k < c.count; ++k)
            for (int channel = 0; channel < 2; ++channel)
                if (c.channel < 0 || c.channel == channel)
                    audio.setSample (channel, c.first + k * c.step, c.value == 0.0f ? inTurn[k % 3] : c.value);
        // Damage in both channels at one frame counts as two samples though only one frame is
        // lost: 96 steps give 192.
        const juce::int64 expectedCount = c.count * (c.channel < 0 ? 2 : 1);

        const auto field = Analysis::analyzeStereo (audio, all, rate);
        EXPECT_EQ (field.nonFiniteSamples, expectedCount);
        // At most 500 of 48000 frames, about 1 %, are left out, so the figures may move only a
        // little from the clean ones.
        EXPECT_NEAR (field.width, cleanField.width, 0.1f);
        EXPECT_NEAR (field.correlation, cleanField.correlation, 1e-3f);
        EXPECT_NEAR (field.midEnergyDb, cleanField.midEnergyDb, 0.02f);
        EXPECT_NEAR (field.sideEnergyDb, cleanField.sideEnergyDb, 0.02f);
        EXPECT_NEAR (field.monoCompatibility, cleanField.monoCompatibility, 1e-3f);

        const auto floor = Analysis::noiseFloor (audio, all, rate);
        EXPECT_EQ (floor.nonFiniteSamples, expectedCount);
        // No window is lost: a block that still has finite frames is measured from those, even
        // where the run of 500 falls.
        EXPECT_EQ (floor.windows, cleanFloor.windows);
        EXPECT_NEAR (floor.noiseFloorDb, cleanFloor.noiseFloorDb, 0.05f);
        EXPECT_NEAR (floor.medianLevelDb, cleanFloor.medianLevelDb, 0.05f);

        // One channel alone: its level, as the mid energy.
        juce::AudioBuffer<float> left (1, length), cleanLeft (1, length);
        left.copyFrom (0, 0, audio, 0, 0, length);
        cleanLeft.copyFrom (0, 0, clean, 0, 0, length);
        const auto mono = Analysis::analyzeStereo (left, all, rate);
        // Damage on the right alone isn't in this copy of the left channel, so the count there is
        // 0.
        EXPECT_EQ (mono.nonFiniteSamples, c.channel == 1 ? 0 : c.count);
        EXPECT_NEAR (mono.midEnergyDb, Analysis::analyzeStereo (cleanLeft, all, rate).midEnergyDb, 0.02f);
    }
}
