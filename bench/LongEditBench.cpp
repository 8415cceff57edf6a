// Long recordings edited as in the program: 48 kHz stereo of 60 and 180 minutes, without effects
// and under Gain, Compressor, ParametricEQ and Reverb, renders on the background worker. Each
// action's time on the calling (message) thread is timed alone; its render is waited for off
// the clock. Counters: the slowest call of each action in ms (delete_ms, undo_ms, redo_ms,
// silence_ms, paste_ms, save_prepare_ms: what a project save keeps the message thread busy),
// and the resident memory after the edits in copies of the audio (rss_copies; the source, the
// render and one spare render make three) with the process peak.
// Run one case at a time: scripts/bench --benchmark_filter=BM_LongEdits/minutes:60/effects:0
#include "bench/BenchSupport.h"
#include "document/AudioDocument.h"
#include "document/DocumentIO.h"
#include "effects/Compressor.h"
#include "effects/Gain.h"
#include "effects/ParametricEQ.h"
#include "effects/Reverb.h"
#include "tests/support/MessagePump.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>

namespace
{
constexpr double documentRate = 48000.0;

double residentMegabytes()
{
    std::ifstream statm ("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return (double) resident * (double) sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
}

void waitForRender (AudioDocument& doc)
{
    while (! doc.isRenderCurrent() || doc.isRenderBusy())
        testsupport::pumpMessages (5);
}

double timed (const std::function<void()>& action)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    action();
    return juce::Time::getMillisecondCounterHiRes() - start;
}

void BM_LongEdits (benchmark::State& state)
{
    benchsupport::ensureJuce();
    AudioDocument::setDefaultRenderTiming (AudioDocument::RenderTiming::background);
    const auto minutes = (int) state.range (0);
    auto doc = std::make_unique<AudioDocument>();
    doc->setAudio (benchsupport::noise (2, (int) documentRate * 60 * minutes, 0.25f, 7), documentRate, 24);
    if (state.range (1) != 0)
    {
        Gain gain;
        Compressor compressor;
        ParametricEQ eq;
        Reverb reverb;
        for (Effect* effect : std::initializer_list<Effect*> { &gain, &compressor, &eq, &reverb })
            doc->applyEffect (*effect, {}, {});
    }
    waitForRender (*doc);
    const auto copyMegabytes = (double) doc->getLength() * 2.0 * sizeof (float) / (1024.0 * 1024.0);
    const auto seconds = [] (int count)
    {
        return (juce::int64) count * (juce::int64) documentRate;
    };

    std::map<std::string, double> slowest;
    const auto note = [&] (const char* name, const std::function<void()>& action)
    {
        slowest[name] = std::max (slowest[name], timed (action));
        waitForRender (*doc);
    };

    for (auto _ : state)
    {
        for (int round = 0; round < 3; ++round)
        {
            const auto at = (round + 1) * doc->getLength() / 5;
            note ("delete_ms", [&]
                  { doc->deleteSelection ({ at, at + seconds (5) }); });
            note ("undo_ms", [&]
                  { doc->undo(); });
            note ("redo_ms", [&]
                  { doc->redo(); });
            note ("silence_ms", [&]
                  { doc->insertSilence (at, seconds (3)); });
            doc->copySelection ({ at, at + seconds (4) });
            note ("paste_ms", [&]
                  { doc->pasteAt (at / 2, {}); });
        }
        const auto project = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("long-edit-bench.qel");
        std::shared_ptr<DocumentIO::PreparedSave> prepared;
        slowest["save_prepare_ms"] = timed ([&]
                                            { prepared = DocumentIO::prepareSave (*doc, project, {}); });
        juce::String error;
        slowest["save_write_ms"] = timed ([&]
                                          { DocumentIO::writeSave (*prepared, error); });
        prepared.reset();
        project.deleteFile();
    }
    for (const auto& [name, ms] : slowest)
        state.counters[name] = ms;
    state.counters["rss_copies"] = residentMegabytes() / copyMegabytes;
    state.counters["peak_rss_MB"] = benchsupport::peakResidentMegabytes();
}
}

BENCHMARK (BM_LongEdits)->ArgsProduct ({ { 60, 180 }, { 0, 1 } })->ArgNames ({ "minutes", "effects" })->Unit (benchmark::kMillisecond)->Iterations (1);
