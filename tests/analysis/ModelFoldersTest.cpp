#include "analysis/ModelFolders.h"
#include "tests/services/ScopedEnv.h"

#include <gtest/gtest.h>

namespace
{
struct ModelFolderCase
{
    const char* named;    // what the variable names, below a temporary folder
    const char* expected; // the folder found, below the same temporary folder
};

class ModelFoldersNamed : public ::testing::TestWithParam<ModelFolderCase>
{
protected:
    void SetUp() override
    {
        root = juce::File::createTempFile ("model-folders");
        ASSERT_TRUE (root.createDirectory());
        ASSERT_TRUE (root.getChildFile ("shared/Denoiser/enc.onnx").create());
    }
    void TearDown() override { root.deleteRecursively(); }

    juce::File root;
};
}

// The variable may name the model's folder or the folder that holds it; a folder holding
// neither is returned as named, so the program says the files are missing there.
TEST_P (ModelFoldersNamed, FindsTheFolderHoldingTheFiles)
{
    const auto named = root.getChildFile (GetParam().named).getFullPathName().toStdString();
    const ScopedEnv variable ("DOREZ_TEST_MODEL_DIR", named);
    EXPECT_EQ (ModelFolders::find ("DOREZ_TEST_MODEL_DIR", "models/Denoiser", "enc.onnx"),
               root.getChildFile (GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P (Cases, ModelFoldersNamed,
                          ::testing::Values (ModelFolderCase { "shared/Denoiser", "shared/Denoiser" },
                                             ModelFolderCase { "shared", "shared/Denoiser" },
                                             ModelFolderCase { "elsewhere", "elsewhere" }));
