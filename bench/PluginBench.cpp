// Hosted plug-ins: ten minutes of 48 kHz stereo rendered offline through an LSP LV2 effect,
// next to a plain copy of the same audio, and the scan of the system's plug-in folders with an
// empty list (cold) and with the list a scan left (warm). Run with scripts/bench.
#include "bench/BenchSupport.h"
#include "plugins/PluginManager.h"
#include "plugins/PluginProcess.h"
#include "tests/support/MessagePump.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double benchRate = 48000.0;
constexpr int tenMinutes = (int) benchRate * 600;

const juce::AudioBuffer<float>& tenMinutesOfStereo()
{
    static const auto audio = benchsupport::noise (2, tenMinutes, 0.25f, 7);
    return audio;
}

// A settings file and crash-protection file of the benchmark's own.
struct ScratchSettings
{
    juce::TemporaryFile settingsFile { ".settings" };
    juce::TemporaryFile crashFile { ".dmp" };
    juce::PropertiesFile settings { settingsFile.getFile(), juce::PropertiesFile::Options() };
};

void addDefaultFormats (juce::AudioPluginFormatManager& formats)
{
    formats.addDefaultFormats();
}

void scanToEnd (PluginManager& manager)
{
    manager.startScan();
    while (manager.isScanning())
        testsupport::pumpMessages (2);
}

void BM_PluginCopyFloor (benchmark::State& state)
{
    // A warm copy: the target's pages are written once before the clock starts.
    juce::AudioBuffer<float> working;
    working.makeCopyOf (tenMinutesOfStereo());
    for (auto _ : state)
    {
        working.makeCopyOf (tenMinutesOfStereo(), true);
        benchmark::DoNotOptimize (working.getReadPointer (0));
    }
}

void BM_LspRenderTenMinutesStereo (benchmark::State& state)
{
    benchsupport::ensureJuce();
    juce::LV2PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, "http://lsp-plug.in/plugins/lv2/comp_delay_stereo");
    juce::String error;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    if (! found.isEmpty())
        instance = format.createInstanceFromDescription (*found.getFirst(), benchRate, pluginRenderBlockSize, error);
    if (instance == nullptr)
    {
        state.SkipWithError ("LSP Delay Compensator Stereo (lsp-plugins-lv2) is not installed");
        return;
    }

    juce::AudioBuffer<float> working (2, tenMinutes);
    for (auto _ : state)
    {
        state.PauseTiming();
        working.makeCopyOf (tenMinutesOfStereo(), true);
        state.ResumeTiming();
        processPluginRegion (*instance, working, { 0, tenMinutes }, benchRate);
        benchmark::DoNotOptimize (working.getReadPointer (0));
    }
}

void BM_PluginScanCold (benchmark::State& state)
{
    benchsupport::ensureJuce();
    for (auto _ : state)
    {
        ScratchSettings scratch;
        PluginManager manager (scratch.settings, addDefaultFormats, scratch.crashFile.getFile());
        scanToEnd (manager);
        state.counters["plugins"] = manager.getNumKnownPlugins();
    }
}

void BM_PluginScanWarm (benchmark::State& state)
{
    benchsupport::ensureJuce();
    ScratchSettings scratch;
    PluginManager manager (scratch.settings, addDefaultFormats, scratch.crashFile.getFile());
    scanToEnd (manager);
    for (auto _ : state)
        scanToEnd (manager);
    state.counters["plugins"] = manager.getNumKnownPlugins();
}
}

BENCHMARK (BM_PluginCopyFloor)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_LspRenderTenMinutesStereo)->Unit (benchmark::kMillisecond)->Iterations (2);
BENCHMARK (BM_PluginScanCold)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (BM_PluginScanWarm)->Unit (benchmark::kMillisecond)->Iterations (3);
