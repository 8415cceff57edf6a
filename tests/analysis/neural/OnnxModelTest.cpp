#include "analysis/neural/OnnxModel.h"

#include "tests/analysis/neural/StandinModels.h"
#include "tests/support/TempFolder.h"

#include <map>

namespace
{
using Tensor = OnnxModel::Tensor;

class OnnxModelTest : public standin::NeuralTest
{
protected:
    juce::File plusOne = standin::path ("runtime/plus_one.onnx");

    // Runs the graph on a vector of any length and returns each value plus one. An ASSERT cannot
    // be used in a function that returns a value, so a missing output is reported by EXPECT and
    // then answered with an empty vector.
    static std::vector<float> addOne (OnnxModel& model, std::vector<float> values)
    {
        // The length must be read before the values are moved into the tensor.
        const auto n = (int64_t) values.size();
        const auto outputs = model.run ({ "x" }, { Tensor { { n }, std::move (values) } }, { "y" });
        EXPECT_EQ (outputs.size(), 1u);
        return outputs.empty() ? std::vector<float> {} : outputs[0].data;
    }
};

TEST (OnnxModelTensor, ElementCountIsTheProductOfTheDimensionsAndZeroForNoShape)
{
    // An empty shape counts 0 elements, not the 1 an empty product would give. The count comes
    // from the shape alone, as the data is empty in all three tensors.
    EXPECT_EQ ((Tensor { {}, {} }.elementCount()), 0);
    EXPECT_EQ ((Tensor { { 1, 2, 3, 4 }, {} }.elementCount()), 24);
    EXPECT_EQ ((Tensor { { 7 }, {} }.elementCount()), 7);
}

TEST_F (OnnxModelTest, RunsTheGraphAndReportsItsNamesAndShapes)
{
    const auto model = OnnxModel::getCached (plusOne);
    ASSERT_NE (model, nullptr);
    EXPECT_EQ (model->inputNames(), (std::vector<std::string> { "x" }));
    EXPECT_EQ (model->outputNames(), (std::vector<std::string> { "y", "n" }));
    // A dimension the graph leaves open is reported as -1.
    EXPECT_EQ (model->inputShapes(), (std::vector<std::vector<int64_t>> { { -1 } }));

    const auto outputs = model->run ({ "x" }, { Tensor { { 3 }, { 1.0f, 2.0f, 3.0f } } }, { "y" });
    ASSERT_EQ (outputs.size(), 1u);
    EXPECT_EQ (outputs[0].shape, (std::vector<int64_t> { 3 }));
    EXPECT_EQ (outputs[0].data, (std::vector<float> { 2.0f, 3.0f, 4.0f }));
    EXPECT_TRUE (OnnxModel::runtimeVersion().startsWith ("1.29"));
}

// Outputs of a shape the graph declares are written straight into the result; the others are
// copied out of the runtime: either way, in the order asked for, for any length.
TEST_F (OnnxModelTest, OutputsOfDeclaredAndOpenShapesComeBackAlike)
{
    const auto model = OnnxModel::getCached (standin::path ("runtime/declared_shapes.onnx"));
    ASSERT_NE (model, nullptr);
    for (const int64_t frames : { 1, 2, 5 })
    {
        Tensor input { { 1, frames, 3 }, {} };
        for (int64_t i = 0; i < 3 * frames; ++i)
            input.data.push_back ((float) i);
        const auto outputs = model->run ({ "x" }, { input }, { "unknown_name", "declared", "open" });
        ASSERT_EQ (outputs.size(), 3u);
        EXPECT_EQ (outputs[1].shape, (std::vector<int64_t> { 1, frames, 3 }));
        EXPECT_EQ (outputs[2].shape, (std::vector<int64_t> { 1, frames, 3 }));
        EXPECT_EQ (outputs[0].shape, (std::vector<int64_t> { 1, frames, 1 }));
        for (size_t i = 0; i < input.data.size(); ++i)
        {
            EXPECT_EQ (outputs[1].data[i], input.data[i] + 1.0f) << frames << " frames, value " << i;
            EXPECT_EQ (outputs[2].data[i], input.data[i] * 2.0f) << frames << " frames, value " << i;
        }
        // Row j of the input holds 3j, 3j + 1 and 3j + 2, which add up to 9j + 3; row 2 gives 6 +
        // 7 + 8 = 21.
        for (size_t j = 0; j < (size_t) frames; ++j)
            EXPECT_EQ (outputs[0].data[j], 9.0f * (float) j + 3.0f) << frames << " frames, row " << j;
    }
}

// Whatever the runtime runs on a thread of its own outlives every model and the environment, and
// its static teardown at exit races the exit handlers: its official build's telemetry uploader
// read a string they had freed. The only threads a model brings are the program's own pool, which
// the environment joins as it goes.
TEST_F (OnnxModelTest, TheRuntimeStartsNoThreadOfItsOwn)
{
    const auto threadsNow = []
    {
        std::map<juce::String, juce::String> names;
        // Linux lists each thread of the process as a folder named by its id, and the file comm
        // inside holds the thread's name followed by a newline, hence the trim.
        for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
            names[task.getFileName()] = task.getChildFile ("comm").loadFileAsString().trim();
        return names;
    };
    // Each test runs in a process of its own, so this is the process's first environment.
    const auto before = threadsNow();
    // The first model has to be loaded after the snapshot above, or the threads it brings would
    // count as already there.
    const auto model = OnnxModel::getCached (plusOne);
    ASSERT_NE (model, nullptr);
    EXPECT_EQ (addOne (*model, { 1.0f }), (std::vector<float> { 2.0f }));
    // Gives threads that start late time to appear and take their names before the second look.
    juce::Thread::sleep (200);
    for (const auto& [id, name] : threadsNow())
    {
        if (before.count (id) == 0)
        {
            EXPECT_EQ (name, "Model pool") << "thread " << id << " started with the model";
        }
    }
}

TEST_F (OnnxModelTest, TheCacheSharesOneModelPerPathNameEvenForTheSameFile)
{
    const auto first = OnnxModel::getCached (plusOne);
    EXPECT_EQ (OnnxModel::getCached (plusOne), first);

    const auto folder = testsignals::makeTempFolder ("onnx-link");
    const auto link = folder.getChildFile ("linked.onnx");
    ASSERT_TRUE (plusOne.createSymbolicLink (link, true));
    // The link leads to the same file, yet its path is another key, so a second model is loaded.
    const auto throughLink = OnnxModel::getCached (link);
    ASSERT_NE (throughLink, nullptr);
    EXPECT_NE (throughLink, first);
    // Deleting does not follow symbolic links by default, so the shared plus_one.onnx survives.
    folder.deleteRecursively();
}

TEST_F (OnnxModelTest, AFailedLoadIsRememberedUntilTheCacheIsCleared)
{
    const auto folder = testsignals::makeTempFolder ("onnx-late");
    const auto late = folder.getChildFile ("late.onnx");
    EXPECT_EQ (OnnxModel::getCached (late), nullptr);

    ASSERT_TRUE (plusOne.copyFileTo (late));
    // The file is valid by now, but the null from the first attempt is still in the cache.
    EXPECT_EQ (OnnxModel::getCached (late), nullptr);

    OnnxModel::clearCache();
    EXPECT_NE (OnnxModel::getCached (late), nullptr);
    folder.deleteRecursively();
}

TEST_F (OnnxModelTest, AFileThatIsNoModelGivesNull)
{
    const auto folder = testsignals::makeTempFolder ("onnx-text");
    const auto text = folder.getChildFile ("text.onnx");
    ASSERT_TRUE (text.replaceWithText ("not a model"));
    EXPECT_EQ (OnnxModel::getCached (text), nullptr);
    // The constructor lets the runtime's exception through, where getCached turns the same failure
    // into null.
    EXPECT_THROW (OnnxModel model (text), Ort::Exception);
    folder.deleteRecursively();
}

TEST_F (OnnxModelTest, AHolderKeepsRunningAClearedModelWhileTheCacheLoadsANewOne)
{
    const auto held = OnnxModel::getCached (plusOne);
    ASSERT_NE (held, nullptr);
    OnnxModel::clearCache();

    EXPECT_EQ (addOne (*held, { 5.0f }), (std::vector<float> { 6.0f }));
    const auto fresh = OnnxModel::getCached (plusOne);
    ASSERT_NE (fresh, nullptr);
    // The old model is still held here, so its address cannot be reused and different pointers do
    // mean a second load.
    EXPECT_NE (fresh, held);
}

TEST_F (OnnxModelTest, FailingRunsThrowTheRuntimesExceptionAndLeaveTheModelUsable)
{
    const auto model = OnnxModel::getCached (plusOne);
    ASSERT_NE (model, nullptr);

    struct Case
    {
        const char* what;
        std::vector<std::string> inputNames;
        std::vector<Tensor> inputs;
        std::vector<std::string> outputNames;
    };
    // Each case breaks one rule of a call: names must exist in the graph, the value count must
    // equal the product of the shape (4 against 3 values, 1 against 2), and there must be as many
    // names as inputs. The -1 that is fine in a graph's declared shape is refused in a tensor, and
    // the output "n" exists but is refused for its type.
    const Case cases[] = {
        { "an output the graph lacks", { "x" }, { Tensor { { 2 }, { 1.0f, 2.0f } } }, { "missing" } },
        { "an input the graph lacks", { "nope" }, { Tensor { { 2 }, { 1.0f, 2.0f } } }, { "y" } },
        { "fewer values than the shape", { "x" }, { Tensor { { 4 }, { 1.0f, 2.0f, 3.0f } } }, { "y" } },
        { "more values than the shape", { "x" }, { Tensor { { 1 }, { 1.0f, 2.0f } } }, { "y" } },
        { "a negative dimension", { "x" }, { Tensor { { -1 }, { 1.0f } } }, { "y" } },
        { "a name for no input", { "x", "x" }, { Tensor { { 1 }, { 1.0f } } }, { "y" } },
        { "an output that is not float", { "x" }, { Tensor { { 2 }, { 1.0f, 2.0f } } }, { "n" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_THROW (model->run (c.inputNames, c.inputs, c.outputNames), Ort::Exception);
        // A correct run after each failure shows that the same model instance is not left in a bad
        // state.
        EXPECT_EQ (addOne (*model, { 1.0f, -1.0f }), (std::vector<float> { 2.0f, 0.0f }));
    }
}
}
