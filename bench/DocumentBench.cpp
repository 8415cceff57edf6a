// Document render costs: a synchronous render beside a warm copy of the same audio, the
// message-thread share of a background render request, and memory after a series of mixed
// edits. Stereo 48 kHz noise of 1 and 10
// minutes with 0, 1 and 5 effects. Run with scripts/bench --benchmark_filter=Document.
#include "bench/BenchSupport.h"
#include "document/AudioDocument.h"
#include "effects/Gain.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <fstream>

namespace
{
constexpr double documentRate = 48000.0;

std::unique_ptr<AudioDocument> makeDocument (int minutes, int numEffects)
{
    auto doc = std::make_unique<AudioDocument>();
    doc->setAudio (benchsupport::noise (2, (int) documentRate * 60 * minutes, 0.25f, 7), documentRate, 24);
    const auto length = doc->getLength();
    for (int i = 0; i < numEffects; ++i)
    {
        Gain gain;
        gain.gainDb = -1.0f - (float) i;
        // Alternate whole-file and half-file placements, every other one on the right channel.
        const Selection range = i % 2 == 0 ? Selection {} : Selection { length / 4, 3 * length / 4 };
        doc->applyEffect (gain, range, i % 2 == 0 ? std::vector<int> {} : std::vector<int> { 1 });
    }
    return doc;
}

double residentMegabytes()
{
    std::ifstream statm ("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return (double) resident * (double) sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
}

void BM_DocumentSyncRender (benchmark::State& state)
{
    auto doc = makeDocument ((int) state.range (0), (int) state.range (1));
    // Past the first renders the retired ring holds renders of its own, whose storage the next
    // render reuses: that steady state is what an editing session sees.
    for (int i = 0; i < 4; ++i)
        doc->render();
    for (auto _ : state)
    {
        doc->render();
        benchmark::DoNotOptimize (doc->getRendered().getSample (0, 0));
    }
}

// The floor a render is measured against: copying the source into a buffer whose pages are
// already in use, as a render that reuses a retired buffer does before it applies anything.
void BM_DocumentWarmCopy (benchmark::State& state)
{
    const auto source = benchsupport::noise (2, (int) documentRate * 60 * (int) state.range (0), 0.25f, 7);
    juce::AudioBuffer<float> target;
    target.makeCopyOf (source);
    for (auto _ : state)
    {
        for (int c = 0; c < source.getNumChannels(); ++c)
            target.copyFrom (c, 0, source, c, 0, source.getNumSamples());
        benchmark::DoNotOptimize (target.getReadPointer (0));
        benchmark::ClobberMemory();
    }
}

// What a live gesture costs the message thread per event: the snapshot (a share of the
// source and the render clones) and the hand-off to the worker, not the render itself.
// Without a message loop the worker's results are dropped unpublished.
void BM_DocumentAsyncRequest (benchmark::State& state)
{
    auto doc = makeDocument ((int) state.range (0), (int) state.range (1));
    const auto id = doc->effects.empty() ? -1 : doc->effects.front().id;
    float value = -3.0f;
    for (auto _ : state)
    {
        if (id > 0)
            doc->find (id)->effect->setParameter ("db", value);
        doc->startAsyncRender();
        value = value < -10.0f ? -3.0f : value - 0.01f;
    }
}

// Twenty effect-stack edits and a few undos and redos of a ten-minute document, then the
// resident memory the document holds (source, rendered buffer, retired ring and history).
void BM_DocumentMemoryAfterEdits (benchmark::State& state)
{
    for (auto _ : state)
    {
        const auto before = residentMegabytes();
        auto doc = makeDocument (10, 0);
        const auto length = doc->getLength();
        std::vector<int> ids;
        for (int edit = 0; edit < 20; ++edit)
        {
            Gain gain;
            gain.gainDb = -0.5f * (float) edit;
            switch (edit % 5)
            {
                case 0:
                    ids.push_back (doc->applyEffect (gain, { edit * length / 40, (edit + 10) * length / 40 }, {}));
                    break;
                case 1:
                    doc->setEffectParameter (ids.back(), "db", -6.0f, true, 0.0f, false);
                    break;
                case 2:
                    doc->setEffectRegion (ids.back(), 0, length / 3, true, doc->find (ids.back())->region, false);
                    break;
                case 3:
                    doc->setEffectChannels (ids.back(), { 0 }, true, {}, false);
                    break;
                default:
                    doc->undo();
                    doc->redo();
                    break;
            }
        }
        state.counters["document_rss_MB"] = residentMegabytes() - before;
        state.counters["peak_rss_MB"] = benchsupport::peakResidentMegabytes();
        benchmark::DoNotOptimize (doc->getRendered().getSample (0, 0));
    }
}
}

BENCHMARK (BM_DocumentSyncRender)->ArgsProduct ({ { 1, 10 }, { 0, 1, 5 } })->ArgNames ({ "minutes", "effects" })->Unit (benchmark::kMillisecond);
BENCHMARK (BM_DocumentWarmCopy)->Arg (1)->Arg (10)->ArgName ("minutes")->Unit (benchmark::kMillisecond);
BENCHMARK (BM_DocumentAsyncRequest)->ArgsProduct ({ { 1, 10 }, { 0, 1, 5 } })->ArgNames ({ "minutes", "effects" })->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_DocumentMemoryAfterEdits)->Unit (benchmark::kMillisecond)->Iterations (1);
