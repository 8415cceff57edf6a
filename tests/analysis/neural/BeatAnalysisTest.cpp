#include "analysis/neural/BeatAnalysis.h"

#include "analysis/RhythmAnalysis.h"
#include "tests/analysis/neural/StandinModels.h"
#include "tests/services/ScopedEnv.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestSignals.h"

#include <algorithm>

namespace
{
constexpr double rate = 48000.0;

class BeatAnalysisTest : public standin::NeuralTest
{
protected:
    // The stand-in classifiers answer with fixed rows whatever they hear.
    static ScopedEnv classifier (const char* variant)
    {
        return ScopedEnv ("QEL_YAMNET_DIR",
                          standin::path ("classifier").getChildFile (variant).getFullPathName().toStdString());
    }

    // A median shrugs off a single missed beat where a mean would not: gaps of 0.5, 0.5 and 1.0
    // give 0.5. Fewer than two beats give 0.0, which fails the callers' tolerances around 0.5 and
    // 0.6.
    static double medianGap (const std::vector<double>& beats)
    {
        std::vector<double> gaps;
        for (size_t i = 1; i < beats.size(); ++i)
            gaps.push_back (beats[i] - beats[i - 1]);
        if (gaps.empty())
            return 0.0;
        std::nth_element (gaps.begin(), gaps.begin() + (std::ptrdiff_t) (gaps.size() / 2), gaps.end());
        return gaps[gaps.size() / 2];
    }

    const juce::AudioBuffer<float> clicks = testsignals::clickTrack (2, (int) (10 * rate), rate, 120.0, 0.25);
};

TEST_F (BeatAnalysisTest, MusicIsAnalysedWhole)
{
    const auto env = classifier ("music"); // 30 rows: 14.4 s, beyond the buffer's end
    const auto result = Analysis::analyzeBeats (clicks, rate, 0.0f);
    EXPECT_EQ (result.context, "music");
    EXPECT_NEAR (result.bpm, 120.0f, 1.0f);
    EXPECT_GT (result.confidence, 0.0f);
    EXPECT_TRUE (result.hasBeat);
    EXPECT_EQ (result.analyzedStart, 0);
    // The music rows run past the audio, so the end is cut to the buffer's 480000 samples.
    EXPECT_EQ (result.analyzedEnd, clicks.getNumSamples());
    EXPECT_NEAR (medianGap (result.beats), 0.5, 0.02);
    ASSERT_FALSE (result.beats.empty());
    EXPECT_EQ (result.firstBeatSample, std::llround (rate * result.beats.front()));
}

TEST_F (BeatAnalysisTest, SpeechOnlyHasNoBeat)
{
    const auto env = classifier ("speech");
    const auto result = Analysis::analyzeBeats (clicks, rate, 0.0f);
    EXPECT_EQ (result.context, "speech");
    EXPECT_EQ (result.bpm, 0.0f);
    EXPECT_FALSE (result.hasBeat);
    EXPECT_TRUE (result.beats.empty());
    EXPECT_EQ (result.analyzedStart, 0);
    EXPECT_EQ (result.analyzedEnd, 0);
}

// 4.8 s of speech, then music to 24.96 s: only the music is analysed, beat times still count
// from the buffer's start.
TEST_F (BeatAnalysisTest, MixedContentAnalysesTheLongestMusicStretch)
{
    const auto env = classifier ("speech_then_music");
    const int n = (int) (25 * rate);
    auto audio = testsignals::clickTrack (1, n, rate, 120.0, 5.0);
    audio.addFrom (0, 0, testsignals::noise (1, (int) (4.8 * rate), 0.3f), 0, 0, (int) (4.8 * rate));

    const auto result = Analysis::analyzeBeats (audio, rate, 0.0f);
    EXPECT_EQ (result.context, "mixed");
    // Ten rows of 0.48 s are speech, so the music starts at 4.8 * 48000 = 230400. It ends at 24.96
    // * 48000 = 1198080, short of the buffer's 1200000 samples.
    EXPECT_EQ (result.analyzedStart, 230400);
    EXPECT_EQ (result.analyzedEnd, 1198080);
    EXPECT_NEAR (result.bpm, 120.0f, 1.0f);
    ASSERT_FALSE (result.beats.empty());
    EXPECT_GE (result.beats.front(), 4.8);
    EXPECT_NEAR (medianGap (result.beats), 0.5, 0.02);
}

TEST_F (BeatAnalysisTest, UnknownContentOrNoClassifierAnalysesTheWholeBuffer)
{
    const auto empty = testsignals::makeTempFolder ("no-classifier");
    for (const auto& folder : { standin::path ("classifier/other"), empty })
    {
        const ScopedEnv env ("QEL_YAMNET_DIR", folder.getFullPathName().toStdString());
        const auto result = Analysis::analyzeBeats (clicks, rate, 0.0f);
        EXPECT_EQ (result.context, "unknown") << folder.getFullPathName();
        EXPECT_EQ (result.analyzedStart, 0);
        EXPECT_EQ (result.analyzedEnd, clicks.getNumSamples());
        EXPECT_NEAR (result.bpm, 120.0f, 1.0f);
        EXPECT_TRUE (result.hasBeat);
    }
    empty.deleteRecursively();
}

TEST_F (BeatAnalysisTest, AHintSetsTheTempoAndKeepsTheMeasuredConfidence)
{
    const auto env = classifier ("music");
    // The hint overrides the clicks' own 120 BPM: beats come 60 / 100 = 0.6 s apart although the
    // clicks are 0.5 s apart. The confidence must still be what detectTempo measures over the same
    // samples.
    const auto result = Analysis::analyzeBeats (clicks, rate, 100.0f);
    EXPECT_EQ (result.bpm, 100.0f);
    EXPECT_FLOAT_EQ (result.confidence, Analysis::detectTempo (clicks, { 0, clicks.getNumSamples() }, rate).confidence);
    EXPECT_NEAR (medianGap (result.beats), 0.6, 0.03);
}

TEST_F (BeatAnalysisTest, NoRateOrNoAudioGivesTheInitialValues)
{
    const auto env = classifier ("music");
    // One case has audio but a rate of 0, the other a valid rate but no samples. A music
    // classifier is in place, so "unknown" here comes from the input and not from a lacking model.
    for (const auto& [audio, sampleRate] : { std::pair { clicks, 0.0 }, std::pair { juce::AudioBuffer<float> (2, 0), rate } })
    {
        const auto result = Analysis::analyzeBeats (audio, sampleRate, 0.0f);
        EXPECT_EQ (result.context, "unknown");
        EXPECT_EQ (result.bpm, 0.0f);
        EXPECT_TRUE (result.beats.empty());
        EXPECT_EQ (result.analyzedEnd, 0);
    }
}
}
