// Every measurement of audio read a block at a time gives what it gives of the same audio in one
// buffer, to the bit, whatever the blocks: each carries what it needs from one block to the next.
#include "analysis/AudioBlocks.h"
#include "analysis/Analysis.h"
#include "analysis/TruePeak.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>

namespace
{
using Range = juce::Range<juce::int64>;
constexpr double rate = 48000.0;

// The buffer's samples as copies in blocks of uneven lengths, from one sample to the most a
// block holds.
class UnevenBlocks final : public Analysis::AudioBlocks
{
public:
    // Keeps a reference, not a copy, so the buffer must outlive this object. The tests below pass
    // named local buffers, even where the blocks object itself is a temporary.
    explicit UnevenBlocks (const juce::AudioBuffer<float>& buffer) : audio (buffer) {}

    int getNumChannels() const override { return audio.getNumChannels(); }

    // Hands out the range in order, without gaps or overlap, with each block's position counted
    // from the start of the buffer, not of the range. Returns true once the range is used up, and
    // at once for an empty one.
    bool forEachBlock (Range range, const Analysis::BlockUse& use) const override
    {
        // Cycling through unlike lengths puts the block edges at irregular places, so a
        // measurement that forgets its state at an edge gives another figure than the whole buffer
        // does.
        static constexpr int lengths[] = { 1, 7, 1000, 4099, maxBlockSamples, 13, 30000 };
        // One buffer is refilled for each block, so the samples handed to the callback hold only
        // until it returns; a measurement has to carry over what it still needs.
        juce::AudioBuffer<float> block;
        size_t next = 0;
        for (auto position = range.getStart(); position < range.getEnd();)
        {
            // The last block is cut to what is left. From 1234 the blocks start at 1234, 1235,
            // 1242, 2242 and 6341.
            const auto count = (int) std::min ((juce::int64) lengths[next++ % std::size (lengths)], range.getEnd() - position);
            block.setSize (audio.getNumChannels(), count);
            for (int c = 0; c < audio.getNumChannels(); ++c)
                block.copyFrom (c, 0, audio, c, (int) position, count);
            // The callback's false ends the walk at once and is passed on, which lets the caller
            // tell a stop from a finished range.
            if (! use (block, position))
                return false;
            position += count;
        }
        return true;
    }

private:
    const juce::AudioBuffer<float>& audio;
};

// Equal, or both NaN: a NaN sample makes some figures NaN, the same ones either way.
bool same (float read, float whole) { return read == whole || (std::isnan (read) && std::isnan (whole)); }

// The four-iterator form gives false for unequal lengths instead of reading past the shorter
// vector. The vectors' own == would fail on a NaN that both sides have.
bool same (const std::vector<float>& read, const std::vector<float>& whole)
{
    return std::equal (read.begin(), read.end(), whole.begin(), whole.end(), [] (float a, float b)
                       { return same (a, b); });
}

// Compares two series point by point. The size is asserted first because the loop indexes both
// vectors by the length of one; a failed assertion leaves this helper only, and the calling test
// goes on.
template <typename Point>
void expectSamePoints (const std::vector<Point>& read, const std::vector<Point>& whole, const char* what)
{
    ASSERT_EQ (read.size(), whole.size()) << what;
    for (size_t i = 0; i < read.size(); ++i)
    {
        EXPECT_EQ (read[i].timeS, whole[i].timeS) << what << " " << i;
        // The branch has to be chosen at compile time: the two kinds of point have different
        // fields, and the branch not taken would not compile.
        if constexpr (std::is_same_v<Point, Analysis::LoudnessPoint>)
            EXPECT_EQ (read[i].lufs, whole[i].lufs) << what << " " << i;
        else
            EXPECT_TRUE (same (read[i].flux, whole[i].flux) && same (read[i].centroidHz, whole[i].centroidHz)) << what << " " << i;
    }
}

// Runs each level measurement on the blocks and on the buffer. Everything here is compared with
// ==, which a NaN fails, so these figures must be numbers even for the audio with NaN in it.
void expectLevelsAlike (const Analysis::AudioBlocks& blocks, const juce::AudioBuffer<float>& audio, Range range)
{
    const auto info = Analysis::selectionInfo (blocks, range, rate), wholeInfo = Analysis::selectionInfo (audio, range, rate);
    EXPECT_EQ (info.peakDb, wholeInfo.peakDb);
    EXPECT_EQ (info.rmsDb, wholeInfo.rmsDb);
    EXPECT_EQ (info.dcOffset, wholeInfo.dcOffset);
    EXPECT_EQ (info.nonFiniteSamples, wholeInfo.nonFiniteSamples);
    const auto stats = Analysis::dynamics (blocks, range), wholeStats = Analysis::dynamics (audio, range);
    EXPECT_EQ (stats.rmsDb, wholeStats.rmsDb);
    EXPECT_EQ (stats.headroomDb, wholeStats.headroomDb);

    const auto loudness = Analysis::loudness (blocks, range, rate), wholeLoudness = Analysis::loudness (audio, range, rate);
    EXPECT_EQ (loudness.integratedLufs, wholeLoudness.integratedLufs);
    EXPECT_EQ (loudness.loudnessRangeLu, wholeLoudness.loudnessRangeLu);
    EXPECT_EQ (loudness.truePeakDbtp, wholeLoudness.truePeakDbtp);
    EXPECT_EQ (loudness.nonFiniteSamples, wholeLoudness.nonFiniteSamples);
    for (const auto oversampled : { 44100.0, 96000.0 })
        EXPECT_EQ (truepeak::ofRange (blocks, range, oversampled), truepeak::ofRange (audio, range, oversampled)) << oversampled;
    // At 48 kHz these are 2400, 19200 and 144000 samples: the shortest fits many times into a
    // block of 30000, while the longest outlasts it, so the curve has to carry its state across
    // edges both ways.
    for (const auto interval : { 0.05f, 0.4f, 3.0f })
        expectSamePoints (Analysis::loudnessCurve (blocks, range, rate, interval), Analysis::loudnessCurve (audio, range, rate, interval), "loudness curve");

    const auto field = Analysis::analyzeStereo (blocks, range, rate), wholeField = Analysis::analyzeStereo (audio, range, rate);
    EXPECT_TRUE (field.width == wholeField.width && field.correlation == wholeField.correlation && field.midEnergyDb == wholeField.midEnergyDb && field.sideEnergyDb == wholeField.sideEnergyDb && field.monoCompatibility == wholeField.monoCompatibility && field.nonFiniteSamples == wholeField.nonFiniteSamples);
}

// Clipping runs are compared by their start and end as well as their number, so a run split or
// shifted at a block's edge shows even where the totals agree.
void expectRepairsAlike (const Analysis::AudioBlocks& blocks, const juce::AudioBuffer<float>& audio, Range range)
{
    const auto clipping = Analysis::detectClipping (blocks, range), wholeClipping = Analysis::detectClipping (audio, range);
    EXPECT_EQ (clipping.clippedSampleCount, wholeClipping.clippedSampleCount);
    EXPECT_EQ (clipping.runCount, wholeClipping.runCount);
    ASSERT_EQ (clipping.runs.size(), wholeClipping.runs.size());
    for (size_t i = 0; i < clipping.runs.size(); ++i)
        EXPECT_TRUE (clipping.runs[i].startSample == wholeClipping.runs[i].startSample && clipping.runs[i].endSample == wholeClipping.runs[i].endSample) << i;

    const auto dc = Analysis::detectDcOffset (blocks, range);
    EXPECT_EQ (dc.perChannelOffset, Analysis::detectDcOffset (audio, range).perChannelOffset);
    const auto floor = Analysis::noiseFloor (blocks, range, rate), wholeFloor = Analysis::noiseFloor (audio, range, rate);
    EXPECT_TRUE (floor.noiseFloorDb == wholeFloor.noiseFloorDb && floor.medianLevelDb == wholeFloor.medianLevelDb && floor.windows == wholeFloor.windows && floor.nonFiniteSamples == wholeFloor.nonFiniteSamples);
}

// Unlike the levels, most figures here go through same(), since a NaN in the audio may reach them.
// The band centres, onsets and beats are still compared with == and so may hold no NaN.
void expectSpectraAlike (const Analysis::AudioBlocks& blocks, const juce::AudioBuffer<float>& audio, Range range)
{
    EXPECT_TRUE (same (Analysis::spectrumBandsDb (blocks, range, 40), Analysis::spectrumBandsDb (audio, range, 40)));
    const auto erb = Analysis::erbSpectrum (blocks, range, rate, 24), wholeErb = Analysis::erbSpectrum (audio, range, rate, 24);
    EXPECT_TRUE (same (erb.bandsDb, wholeErb.bandsDb));
    EXPECT_EQ (erb.centerHz, wholeErb.centerHz);
    expectSamePoints (Analysis::spectralTimeline (blocks, range, rate).points, Analysis::spectralTimeline (audio, range, rate).points, "timeline");
    const auto tones = Analysis::detectTonalComponents (blocks, range, rate, 6.0f, 20);
    const auto wholeTones = Analysis::detectTonalComponents (audio, range, rate, 6.0f, 20);
    // The loop below reads both lists by one index, so unequal lengths have to end the helper
    // here.
    ASSERT_EQ (tones.size(), wholeTones.size());
    for (size_t i = 0; i < tones.size(); ++i)
        EXPECT_TRUE (same (tones[i].freqHz, wholeTones[i].freqHz) && same (tones[i].strengthDb, wholeTones[i].strengthDb) && same (tones[i].q, wholeTones[i].q)) << i;

    EXPECT_EQ (Analysis::detectOnsets (blocks, range, rate, 1.5f), Analysis::detectOnsets (audio, range, rate, 1.5f));
    const auto tempo = Analysis::detectTempo (blocks, range, rate), wholeTempo = Analysis::detectTempo (audio, range, rate);
    EXPECT_TRUE (same (tempo.bpm, wholeTempo.bpm) && same (tempo.confidence, wholeTempo.confidence));
    EXPECT_EQ (Analysis::detectBeats (blocks, range, rate, 0.0f), Analysis::detectBeats (audio, range, rate, 0.0f));
}
}

TEST (AudioBlocks, EveryMeasurementIsTheSameWhateverTheBlocks)
{
    const int length = (int) (6 * rate);
    auto drums = testsignals::drumPattern (2, length, rate, 123.0);
    // The tone goes into the left channel only, so the two channels differ and the stereo field
    // has something to measure.
    drums.addFrom (0, 0, testsignals::sine (1, length, rate, 1234.0, 0.1f), 0, 0, length);
    // Twenty full-scale samples in a row on the right make sure that clipping detection has at
    // least one run to report.
    for (int i = 100000; i < 100020; ++i)
        drums.setSample (1, i, 1.0f);
    auto damaged = testsignals::sine (1, length, rate, 1234.0, 0.5f);
    // Thirty non-finite samples, at 70001 to 70030, well inside the measured range.
    damaged.copyFrom (0, 70001, testsignals::nonFinite (1, 30), 0, 0, 30);
    const auto three = testsignals::noise (3, length, 0.3f, 6);
    struct Case
    {
        const char* name;
        // A reference, so the buffers are not copied into the cases; they are locals of the test
        // and outlive the loop.
        const juce::AudioBuffer<float>& audio;
    };
    for (const auto& c : { Case { "stereo drums", drums }, Case { "mono with NaN", damaged }, Case { "three channels", three } })
    {
        SCOPED_TRACE (c.name);
        const UnevenBlocks blocks (c.audio);
        // 1234 to 287223 of 288000 samples: the range begins and ends inside the buffer, so a
        // position in the buffer is never the same number as an offset in the range.
        const Range range (1234, length - 777);
        expectLevelsAlike (blocks, c.audio, range);
        expectRepairsAlike (blocks, c.audio, range);
        expectSpectraAlike (blocks, c.audio, range);
    }
}

// The mono mix comes as frames every hop, each once and whole, across blocks, and no more of
// them than fit.
TEST (AudioBlocks, MonoFramesComeWholeAcrossBlocks)
{
    const auto audio = testsignals::noise (2, 200000, 0.5f);
    const Range range (333, 199000);
    // The reference for both halves of the test: 198667 mixed samples, where index 0 is sample 333
    // of the audio.
    const auto mix = Analysis::monoMix (audio, range);
    // Frames that overlap by three quarters, frames that overlap by half, and a hop longer than
    // the frame, which leaves 200 samples between frames unused.
    for (const auto& shape : { std::pair { 1024, 256 }, std::pair { 4096, 2048 }, std::pair { 100, 300 } })
    {
        const int frameSize = shape.first, hop = shape.second;
        int frames = 0;
        // Frames arrive in runs: first is the index of the run's first frame in the whole range,
        // and frame f of the run starts f * hop into samples.
        EXPECT_TRUE (Analysis::forEachFrameRun (UnevenBlocks (audio), range, frameSize, hop, [&] (int first, int count, const float* samples)
                                                {
            // The number seen so far must be the next index, which rules out a frame skipped or
            // given twice between runs.
            EXPECT_EQ (first, frames);
            for (int f = 0; f < count; ++f)
                EXPECT_TRUE (std::equal (samples + f * hop, samples + f * hop + frameSize, mix.begin() + (first + f) * hop)) << first + f;
            frames += count;
            return true; }));
        // A frame counts only if it fits whole: 1 + (198667 - 1024) / 256 = 773, then 96 and 662
        // for the other shapes. The samples left over at the end give no frame.
        EXPECT_EQ (frames, 1 + ((int) mix.size() - frameSize) / hop) << frameSize << " every " << hop;
    }
    EXPECT_EQ (Analysis::monoMix (UnevenBlocks (audio), range), mix);

    // A stop asked between blocks ends it.
    int asked = 0;
    // The second callback answers true on its fourth call. The result is then false, and the count
    // of exactly 4 shows that it isn't asked again after that.
    EXPECT_FALSE (Analysis::forEachFrameRun (
        UnevenBlocks (audio), range, 1024, 256, [] (int, int, const float*)
        { return true; },
        [&]
        { return ++asked > 3; }));
    EXPECT_EQ (asked, 4);
    // A mix stopped at the first question comes back empty, not filled in part.
    EXPECT_TRUE (Analysis::monoMix (UnevenBlocks (audio), range, []
                                    { return true; })
                     .empty());
}
