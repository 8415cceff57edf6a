// Hosted plug-ins: ten minutes of 48 kHz stereo rendered offline through an LSP LV2 effect,
// next to a plain copy of the same audio, the scan of the system's plug-in folders with an
// empty list (cold) and with the list a scan left (warm), and what an LV2 plug-in's open editor
// costs the message thread. Run with scripts/bench.
#include "bench/BenchSupport.h"
#include "plugins/PluginEffect.h"
#include "plugins/PluginManager.h"
#include "plugins/PluginProcess.h"
#include "plugins/PluginWindow.h"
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

// LSP's plug-in with the largest state: a thousand settings, all of them in its state.
constexpr const char* largeStatePluginUri = "http://lsp-plug.in/plugins/lv2/sc_mb_dyna_processor_lr";

// An LV2 plug-in's editor left open with no edit, on LSP's plug-in with the largest state: one
// iteration is a second of the looks its window makes at the editor's edits, ten of them 100 ms
// apart (PluginEffect::takeEditorEdits), and its time is what they took of the message thread in
// that second. The effect's manager knows no plug-in: the effect is handed an instance made here.
void BM_Lv2EditorOpenForASecond (benchmark::State& state)
{
    benchsupport::ensureJuce();
    juce::LV2PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, largeStatePluginUri);
    juce::String error;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    if (! found.isEmpty())
        instance = format.createInstanceFromDescription (*found.getFirst(), benchRate, pluginRenderBlockSize, error);
    if (instance == nullptr)
    {
        state.SkipWithError ("LSP Sidechain Multiband Dynamic Processor LeftRight x8 (lsp-plugins-lv2) is not installed");
        return;
    }

    ScratchSettings scratch;
    PluginManager manager (
        scratch.settings, [] (juce::AudioPluginFormatManager&) {}, scratch.crashFile.getFile());
    PluginEffect effect (manager, *found.getFirst());
    effect.adoptInstance (std::move (instance));
    effect.takeEditorEdits(); // the look made as the window opens prepares the instance
    constexpr int looksPerSecond = 1000 / PluginWindow::editTakingIntervalMs;
    for (auto _ : state)
    {
        double busyMs = 0.0;
        for (int look = 0; look < looksPerSecond; ++look)
        {
            juce::Thread::sleep (PluginWindow::editTakingIntervalMs);
            const auto started = juce::Time::getMillisecondCounterHiRes();
            effect.takeEditorEdits();
            busyMs += juce::Time::getMillisecondCounterHiRes() - started;
        }
        state.SetIterationTime (busyMs / 1000.0);
    }
    state.counters["state_bytes"] = (double) effect.stateBlob.getSize();
    state.counters["parameters"] = effect.instance->getParameters().size();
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
BENCHMARK (BM_Lv2EditorOpenForASecond)->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (10);
BENCHMARK (BM_PluginScanCold)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (BM_PluginScanWarm)->Unit (benchmark::kMillisecond)->Iterations (3);
