// The message-thread time of each measurement tool of the agent on ten minutes of 48 kHz stereo,
// called through ToolExecutor::execute with its default arguments and no selection, as the
// agent calls it: the interface does not answer while one runs. classify_content runs the
// installed classifier when one is found (QEL_YAMNET_DIR or models/yamnet), else it measures
// only the missing-model answer; the counter "model" says which. Run with
// scripts/bench --benchmark_filter=AgentTool.
#include "agent/tools/ToolExecutor.h"
#include "document/AudioDocument.h"

#if DOREZ_NEURAL_MODELS
#include "analysis/neural/NeuralCaches.h"
#endif

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
constexpr double rate = 48000.0;

// Clicks at 120 BPM over a quiet tone and light noise, so that every measurement has work.
AudioDocument& tenMinutes()
{
    static AudioDocument* doc = []
    {
        const int length = (int) (600 * rate);
        juce::AudioBuffer<float> audio (2, length);
        juce::Random random (11);
        for (int c = 0; c < 2; ++c)
        {
            auto* samples = audio.getWritePointer (c);
            for (int i = 0; i < length; ++i)
            {
                const int sinceClick = i % (int) (rate / 2);
                samples[i] = 0.02f * (2.0f * random.nextFloat() - 1.0f) + 0.1f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * i / rate) + (sinceClick < 480 ? 0.8f * std::exp (-sinceClick / 96.0f) : 0.0f);
            }
        }
        auto* created = new AudioDocument(); // lives to the end of the run
        created->setAudio (std::move (audio), rate, 24);
        return created;
    }();
    return *doc;
}

void runTool (benchmark::State& state, const std::string& name)
{
    ToolExecutor executor ({});
    executor.activeDocument = &tenMinutes();
    bool failed = false;
    for (auto _ : state)
    {
        const auto result = executor.execute (name, nlohmann::json::object());
        failed = result.contains ("error");
        benchmark::DoNotOptimize (result);
    }
    state.counters["model"] = name == "classify_content" && ! failed ? 1.0 : 0.0;
#if DOREZ_NEURAL_MODELS
    // Loaded models go before static destruction takes the caches apart.
    NeuralCaches::clearAll();
#endif
}

const bool registered = []
{
    for (const auto* name : { "get_selection_info", "analyze_dynamics", "analyze_spectrum", "noise_floor", "analyze_stereo",
                              "detect_clipping", "detect_dc_offset", "loudness_curve", "spectral_flux",
                              "spectral_centroid_over_time", "detect_onsets", "detect_tempo", "detect_beats",
                              "detect_tonal_components", "spectrogram", "classify_content" })
    {
        benchmark::RegisterBenchmark ((std::string ("AgentTool/") + name).c_str(),
                                      [tool = std::string (name)] (benchmark::State& state)
                                      { runTool (state, tool); })
            ->Unit (benchmark::kMillisecond)
            ->Iterations (2);
    }
    return true;
}();
}
