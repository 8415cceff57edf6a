/*
 * Scores a mono signal with an ONNX graph, one row of class scores per patch of samples. classify
 * takes the stretches from runsOf, feeds them to appendRows in order and returns the joined rows
 * only if all passes succeed. The constructor leaves model null unless the file loads and the
 * graph has an input and an output, and classify returns nothing without it. Classifiers are
 * shared per folder path in one process-wide cache, which also holds null for folders that failed.
 */
#include "analysis/neural/Yamnet.h"

#include "analysis/ModelFolders.h"
#include "analysis/neural/SharedCache.h"

#include <algorithm>

namespace
{
const char* const modelFileName = "yamnet.onnx";

SharedCache<Yamnet>& classifierCache()
{
    // Built on the first call, so code running during static initialisation cannot reach it too
    // early.
    static SharedCache<Yamnet> cache;
    return cache;
}
}

Yamnet::Yamnet (const juce::File& modelDir)
{
    // A folder with an empty path would name "/yamnet.onnx" at the root: not a model folder.
    if (modelDir == juce::File())
        return;

    model = OnnxModel::getCached (modelDir.getChildFile (modelFileName));
    if (model == nullptr)
        return;
    try
    {
        const auto inputs = model->inputNames();
        const auto outputs = model->outputNames();
        if (! inputs.empty() && ! outputs.empty())
        {
            inputName = inputs.front();
            outputName = outputs.front();
            return;
        }
    }
    catch (const std::exception&)
    {
    }
    // Reached when the graph has no input or no output, or when reading the names threw. Dropping
    // the model makes isValid false.
    model.reset();
}

bool Yamnet::isValid() const { return model != nullptr; }

namespace
{
// Rows the graph makes of numSamples: one patch, then one more for every hop or part of one.
int64_t patchCount (int64_t numSamples)
{
    // Rounds up: 15600 samples or fewer give 1 patch, 15601 give 1 + (1 + 7679) / 7680 = 2.
    const auto beyondFirst = std::max<int64_t> (0, numSamples - Yamnet::patchSamples);
    return 1 + (beyondFirst + Yamnet::patchHopSamples - 1) / Yamnet::patchHopSamples;
}
}

Yamnet::Result Yamnet::classify (const float* samples, int numSamples, const std::function<bool()>& shouldStop) const
{
    Result result;
    if (model == nullptr || numSamples < 1 || samples == nullptr)
        return result;

    for (const auto& run : runsOf (numSamples))
    {
        if (shouldStop && shouldStop())
            return {};
        // Rows of earlier passes are dropped as well, so the caller gets the whole signal's rows
        // or none.
        if (! appendRows (samples + run.start, (int) run.length, result.scores))
            return {};
    }
    return result;
}

std::vector<Yamnet::Run> Yamnet::runsOf (int64_t numSamples)
{
    std::vector<Run> runs;
    const auto patches = patchCount (numSamples);
    // 500000 samples make 65 patches, hence the runs {0, 499440} and {491520, 8480}. The second
    // starts 7920 samples before the first ends, the part patch 64 shares with patch 63, and
    // appendRows pads it to minimumSamples.
    for (int64_t first = 0; numSamples > 0 && first < patches; first += patchesPerRun)
    {
        const auto start = first * patchHopSamples;
        const auto count = std::min<int64_t> (patchesPerRun, patches - first);
        runs.push_back ({ start, std::min<int64_t> (numSamples - start, patchSamples + (count - 1) * patchHopSamples) });
    }
    return runs;
}

bool Yamnet::appendRows (const float* samples, int numSamples, std::vector<std::vector<float>>& rows) const
{
    std::vector<OnnxModel::Tensor> outputs;
    try
    {
        OnnxModel::Tensor input;
        input.data.assign (samples, samples + numSamples);
        if (numSamples < minimumSamples)
            input.data.resize ((size_t) minimumSamples, 0.0f);
        input.shape = { (int64_t) input.data.size() };
        std::vector<OnnxModel::Tensor> inputs;
        inputs.push_back (std::move (input));
        outputs = model->run ({ inputName }, inputs, { outputName });
    }
    catch (...)
    {
        // Also a failed allocation: the caller runs on the message thread or an analysis worker.
        return false;
    }

    if (outputs.empty() || outputs.front().shape.size() != 2)
        return false;
    const auto& scores = outputs.front();
    const auto frames = scores.shape[0];
    const auto classes = scores.shape[1];
    if (frames < 0 || classes < 1 || (size_t) (frames * classes) > scores.data.size())
        return false;
    // Rows of one result share one width, so a pass with another class count fails the
    // classification.
    if (! rows.empty() && rows.front().size() != (size_t) classes)
        return false;

    rows.reserve (rows.size() + (size_t) frames);
    for (int64_t f = 0; f < frames; ++f)
    {
        const auto first = scores.data.begin() + (std::ptrdiff_t) (f * classes);
        rows.emplace_back (first, first + (std::ptrdiff_t) classes);
    }
    return true;
}

juce::File Yamnet::defaultModelDir()
{
    return ModelFolders::find ("QEL_YAMNET_DIR", "models/yamnet", modelFileName);
}

std::shared_ptr<Yamnet> Yamnet::getCached (const juce::File& modelDir)
{
    return classifierCache().get (modelDir.getFullPathName(), [&]
                                  {
        auto classifier = std::make_shared<Yamnet> (modelDir);
        return classifier->isValid() ? classifier : nullptr; });
}

// Leaves the separate cache in OnnxModel alone, so a model file that failed to load stays
// remembered there.
void Yamnet::clearCache() { classifierCache().clear(); }
