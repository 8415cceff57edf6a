// Destructive edit costs on long documents: deleting ten seconds from the middle, inserting
// a ten-second clip and pasting a ten-second clipboard (same format, and from a 44.1 kHz mono
// source that has to be converted first), each including its synchronous render and history
// step. 48 kHz stereo of 10 and 60 minutes with five effects and a hundred notes, so the
// reconciliation runs too. The edit is undone outside the timing to keep the length fixed.
// Run with scripts/bench --benchmark_filter=BM_Edit. A 60-minute document holds about 1.4 GB per
// copy of its audio; with the rendered audio and the three retired renders the process peaks
// near 8 GB.
#include "bench/BenchSupport.h"
#include "document/AudioDocument.h"
#include "effects/Gain.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double documentRate = 48000.0;
constexpr int clipSeconds = 10;

std::unique_ptr<AudioDocument> makeDocument (int minutes)
{
    auto doc = std::make_unique<AudioDocument>();
    doc->setAudio (benchsupport::noise (2, (int) documentRate * 60 * minutes, 0.25f, 7), documentRate, 24);
    const auto length = doc->getLength();
    for (int i = 0; i < 5; ++i)
    {
        Gain gain;
        gain.gainDb = -1.0f - (float) i;
        const Selection range = i == 0 ? Selection {} : Selection { i * length / 8, (i + 3) * length / 8 };
        doc->applyEffect (gain, range, {});
    }
    for (int i = 0; i < 100; ++i)
        doc->addAnnotation (i * length / 100, i * length / 100 + 48000, "note", {});
    return doc;
}

template <typename Edit>
void runEdit (benchmark::State& state, Edit&& edit)
{
    auto doc = makeDocument ((int) state.range (0));
    const auto middle = doc->getLength() / 2;
    for (auto _ : state)
    {
        edit (*doc, middle);
        state.PauseTiming();
        doc->undo();
        state.ResumeTiming();
    }
    state.counters["peak_rss_MB"] = benchsupport::peakResidentMegabytes();
}

void BM_EditDelete (benchmark::State& state)
{
    runEdit (state, [] (AudioDocument& doc, juce::int64 middle) {
        doc.deleteSelection ({ middle, middle + clipSeconds * (juce::int64) documentRate });
    });
}

void BM_EditInsertClip (benchmark::State& state)
{
    const auto clip = benchsupport::noise (2, clipSeconds * (int) documentRate, 0.25f, 3);
    runEdit (state, [&clip] (AudioDocument& doc, juce::int64 middle) {
        doc.insertBuffer (middle, clip, documentRate, {});
    });
}

// range(1): 0 pastes audio of the document's own format, 1 a 44.1 kHz mono clip.
void BM_EditPaste (benchmark::State& state)
{
    {
        AudioDocument source;
        if (state.range (1) == 0)
            source.setAudio (benchsupport::noise (2, clipSeconds * (int) documentRate, 0.25f, 5), documentRate, 24);
        else
            source.setAudio (benchsupport::noise (1, clipSeconds * 44100, 0.25f, 5), 44100.0, 16);
        source.copySelection ({ 0, source.getLength() });
    }
    runEdit (state, [] (AudioDocument& doc, juce::int64 middle) { doc.pasteAt (middle, {}); });
}
}

BENCHMARK (BM_EditDelete)->Arg (10)->Arg (60)->ArgName ("minutes")->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (BM_EditInsertClip)->Arg (10)->Arg (60)->ArgName ("minutes")->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (BM_EditPaste)->ArgsProduct ({ { 10, 60 }, { 0, 1 } })->ArgNames ({ "minutes", "converted" })->Unit (benchmark::kMillisecond)->Iterations (5);
