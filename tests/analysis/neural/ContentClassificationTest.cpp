#include "analysis/neural/ContentClassification.h"

#include "analysis/AnalysisCommon.h"
#include "analysis/AudioBlocks.h"
#include "analysis/Resampling.h"
#include "analysis/neural/Yamnet.h"

#include "tests/analysis/neural/StandinModels.h"
#include "tests/services/ScopedEnv.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestSignals.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace
{
// Builds one classifier row of 521 scores, 0 wherever none is given. The indices are not checked,
// so they must lie in 0 to 520.
std::vector<float> row (const std::map<int, float>& scores)
{
    std::vector<float> values (521, 0.0f);
    for (const auto& [index, score] : scores)
        values[(size_t) index] = score;
    return values;
}

TEST (ContentLabels, ClassIndicesFallIntoTheirGroupsInOrder)
{
    // The cases sit on both sides of the group borders, where an off-by-one would show: 5 is
    // speech but 6 is not, and 157 to 163 are drums cut out of the music range 132 to 276. Indices
    // outside the table, such as -1, must give "other" instead of failing.
    const std::pair<int, const char*> cases[] = {
        { 0, "speech" },
        { 5, "speech" },
        { 65, "speech" },
        { 6, "other" },
        { 494, "silence" },
        { 13, "laughter" },
        { 18, "laughter" },
        { 24, "singing" },
        { 30, "singing" },
        { 58, "applause" },
        { 59, "other" },
        { 61, "applause" },
        { 62, "applause" },
        { 131, "other" },
        { 132, "music" },
        { 156, "music" },
        { 157, "drums" },
        { 163, "drums" },
        { 164, "music" },
        { 276, "music" },
        { 277, "other" },
        { 507, "noise" },
        { 512, "noise" },
        { 520, "other" },
        { -1, "other" },
    };
    for (const auto& [index, label] : cases)
        EXPECT_EQ (Analysis::contentLabelForClass (index), juce::String (label)) << index;
}

TEST (ContentLabels, EachRowTakesItsBestGroupedClass)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* what;
        std::map<int, float> scores;
        const char* label;
        float confidence;
    };
    // All cases use a threshold of 0.3. A best score below it changes the label to "other" but
    // keeps its value as the confidence, as with 0.25. Class 300 belongs to no group, so its 0.9
    // loses to music's 0.4. When no score is above zero, the confidence stays at 0 and does not
    // turn negative.
    const Case cases[] = {
        { "below the minimum confidence", { { 137, 0.25f } }, "other", 0.25f },
        { "an ungrouped class never counts", { { 300, 0.9f }, { 137, 0.4f } }, "music", 0.4f },
        { "equal scores keep the earlier class", { { 0, 0.6f }, { 140, 0.6f } }, "speech", 0.6f },
        { "drums inside the music range", { { 160, 0.7f }, { 140, 0.5f } }, "drums", 0.7f },
        { "NaN never wins", { { 0, nan }, { 137, 0.5f } }, "music", 0.5f },
        { "nothing above zero", { { 0, -0.5f } }, "other", 0.0f },
    };
    for (const auto& c : cases)
    {
        const auto segments = Analysis::contentSegmentsFromScores ({ row (c.scores) }, 0.0, 0.3f);
        ASSERT_EQ (segments.size(), 1u) << c.what;
        EXPECT_EQ (segments[0].label, juce::String (c.label)) << c.what;
        EXPECT_FLOAT_EQ (segments[0].confidence, c.confidence) << c.what;
    }
}

TEST (ContentLabels, ConsecutiveRowsWithOneLabelMergeIntoSegments)
{
    const auto music = row ({ { 137, 0.9f } }), quietMusic = row ({ { 140, 0.5f } }), speech = row ({ { 0, 0.8f } });
    // The two music rows merge although their classes differ, with the mean confidence (0.9 + 0.5)
    // / 2 = 0.7 and an end at 1.0 + 2 * 0.48 = 1.96. The last music row stays separate because
    // speech lies between.
    const auto segments = Analysis::contentSegmentsFromScores ({ music, quietMusic, speech, music }, 1.0, 0.3f);
    ASSERT_EQ (segments.size(), 3u);
    EXPECT_EQ (segments[0].label, "music");
    EXPECT_DOUBLE_EQ (segments[0].startS, 1.0);
    EXPECT_DOUBLE_EQ (segments[0].endS, 1.96);
    EXPECT_FLOAT_EQ (segments[0].confidence, 0.7f);
    EXPECT_EQ (segments[1].label, "speech");
    EXPECT_DOUBLE_EQ (segments[1].startS, 1.96);
    EXPECT_DOUBLE_EQ (segments[1].endS, 2.44);
    EXPECT_DOUBLE_EQ (segments[2].endS, 2.92);
    EXPECT_TRUE (Analysis::contentSegmentsFromScores ({}, 0.0, 0.3f).empty());
}

class ClassifyContentTest : public standin::NeuralTest
{
protected:
    static std::string classifier (const char* variant)
    {
        return standin::path ("classifier").getChildFile (variant).getFullPathName().toStdString();
    }
};

TEST_F (ClassifyContentTest, SegmentsCountFromTheBufferStart)
{
    const ScopedEnv variable ("QEL_YAMNET_DIR", classifier ("music_music_speech"));
    const auto audio = testsignals::noise (2, 48000 * 3, 0.2f);
    // The range starts at sample 48000, so the first segment starts at 1.0 s and not at 0.
    const auto content = Analysis::classifyContent (audio, { 48000, 48000 * 3 }, 48000.0, 0.3f);
    EXPECT_TRUE (content.modelAvailable);
    ASSERT_EQ (content.segments.size(), 2u);
    EXPECT_EQ (content.segments[0].label, "music");
    EXPECT_DOUBLE_EQ (content.segments[0].startS, 1.0);
    EXPECT_DOUBLE_EQ (content.segments[0].endS, 1.96);
    EXPECT_FLOAT_EQ (content.segments[0].confidence, 0.9f);
    EXPECT_EQ (content.segments[1].label, "speech");
    EXPECT_DOUBLE_EQ (content.segments[1].startS, 1.96);
    EXPECT_DOUBLE_EQ (content.segments[1].endS, 2.44);
}

// The echo graph's class 0 is the number of samples it was given: the range at 16 kHz.
TEST_F (ClassifyContentTest, TheClassifierHearsTheRangeAt16kHz)
{
    const ScopedEnv variable ("QEL_YAMNET_DIR", classifier ("echo"));
    const auto audio = testsignals::noise (2, 44100 * 3, 0.2f);
    // 88200 samples at 44.1 kHz are 2 s, which makes 32000 samples at 16 kHz. Samples outside the
    // range or a skipped conversion would change that number.
    const auto content = Analysis::classifyContent (audio, { 0, 44100 * 2 }, 44100.0, 0.3f);
    ASSERT_EQ (content.segments.size(), 1u);
    EXPECT_EQ (content.segments[0].label, "speech");
    EXPECT_FLOAT_EQ (content.segments[0].confidence, 32000.0f);
}

TEST_F (ClassifyContentTest, WithoutAClassifierNothingIsClassified)
{
    const auto empty = testsignals::makeTempFolder ("no-classifier");
    const ScopedEnv variable ("QEL_YAMNET_DIR", empty.getFullPathName().toStdString());
    const auto audio = testsignals::noise (1, 48000, 0.2f);
    const auto content = Analysis::classifyContent (audio, { 0, 48000 }, 48000.0, 0.3f);
    EXPECT_FALSE (content.modelAvailable);
    EXPECT_TRUE (content.segments.empty());
    empty.deleteRecursively();

    // No rate or no samples: not even the classifier is asked for.
    const ScopedEnv present ("QEL_YAMNET_DIR", classifier ("music"));
    EXPECT_FALSE (Analysis::classifyContent (audio, { 0, 48000 }, 0.0, 0.3f).modelAvailable);
    EXPECT_FALSE (Analysis::classifyContent (audio, { 100, 100 }, 48000.0, 0.3f).modelAvailable);
    // The same call with a valid rate and range finds the model, which shows that the two refusals
    // above came from their arguments and not from the folder.
    EXPECT_TRUE (Analysis::classifyContent (audio, { 0, 48000 }, 48000.0, 0.3f).modelAvailable);
}
}

// Minutes of audio are classified a pass of the classifier at a time as the signal is converted,
// with the segments one classification of the whole converted signal gives, while only about
// one pass of that signal is held (the patch classifier's rows move with any sample).
TEST_F (ClassifyContentTest, ALongRangeIsClassifiedAPassAtATimeWithTheWholeSignalsAnswer)
{
    const ScopedEnv variable ("QEL_YAMNET_DIR", classifier ("patches"));
    const auto yamnet = Yamnet::getCached (Yamnet::defaultModelDir());
    ASSERT_NE (yamnet, nullptr);
    // Patches overlap, so a pass of n patches spans one full patch plus n - 1 hops, not n patches.
    const auto onePass = (size_t) (Yamnet::patchSamples + (Yamnet::patchesPerRun - 1) * Yamnet::patchHopSamples);
    // 44100 needs a real conversion, while 16000 already is the classifier's rate; both must agree
    // with the reference.
    for (const double rate : { 44100.0, 16000.0 })
    {
        const auto audio = testsignals::noise (2, (int) (200 * rate), 0.3f, 7);
        // The odd offsets keep the range off whole seconds: at 44.1 kHz it starts at sample
        // 132317.
        const juce::Range<juce::int64> range { (juce::int64) (3 * rate) + 17, audio.getNumSamples() - 5 };

        const auto signal = Resampling::bandLimited (Analysis::monoMix (audio, range), rate, 16000.0);
        const auto whole = yamnet->classify (signal.data(), (int) signal.size());
        // More than three passes' worth of rows, so that several seams between passes are covered.
        ASSERT_GT (whole.scores.size(), (size_t) 3 * Yamnet::patchesPerRun) << rate;
        // The rows' median best speech score as the threshold: about half the rows are "other",
        // so the segments change often.
        std::vector<float> best;
        // The first six classes, 0 to 5, are the speech group's opening run.
        for (const auto& scores : whole.scores)
            best.push_back (*std::max_element (scores.begin(), scores.begin() + 6));
        std::nth_element (best.begin(), best.begin() + (std::ptrdiff_t) best.size() / 2, best.end());
        const auto threshold = best[best.size() / 2];
        const auto expected = Analysis::contentSegmentsFromScores (whole.scores, (double) range.getStart() / rate, threshold);
        ASSERT_GT (expected.size(), 50u) << rate;

        const auto content = Analysis::classifyContent (audio, range, rate, threshold);
        ASSERT_EQ (content.segments.size(), expected.size()) << rate;
        for (size_t i = 0; i < expected.size(); ++i)
        {
            EXPECT_EQ (content.segments[i].label, expected[i].label) << rate << " segment " << i;
            EXPECT_DOUBLE_EQ (content.segments[i].startS, expected[i].startS) << rate << " segment " << i;
            EXPECT_DOUBLE_EQ (content.segments[i].endS, expected[i].endS) << rate << " segment " << i;
            // Compared exactly, so both routes must average the same scores in the same way.
            EXPECT_EQ (content.segments[i].confidence, expected[i].confidence) << rate << " segment " << i;
        }
        // The memory figure: one pass and one block of the converter, however long the range.
        EXPECT_LE (content.heldSignalSamples, onePass + ((size_t) 1 << 16)) << rate;
        // At 16 kHz the range holds about 3.15 million samples, so fewer than about 788000 may be
        // held at once.
        EXPECT_LT (content.heldSignalSamples * 4, signal.size()) << rate;
    }
}
