// The sound classifier with the real YAMNet graph: real-time factor and peak memory over 1, 10
// and 60 minutes of 16 kHz mono, in bounded runs (Yamnet::classify) and, for comparison, as one
// run of the graph over the whole signal. The graph is the installed one (QEL_YAMNET_DIR or
// models/yamnet), else it is converted from the published TensorFlow Lite model in
// $DOREZ_MODEL_DIR/yamnet-tflite or the shared models folder beside the clone; without either the
// benchmarks report an error and measure nothing.
#include "analysis/neural/NeuralCaches.h"
#include "analysis/neural/Yamnet.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cmath>
#include <fstream>
#include <string>

namespace
{
constexpr int classifierRate = 16000;

// The process's resident memory is the measure: the runtime allocates with malloc, which
// PeakMemory does not see. Resetting the kernel's high-water mark makes it per call.
long statusKilobytes (const char* field)
{
    std::ifstream status ("/proc/self/status");
    std::string line;
    while (std::getline (status, line))
        if (line.rfind (field, 0) == 0)
            return std::stol (line.substr (std::string (field).size()));
    return 0;
}

long resetResidentPeak()
{
    malloc_trim (0);
    std::ofstream ("/proc/self/clear_refs") << "5";
    return statusKilobytes ("VmRSS:");
}

double residentPeakMegabytesSince (long residentKilobytesAtReset)
{
    return (double) (statusKilobytes ("VmHWM:") - residentKilobytesAtReset) / 1024.0;
}

juce::File publishedTflite()
{
    const auto modelDir = juce::SystemStats::getEnvironmentVariable ("DOREZ_MODEL_DIR", {});
    for (const auto& folder : { modelDir.isNotEmpty() ? juce::File (modelDir) : juce::File(),
                                juce::File (DOREZ_SOURCE_DIR).getSiblingFile ("shared").getChildFile ("models") })
        if (folder != juce::File() && folder.getChildFile ("yamnet-tflite/yamnet.tflite").existsAsFile())
            return folder.getChildFile ("yamnet-tflite/yamnet.tflite");
    return {};
}

// The installed graph, or one converted once per run into a temporary folder (removed at exit).
juce::File realClassifierFolder()
{
    struct Folder
    {
        Folder()
        {
            const auto installed = Yamnet::defaultModelDir();
            if (installed != juce::File() && installed.getChildFile ("yamnet.onnx").existsAsFile())
            {
                path = installed;
                return;
            }
            const auto tflite = publishedTflite();
            if (tflite == juce::File())
                return;
            converted = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("dorez-bench-yamnet", {}, false);
            converted.createDirectory();
            juce::ChildProcess python;
            const juce::StringArray command { "/usr/bin/python3", DOREZ_SOURCE_DIR "/scripts/yamnet/tflite_to_onnx.py",
                                              tflite.getFullPathName(),
                                              converted.getChildFile ("yamnet.onnx").getFullPathName() };
            if (python.start (command) && python.waitForProcessToFinish (300000) && python.getExitCode() == 0)
                path = converted;
        }

        ~Folder() { converted.deleteRecursively(); }

        juce::File path, converted;
    };
    static const Folder folder;
    return folder.path;
}

struct ReleaseModels
{
    ~ReleaseModels() { NeuralCaches::clearAll(); }
};

// A tone with vibrato over a little noise: every patch is a full-cost patch either way.
std::vector<float> signalOfMinutes (int minutes)
{
    std::vector<float> samples ((size_t) minutes * 60 * classifierRate);
    juce::Random random (21);
    double phase = 0.0;
    for (size_t i = 0; i < samples.size(); ++i)
    {
        const auto t = (double) i / classifierRate;
        phase += 2.0 * juce::MathConstants<double>::pi * 330.0 * (1.0 + 0.01 * std::sin (2.0 * juce::MathConstants<double>::pi * 5.0 * t)) / classifierRate;
        samples[i] = 0.2f * (float) std::sin (phase) + 0.02f * (2.0f * random.nextFloat() - 1.0f);
    }
    return samples;
}

template <typename Classify>
void measure (benchmark::State& state, Classify&& classify)
{
    const auto minutes = (int) state.range (0);
    const auto audio = signalOfMinutes (minutes);
    double peakMb = 0.0, elapsedMs = 0.0;
    size_t rows = 0;
    for (auto _ : state)
    {
        const auto atReset = resetResidentPeak();
        const auto started = juce::Time::getMillisecondCounterHiRes();
        rows = classify (audio);
        elapsedMs += juce::Time::getMillisecondCounterHiRes() - started;
        peakMb = std::max (peakMb, residentPeakMegabytesSince (atReset));
    }
    state.counters["real_time_factor"] = elapsedMs / 1000.0 / ((double) state.iterations() * minutes * 60.0);
    state.counters["peak_resident_MB"] = peakMb;
    state.counters["rows"] = (double) rows;
}

// Yamnet::classify: runs of at most Yamnet::patchesPerRun patches.
void BM_ClassifierRealGraph (benchmark::State& state)
{
    const ReleaseModels release;
    const auto classifier = Yamnet::getCached (realClassifierFolder());
    if (classifier == nullptr)
        return state.SkipWithError ("no YAMNet graph: install one, or set DOREZ_MODEL_DIR to a folder with yamnet-tflite/");
    measure (state, [&] (const std::vector<float>& audio)
             { return classifier->classify (audio.data(), (int) audio.size()).scores.size(); });
}

// The whole signal in one run of the graph, as the classifier did before it ran in bounded runs.
void BM_ClassifierRealGraphOneRun (benchmark::State& state)
{
    const ReleaseModels release;
    const auto classifier = Yamnet::getCached (realClassifierFolder());
    if (classifier == nullptr)
        return state.SkipWithError ("no YAMNet graph: install one, or set DOREZ_MODEL_DIR to a folder with yamnet-tflite/");
    measure (state, [&] (const std::vector<float>& audio)
             {
        std::vector<OnnxModel::Tensor> input (1);
        input[0].shape = { (int64_t) audio.size() };
        input[0].data = audio;
        return (size_t) classifier->model->run ({ classifier->inputName }, input, { classifier->outputName }).front().shape[0]; });
}
}

BENCHMARK (BM_ClassifierRealGraph)->Arg (1)->Arg (10)->Arg (60)->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK (BM_ClassifierRealGraphOneRun)->Arg (1)->Arg (10)->Unit (benchmark::kMillisecond)->Iterations (1);
