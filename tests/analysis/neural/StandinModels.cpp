/*
 * Finds the graphs through an environment variable and empties the neural caches twice over: after
 * each test built on NeuralTest, and once more when the whole run ends.
 */
#include "tests/analysis/neural/StandinModels.h"

#include "analysis/neural/NeuralCaches.h"

namespace
{
// Sessions are released at the end of the program, while the runtime library is still loaded.
class ReleaseModelsAtExit : public ::testing::Environment
{
public:
    void TearDown() override { NeuralCaches::clearAll(); }
};

// Google Test takes ownership of the environment and deletes it itself.
[[maybe_unused]] const auto* const releaseModels = ::testing::AddGlobalTestEnvironment (new ReleaseModelsAtExit());
}

namespace standin
{
juce::File path (const juce::String& relative)
{
    const auto root = juce::SystemStats::getEnvironmentVariable ("DOREZ_STANDIN_MODELS", {});
    if (root.isEmpty())
    {
        // ADD_FAILURE records the failure without leaving the function, so a path must still be
        // returned.
        ADD_FAILURE() << "DOREZ_STANDIN_MODELS is not set: run these tests through ctest, whose fixture writes the models";
        return juce::File::getCurrentWorkingDirectory().getChildFile ("no-standin-models");
    }
    return juce::File (root).getChildFile (relative);
}

void NeuralTest::TearDown() { NeuralCaches::clearAll(); }
}
