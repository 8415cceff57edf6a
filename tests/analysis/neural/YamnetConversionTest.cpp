/*
 * Checks the converted graph by running a Python script on the published model and then loading
 * the classifier from the folder the script was given. The same folder supplies the signals and
 * their reference scores as raw floats. Scores are compared cell by cell, then averaged over the
 * rows to see which class wins. The script has to finish in SetUp first, because the test body
 * only reads its results.
 */
#include "analysis/neural/ContentClassification.h"
#include "analysis/neural/Yamnet.h"

#include "tests/analysis/neural/StandinModels.h"
#include "tests/support/TempFolder.h"

#include <algorithm>

// The classifier graph that scripts/fetch_models.sh converts from YAMNet's published TensorFlow
// Lite model, against that model's own scores. Needs the published file: $DOREZ_MODEL_DIR or
// the shared models folder beside the clone; skipped without it.
namespace
{
juce::File publishedModel()
{
    const auto modelDir = juce::SystemStats::getEnvironmentVariable ("DOREZ_MODEL_DIR", {});
    // The environment's folder is tried first, so it wins when both places hold the model. An
    // unset variable becomes an empty File, which the loop passes over.
    for (const auto& folder : { modelDir.isNotEmpty() ? juce::File (modelDir) : juce::File(),
                                juce::File (DOREZ_SOURCE_DIR).getSiblingFile ("shared").getChildFile ("models") })
    {
        const auto file = folder.getChildFile ("yamnet-tflite/yamnet.tflite");
        if (folder != juce::File() && file.existsAsFile())
            return file;
    }
    return {};
}

std::vector<float> readFloats (const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return {};
    // Integer division drops trailing bytes that do not fill a float: 10 bytes give 2 values, and
    // the copy below then takes 8 bytes.
    std::vector<float> values (bytes.getSize() / sizeof (float));
    if (! values.empty())
        std::memcpy (values.data(), bytes.getData(), values.size() * sizeof (float));
    return values;
}

class YamnetConversionTest : public standin::NeuralTest
{
protected:
    void SetUp() override
    {
        model = publishedModel();
        // A skip ends SetUp and leaves out the test body, but TearDown still runs, with folder not
        // yet set.
        if (model == juce::File())
            GTEST_SKIP() << "YAMNet's TensorFlow Lite model is not here (set DOREZ_MODEL_DIR)";
        folder = testsignals::makeTempFolder ("yamnet-converted");
        juce::ChildProcess python;
        const juce::StringArray command { "/usr/bin/python3", DOREZ_SOURCE_DIR "/tests/analysis/neural/yamnet_reference.py",
                                          model.getFullPathName(), folder.getFullPathName() };
        ASSERT_TRUE (python.start (command));
        // Draining the output keeps the script from blocking on a full pipe and waits until it
        // closes its end, before the exit code is asked for.
        const auto output = python.readAllProcessOutput();
        ASSERT_EQ (python.getExitCode(), 0u) << output;
    }

    void TearDown() override
    {
        folder.deleteRecursively();
        standin::NeuralTest::TearDown();
    }

    juce::File model, folder;
};

TEST_F (YamnetConversionTest, ScoresMatchTheTfliteModelOnSpeechAndMusic)
{
    const auto classifier = Yamnet::getCached (folder);
    ASSERT_NE (classifier, nullptr);
    // Each name serves twice: as the stem of the two files and as the content label expected of
    // the top class.
    for (const juce::String name : { "speech", "music" })
    {
        const auto signal = readFloats (folder.getChildFile (name + ".f32"));
        const auto expected = readFloats (folder.getChildFile (name + ".scores.f32"));
        ASSERT_FALSE (signal.empty());
        const auto result = classifier->classify (signal.data(), (int) signal.size());
        ASSERT_FALSE (result.scores.empty()) << name;
        const auto classes = result.scores.front().size();
        ASSERT_EQ (classes, 521u);
        // The reference is one flat array, row after row, so row 2, class 3 lies at 2 * 521 + 3 =
        // 1045. Equal sizes keep that index in range below.
        ASSERT_EQ (result.scores.size() * classes, expected.size()) << name;

        float largestDifference = 0.0f;
        std::vector<double> mean (classes, 0.0);
        for (size_t r = 0; r < result.scores.size(); ++r)
            for (size_t c = 0; c < classes; ++c)
            {
                largestDifference = std::max (largestDifference, std::abs (result.scores[r][c] - expected[r * classes + c]));
                // Each score is divided by the row count as it is added, so the sums end up as
                // means.
                mean[c] += result.scores[r][c] / (double) result.scores.size();
            }
        EXPECT_LT (largestDifference, 0.01f) << name;

        const auto top = (int) (std::max_element (mean.begin(), mean.end()) - mean.begin());
        EXPECT_EQ (Analysis::contentLabelForClass (top), name) << "top class " << top;
        std::cout << name << ": " << result.scores.size() << " rows, largest difference " << largestDifference
                  << ", top class " << top << " (mean score " << mean[(size_t) top] << ")\n";
    }
}
}
