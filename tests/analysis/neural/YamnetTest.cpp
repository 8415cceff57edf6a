/*
 * Runs the classifier on small graphs whose outputs reveal what they were fed, so that padding,
 * refusals and the splitting of long signals can be seen from outside. Further tests change an
 * environment variable and the working directory to follow how the model folder is chosen.
 * Classifiers come from a cache that remembers failed loads too, so the clearing in the base
 * fixture's TearDown keeps one test's result from reaching the next.
 */
#include "analysis/neural/Yamnet.h"

#include "tests/analysis/neural/StandinModels.h"
#include "tests/services/ScopedEnv.h"
#include "tests/support/TempFolder.h"

namespace
{
class YamnetTest : public standin::NeuralTest
{
protected:
    static juce::File folder (const char* variant) { return standin::path ("classifier").getChildFile (variant); }
};

// The echo graph reports the number of samples it saw in class 0 and their sum in class 1.
TEST_F (YamnetTest, ShortSignalsArePaddedWithZerosToOneWindow)
{
    const auto classifier = Yamnet::getCached (folder ("echo"));
    ASSERT_NE (classifier, nullptr);
    EXPECT_EQ (classifier->inputName, "waveform");
    EXPECT_EQ (classifier->outputName, "scores");

    struct Case
    {
        // The length handed to classify; seen is the length the graph should report after padding.
        int numSamples;
        float seen;
    };
    // 1 and 1000 samples are filled up to 15360, and 15360 stays as it is. 20000 is passed on
    // unchanged, not rounded up to a multiple of the window.
    for (const auto c : { Case { 1, 15360.0f }, Case { 1000, 15360.0f }, Case { 15360, 15360.0f }, Case { 20000, 20000.0f } })
    {
        const std::vector<float> samples ((size_t) c.numSamples, 0.5f);
        const auto result = classifier->classify (samples.data(), c.numSamples);
        ASSERT_EQ (result.scores.size(), 1u) << c.numSamples;
        ASSERT_EQ (result.scores[0].size(), 521u);
        EXPECT_FLOAT_EQ (result.scores[0][0], c.seen) << c.numSamples;
        // The sum shows that the padding is silence: 1000 samples of 0.5 add up to 500, although
        // the graph saw 15360 values.
        EXPECT_FLOAT_EQ (result.scores[0][1], 0.5f * (float) c.numSamples) << c.numSamples;
    }
}

TEST_F (YamnetTest, NoSamplesOddOutputsAndFailingRunsGiveAnEmptyResult)
{
    const std::vector<float> samples (20000, 0.1f);
    const auto echo = Yamnet::getCached (folder ("echo"));
    ASSERT_NE (echo, nullptr);
    // A null pointer with a positive count and a valid pointer with a zero count are each enough
    // for an empty result.
    EXPECT_TRUE (echo->classify (nullptr, 100).scores.empty());
    EXPECT_TRUE (echo->classify (samples.data(), 0).scores.empty());

    // This graph loads like the others; the refusal shows only in classify, with an input length
    // that the echo graph accepts.
    const auto threeD = Yamnet::getCached (folder ("three_d"));
    ASSERT_NE (threeD, nullptr);
    EXPECT_TRUE (threeD->classify (samples.data(), 1000).scores.empty());

    // Declared for exactly 15360 samples: padded input runs, a longer one fails inside the run.
    const auto fixed = Yamnet::getCached (folder ("fixed_input"));
    ASSERT_NE (fixed, nullptr);
    EXPECT_EQ (fixed->classify (samples.data(), 1000).scores.size(), 1u);
    EXPECT_TRUE (fixed->classify (samples.data(), 20000).scores.empty());
}

// The patches graph frames and pads the signal as the real one does and weights every sample of
// a patch differently: a run that starts a sample early or late, or loses the tail that the next
// patch shares, changes its rows. Its last class is the length of the run a row came from.
TEST_F (YamnetTest, LongSignalsRunInBoundedPassesWithTheRowsOfOnePass)
{
    const auto classifier = Yamnet::getCached (folder ("patches"));
    ASSERT_NE (classifier, nullptr);
    // Patches start one hop apart, so a run covers one whole patch plus a hop for each further
    // one. With patches of 10 samples and a hop of 4, three patches would span 10 + 2 * 4 = 18.
    const int runSpan = Yamnet::patchSamples + (Yamnet::patchesPerRun - 1) * Yamnet::patchHopSamples;
    // The fixed seed gives the same signals each time the test runs.
    juce::Random random (11);
    // The lengths sit at the edges of the split: exactly one run, one sample more, one hop more,
    // and three runs' worth of hops with 5000 samples over.
    for (const int numSamples : { runSpan, runSpan + 1, runSpan + Yamnet::patchHopSamples,
                                  3 * Yamnet::patchesPerRun * Yamnet::patchHopSamples + 5000 })
    {
        std::vector<float> samples ((size_t) numSamples);
        for (auto& s : samples)
            s = random.nextFloat() - 0.5f;
        const auto batched = classifier->classify (samples.data(), numSamples);

        // Calling the model directly goes round the splitting in classify, so the graph sees the
        // whole signal at once and gives the reference rows.
        std::vector<OnnxModel::Tensor> whole (1);
        whole[0].shape = { numSamples };
        whole[0].data = samples;
        const auto onePass = classifier->model->run ({ "waveform" }, whole, { "scores" }).front();
        const auto rows = (size_t) onePass.shape[0];
        const auto classes = (size_t) onePass.shape[1];
        ASSERT_EQ (batched.scores.size(), rows) << numSamples;
        for (size_t r = 0; r < rows; ++r)
        {
            ASSERT_EQ (batched.scores[r].size(), classes);
            // The last class is left out because it holds the run length, which differs between a
            // split signal and a whole one. It is checked on its own below, to show that no run
            // exceeded the bound.
            for (size_t c = 0; c + 1 < classes; ++c)
                ASSERT_NEAR (batched.scores[r][c], onePass.data[r * classes + c], 1e-3f) << numSamples << " row " << r;
            EXPECT_LE (batched.scores[r].back(), (float) runSpan) << numSamples << " row " << r;
        }
    }
}

TEST_F (YamnetTest, AFolderWithoutTheModelIsInvalidAndRemembered)
{
    const auto empty = testsignals::makeTempFolder ("yamnet-empty");
    // Constructing a Yamnet directly gives an object that can be asked whether it is valid, where
    // getCached answers a failed load with null.
    EXPECT_FALSE (Yamnet (empty).isValid());
    EXPECT_EQ (Yamnet::getCached (empty), nullptr);
    ASSERT_TRUE (folder ("echo").getChildFile ("yamnet.onnx").copyFileTo (empty.getChildFile ("yamnet.onnx")));
    // The folder holds a model by now, but the failure from the first call is still remembered.
    EXPECT_EQ (Yamnet::getCached (empty), nullptr);

    Yamnet::clearCache();
    OnnxModel::clearCache();
    // With the caches emptied the folder is read afresh and loads; the next call must hand back
    // the same classifier.
    const auto loaded = Yamnet::getCached (empty);
    EXPECT_NE (loaded, nullptr);
    EXPECT_EQ (Yamnet::getCached (empty), loaded);

    EXPECT_FALSE (Yamnet (juce::File()).isValid());
    empty.deleteRecursively();
}

class YamnetModelDirTest : public YamnetTest
{
protected:
    void SetUp() override
    {
        root = testsignals::makeTempFolder ("yamnet-search");
        // The working directory belongs to the whole process, so it is saved here for TearDown to
        // restore.
        previousDirectory = juce::File::getCurrentWorkingDirectory();
    }

    void TearDown() override
    {
        // The tests move into root or a folder below it, so the process steps out before root is
        // deleted.
        previousDirectory.setAsCurrentWorkingDirectory();
        root.deleteRecursively();
        YamnetTest::TearDown();
    }

    juce::File root, previousDirectory;
};

TEST_F (YamnetModelDirTest, TheEnvironmentVariableWinsAndIsTakenAsItIs)
{
    ASSERT_TRUE (root.setAsCurrentWorkingDirectory());
    {
        const ScopedEnv variable ("QEL_YAMNET_DIR", root.getChildFile ("elsewhere").getFullPathName().toStdString());
        // The folder named here was never created, yet it is returned without falling back to a
        // search; only loading from it fails.
        EXPECT_EQ (Yamnet::defaultModelDir(), root.getChildFile ("elsewhere"));
        EXPECT_EQ (Yamnet::getCached (Yamnet::defaultModelDir()), nullptr);
    }
    {
        const ScopedEnv variable ("QEL_YAMNET_DIR", std::string ("relative/models"));
        // A relative value is resolved against the working directory, which is root here.
        EXPECT_EQ (Yamnet::defaultModelDir(), root.getChildFile ("relative/models"));
    }
}

TEST_F (YamnetModelDirTest, WithoutTheVariableTheSearchClimbsFromTheWorkingDirectory)
{
    const auto models = root.getChildFile ("models/yamnet");
    ASSERT_TRUE (models.createDirectory());
    ASSERT_TRUE (folder ("echo").getChildFile ("yamnet.onnx").copyFileTo (models.getChildFile ("yamnet.onnx")));
    // The search starts three levels below root and has to climb past c, b and a before
    // models/yamnet comes into reach.
    const auto deep = root.getChildFile ("a/b/c");
    ASSERT_TRUE (deep.createDirectory());
    ASSERT_TRUE (deep.setAsCurrentWorkingDirectory());

    for (const auto& value : { std::optional<std::string> {}, std::optional<std::string> { "" } })
    {
        const ScopedEnv variable ("QEL_YAMNET_DIR", value);
        EXPECT_EQ (Yamnet::defaultModelDir(), models);
    }
}
}
