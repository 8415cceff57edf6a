// The five actions a long recording's user takes most, timed one after another in one process
// as the program runs them (renders and conversions on their workers): a Delete of a minute,
// Normalize over the whole file, Sample Rate 44100 under it (the conversion and the render
// again), the export to FLAC and the save as a project. Counters per action: wall seconds
// (<action>_s) and the process's CPU seconds (<action>_cpu_s), from the call until the document
// is idle again. The file is DOREZ_BENCH_WAV when set (a long 48 kHz WAV), else 180 minutes of
// stereo noise made here. Written to compare two builds' storage on the same file: run each
// build's bench in turn on an idle machine, several times.
//   DOREZ_BENCH_WAV=/path/180.wav scripts/bench --benchmark_filter=BM_LongActions
#include "bench/BenchSupport.h"
#include "document/AudioDocument.h"
#include "document/AudioExport.h"
#include "document/DocumentIO.h"
#include "effects/Normalize.h"
#include "storage/AudioDiskCache.h"
#include "tests/support/MessagePump.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>

namespace
{
double pageFaults()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return (double) usage.ru_minflt;
}

// Huge pages the kernel has given out on a fault, machine-wide (the bench runs alone).
double hugePageFaults()
{
    std::ifstream vmstat ("/proc/vmstat");
    std::string name;
    double value = 0.0;
    while (vmstat >> name >> value)
        if (name == "thp_fault_alloc")
            return value;
    return 0.0;
}

void waitUntilIdle (AudioDocument& doc)
{
    while (doc.isConvertingFormat() || ! doc.isRenderCurrent() || doc.isRenderBusy())
        testsupport::pumpMessages (2);
}

// Empty when the document holds the audio, else why not.
juce::String open (AudioDocument& doc)
{
    juce::String error;
    if (const auto* path = std::getenv ("DOREZ_BENCH_WAV"))
        doc.loadWav (juce::File (path), error);
    else
        doc.setAudio (benchsupport::noise (2, 48000 * 60 * 180, 0.25f, 7), 48000.0, 16);
    return error;
}

void BM_LongActions (benchmark::State& state)
{
    benchsupport::ensureJuce();
    AudioDocument::setDefaultRenderTiming (AudioDocument::RenderTiming::background);
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory);
    const auto exported = folder.getChildFile ("long-actions-bench.flac");
    const auto project = folder.getChildFile ("long-actions-bench.qel");
    std::map<std::string, double> counters;
    const auto measure = [&] (const std::string& name, AudioDocument& doc, const std::function<void()>& action)
    {
        const auto wallStart = juce::Time::getMillisecondCounterHiRes();
        const auto cpuStart = benchsupport::processCpuSeconds();
        const auto faultsStart = pageFaults();
        const auto hugeStart = hugePageFaults();
        action();
        waitUntilIdle (doc);
        counters[name + "_faults"] = pageFaults() - faultsStart;
        counters[name + "_huge"] = hugePageFaults() - hugeStart;
        counters[name + "_disk_MB"] = (double) (AudioDiskCache::mappedBytes() >> 20);
        counters[name + "_s"] = (juce::Time::getMillisecondCounterHiRes() - wallStart) / 1000.0;
        counters[name + "_cpu_s"] = benchsupport::processCpuSeconds() - cpuStart;
    };

    for (auto _ : state)
    {
        auto doc = std::make_unique<AudioDocument>();
        juce::String notOpened;
        measure ("open", *doc, [&]
                 { notOpened = open (*doc); });
        if (notOpened.isNotEmpty())
        {
            state.SkipWithError (notOpened.toRawUTF8());
            return;
        }
        const auto minute = (juce::int64) (doc->sampleRate * 60.0);
        measure ("delete", *doc, [&]
                 { doc->deleteSelection ({ 10 * minute, 11 * minute }); });
        Normalize normalize;
        measure ("normalize", *doc, [&]
                 { doc->applyEffect (normalize, {}, {}); });
        measure ("rate", *doc, [&]
                 {
            const auto start = juce::Time::getMillisecondCounterHiRes();
            doc->resampleInBackground (44100.0);
            while (doc->isConvertingFormat())
                testsupport::pumpMessages (2);
            counters["rate_conversion_s"] = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0; });
        measure ("export", *doc, [&]
                 {
            AudioExport::ExportOptions options;
            options.bitsPerSample = 16;
            juce::String error;
            if (auto prepared = doc->prepareExport (exported, options, error))
                AudioExport::writePrepared (*prepared, error); });
        measure ("save", *doc, [&]
                 {
            juce::String error;
            DocumentIO::saveDocument (*doc, project, {}, error); });
        doc.reset();
        exported.deleteFile();
        project.deleteFile();
    }
    for (const auto& [name, value] : counters)
        state.counters[name] = value;
    state.counters["peak_rss_MB"] = benchsupport::peakResidentMegabytes();
}
}

BENCHMARK (BM_LongActions)->Unit (benchmark::kSecond)->Iterations (1);
