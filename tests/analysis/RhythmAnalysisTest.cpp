/*
 * Checks tempo, beat and onset detection on synthetic click tracks and drum patterns whose timing
 * is known in advance. The tests pass a buffer, a sample range and a rate to the Analysis
 * functions, then compare the BPM or the times in seconds with the spacing they generated. They
 * also pin down the empty results: 0 BPM or no times at all when the input is too short, silent or
 * without a rate, or when a stop callback answers true.
 */
#include "analysis/RhythmAnalysis.h"
#include "analysis/SpectrumAnalysis.h"

#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double rate = 48000.0;

// The range is counted in samples, its end is exclusive, and it covers the full buffer.
juce::Range<juce::int64> whole (const juce::AudioBuffer<float>& audio) { return { 0, audio.getNumSamples() }; }

TEST (Tempo, AClickTrackAt120BpmReadsAbout120)
{
    const auto clicks = testsignals::clickTrack (1, (int) (10 * rate), rate, 120.0, 0.25);
    const auto tempo = Analysis::detectTempo (clicks, whole (clicks), rate);
    EXPECT_NEAR (tempo.bpm, 120.0f, 1.0f);
    EXPECT_GT (tempo.confidence, 0.1f);
    EXPECT_LE (tempo.confidence, 1.0f);
}

TEST (Tempo, DrumPatternsReadAtTheirBeatNotTheirHalfBar)
{
    // The snare on 2 and 4 repeats most exactly every half bar; the eighth-note hats under the
    // beat decide for the faster octave.
    for (const double bpm : { 70.0, 90.0, 120.0, 140.0, 174.0 })
        for (const double sampleRate : { 44100.0, rate })
        {
            // Two beats make half a bar, so locking onto the snare would read 120 BPM as 60, far
            // outside the 2 % allowed here.
            const auto pattern = testsignals::drumPattern (2, (int) (20 * sampleRate), sampleRate, bpm);
            const auto tempo = Analysis::detectTempo (pattern, whole (pattern), sampleRate);
            EXPECT_NEAR (tempo.bpm, bpm, 0.02 * bpm) << bpm << " BPM at " << sampleRate;
        }

    // Clicks alone have nothing under the beat: a slow beat stays slow.
    const auto slowClicks = testsignals::clickTrack (1, (int) (20 * rate), rate, 70.0);
    EXPECT_NEAR (Analysis::detectTempo (slowClicks, whole (slowClicks), rate).bpm, 70.0f, 1.4f);
}

TEST (Tempo, AWorkerStopsBetweenRunsOfFrames)
{
    // 30 s hold more than one run of 4096 frames.
    const auto pattern = testsignals::drumPattern (1, (int) (30 * rate), rate, 120.0);
    // 30 s give (1440000 - 1024) / 256 + 1 = 5622 frames, so two runs. The callback lets the first
    // run pass and stops before the second; a count of exactly 2 shows that it is asked once a run
    // and not again after the stop.
    int asked = 0;
    const auto stopOnSecond = [&asked]
    {
        return ++asked >= 2;
    };
    EXPECT_TRUE (Analysis::spectralTimeline (pattern, whole (pattern), rate, stopOnSecond).points.empty());
    EXPECT_EQ (asked, 2);
    EXPECT_EQ (Analysis::detectTempo (pattern, whole (pattern), rate, []
                                      { return true; })
                   .bpm,
               0.0f);
    EXPECT_TRUE (Analysis::detectBeats (pattern, whole (pattern), rate, 120.0f, []
                                        { return true; })
                     .empty());
    // A callback that never stops must not change the number of points.
    EXPECT_EQ (Analysis::spectralTimeline (pattern, whole (pattern), rate, []
                                           { return false; })
                   .points.size(),
               Analysis::spectralTimeline (pattern, whole (pattern), rate).points.size());
}

TEST (Tempo, TooLittleOrConstantAudioHasNoTempo)
{
    const auto clicks = testsignals::clickTrack (1, (int) (10 * rate), rate, 120.0);
    const auto silence = testsignals::constant (1, (int) (10 * rate), 0.0f);
    struct Case
    {
        const char* what;
        // Held by reference, so the buffers must outlive the table.
        const juce::AudioBuffer<float>& audio;
        juce::Range<juce::int64> range;
        double rate;
    };
    // Frames of 1024 samples, 256 apart, make (96000 - 1024) / 256 + 1 = 372 points of two
    // seconds. Those span 372 * 256 / 48000 = 1.984 s, which is why a range of exactly two seconds
    // is still too short.
    const Case cases[] = {
        { "exactly two seconds (372 points, 1.984 s)", clicks, { 0, (juce::int64) (2 * rate) }, rate },
        { "no rate", clicks, whole (clicks), 0.0 },
        { "an empty range", clicks, { 1000, 1000 }, rate },
        { "silence", silence, whole (silence), rate },
    };
    for (const auto& c : cases)
    {
        const auto tempo = Analysis::detectTempo (c.audio, c.range, c.rate);
        EXPECT_EQ (tempo.bpm, 0.0f) << c.what;
        EXPECT_EQ (tempo.confidence, 0.0f) << c.what;
        EXPECT_TRUE (Analysis::detectBeats (c.audio, c.range, c.rate, 0.0f).empty()) << c.what;
    }
}

TEST (Beats, FollowTheClicksHalfASecondApart)
{
    const auto clicks = testsignals::clickTrack (1, (int) (10 * rate), rate, 120.0, 0.25);
    // With 0 no tempo is handed in, so the beats must find the half-second spacing themselves;
    // with 120 it is given.
    for (const float bpm : { 0.0f, 120.0f })
    {
        const auto beats = Analysis::detectBeats (clicks, whole (clicks), rate, bpm);
        // The track holds 20 clicks, so a few beats may be missing at the ends.
        ASSERT_GE (beats.size(), 15u) << bpm;
        for (size_t i = 1; i < beats.size(); ++i)
            EXPECT_NEAR (beats[i] - beats[i - 1], 0.5, 0.03) << bpm << " beat " << i;
        // Near a click (the flux rises within a frame of 1024 samples after it).
        const double phase = std::fmod (beats.front() - 0.25 + 0.5, 0.5);
        // The added 0.5 keeps the phase positive for a beat just before the first click: 0.24 s
        // gives 0.49 and 0.27 s gives 0.02, both close to a click.
        EXPECT_TRUE (phase < 0.05 || phase > 0.45) << beats.front();
    }
}

TEST (Beats, TimesCountFromTheBufferStartAndNeedRoomForTwoPeriods)
{
    const auto clicks = testsignals::clickTrack (1, (int) (12 * rate), rate, 120.0, 0.25);
    // Times counted from the start of the range would begin below 4 s and fail the check on the
    // first beat.
    const auto beats = Analysis::detectBeats (clicks, { (juce::int64) (4 * rate), (juce::int64) (12 * rate) }, rate, 120.0f);
    ASSERT_FALSE (beats.empty());
    EXPECT_GE (beats.front(), 4.0);
    EXPECT_LE (beats.back(), 12.0);

    // At 30 BPM two periods are 750 points, more than 3 s holds.
    const auto shortClicks = testsignals::clickTrack (1, (int) (3 * rate), rate, 30.0);
    EXPECT_TRUE (Analysis::detectBeats (shortClicks, whole (shortClicks), rate, 30.0f).empty());
}

TEST (Onsets, OneOnsetPerClickAndNoneAboveTheSensitivity)
{
    // Two channels carry the same clicks, yet ten clicks give ten onsets, not twenty.
    const auto clicks = testsignals::clickTrack (2, (int) (5 * rate), rate, 120.0, 0.25);
    const auto onsets = Analysis::detectOnsets (clicks, whole (clicks), rate, 1.5f);
    ASSERT_EQ (onsets.size(), 10u);
    for (size_t i = 0; i < onsets.size(); ++i)
        EXPECT_NEAR (onsets[i], 0.25 + 0.5 * (double) i, 0.03) << i;

    EXPECT_TRUE (Analysis::detectOnsets (clicks, whole (clicks), rate, 1000.0f).empty());
    // This range holds a single frame and ends before the first click at sample 12000.
    EXPECT_TRUE (Analysis::detectOnsets (clicks, { 0, 1024 }, rate, 1.5f).empty());
}

// Clicks 10 ms apart are less than the 30 ms minimum gap: each pair is one onset.
TEST (Onsets, PeaksCloserThanTheMinimumGapCountOnce)
{
    const int n = (int) (4 * rate);
    auto pairs = testsignals::clickTrack (1, n, rate, 60.0, 0.5);
    const auto echoes = testsignals::clickTrack (1, n, rate, 60.0, 0.51);
    // Mixes the echoes, 480 samples late, onto the first track: eight clicks in four pairs.
    pairs.addFrom (0, 0, echoes, 0, 0, n);
    const auto onsets = Analysis::detectOnsets (pairs, { 0, n }, rate, 1.5f);
    ASSERT_EQ (onsets.size(), 4u);
    for (size_t i = 0; i < onsets.size(); ++i)
        EXPECT_NEAR (onsets[i], 0.5 + (double) i, 0.03) << i;
}
}
