// Destructive edit costs on long documents: deleting ten seconds from the middle, inserting
// a ten-second clip and pasting a ten-second clipboard (same format, and from a 44.1 kHz mono
// source that has to be converted first), each including its synchronous render and history
// step. 48 kHz stereo of 10 and 60 minutes with five effects and a hundred notes, so the
// reconciliation runs too. The edit is undone outside the timing to keep the length fixed.
// Each reports its synchronous render alone beside it (render_ms), so an edit's own cost shows.
// BM_EditPeakMemory makes twenty mixed edits and reports the peak resident memory in copies
// of the audio (the source's pieces, the rendered audio and one spare render make three).
// Run with scripts/bench --benchmark_filter=BM_Edit. A 60-minute document holds about 1.4 GB per
// copy of its audio.
#include "bench/BenchSupport.h"
#include "document/AudioDocument.h"
#include "effects/Gain.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <limits>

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

double renderMilliseconds (AudioDocument& doc)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    doc.render();
    return juce::Time::getMillisecondCounterHiRes() - start;
}

double copyMilliseconds (const juce::AudioBuffer<float>& from, juce::AudioBuffer<float>& into)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    into.makeCopyOf (from, true);
    return juce::Time::getMillisecondCounterHiRes() - start;
}

template <typename Edit>
void runEdit (benchmark::State& state, Edit&& edit)
{
    auto doc = makeDocument ((int) state.range (0));
    const auto middle = doc->getLength() / 2;

    // The first edit that lengthens a freshly opened document also gives one buffer room to
    // grow (first-touched pages); it is reported apart from the editing that follows.
    auto start = juce::Time::getMillisecondCounterHiRes();
    edit (*doc, middle);
    state.counters["first_edit_ms"] = juce::Time::getMillisecondCounterHiRes() - start;
    doc->undo();

    // A destructive edit is allowed one full-length copy of its source beside its render.
    juce::AudioBuffer<float> copy;
    copy.makeCopyOf (doc->getRendered().toBuffer()); // its pages are touched here, not on the clock

    double editTotal = 0.0;
    double renderTotal = 0.0;
    double fastestCopy = std::numeric_limits<double>::max();
    for (auto _ : state)
    {
        start = juce::Time::getMillisecondCounterHiRes();
        edit (*doc, middle);
        editTotal += juce::Time::getMillisecondCounterHiRes() - start;
        state.PauseTiming();
        renderTotal += renderMilliseconds (*doc);
        doc->undo();
        fastestCopy = std::min (fastestCopy, copyMilliseconds (doc->getRendered().toBuffer(), copy));
        state.ResumeTiming();
    }
    state.counters["render_ms"] = renderTotal / (double) state.iterations();
    // The fastest copy: a slow one (pages the machine took back meanwhile) would flatter the edit.
    state.counters["copy_ms"] = fastestCopy;
    state.counters["edit_per_render"] = editTotal / renderTotal;
    state.counters["edit_per_render_and_copy"] = editTotal / (renderTotal + fastestCopy * (double) state.iterations());
    state.counters["peak_rss_MB"] = benchsupport::peakResidentMegabytes();
}

void BM_EditDelete (benchmark::State& state)
{
    runEdit (state, [] (AudioDocument& doc, juce::int64 middle)
             { doc.deleteSelection ({ middle, middle + clipSeconds * (juce::int64) documentRate }); });
}

void BM_EditInsertClip (benchmark::State& state)
{
    const auto clip = benchsupport::noise (2, clipSeconds * (int) documentRate, 0.25f, 3);
    runEdit (state, [&clip] (AudioDocument& doc, juce::int64 middle)
             { doc.insertBuffer (middle, clip, documentRate, {}); });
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
    runEdit (state, [] (AudioDocument& doc, juce::int64 middle)
             { doc.pasteAt (middle, {}); });
}

// Twenty deletes, inserts, pastes over a selection, undos and redos of a long document.
void BM_EditPeakMemory (benchmark::State& state)
{
    auto doc = makeDocument ((int) state.range (0));
    const auto copyMegabytes = (double) doc->getLength() * 2.0 * sizeof (float) / (1024.0 * 1024.0);
    const auto clip = benchsupport::noise (2, clipSeconds * (int) documentRate, 0.25f, 3);
    const auto ten = clipSeconds * (juce::int64) documentRate;
    for (auto _ : state)
    {
        for (int edit = 0; edit < 20; ++edit)
        {
            const auto at = (edit + 1) * doc->getLength() / 22;
            switch (edit % 4)
            {
                case 0:
                    doc->deleteSelection ({ at, at + ten });
                    break;
                case 1:
                    doc->insertBuffer (at, clip, documentRate, {});
                    break;
                case 2:
                    doc->insertBuffer (at, clip, documentRate, { at, at + 2 * ten });
                    break;
                default:
                    doc->undo();
                    doc->redo();
                    break;
            }
        }
    }
    // The process's own peak: run one case at a time (--benchmark_filter=BM_EditPeakMemory/minutes:60).
    state.counters["peak_copies"] = benchsupport::peakResidentMegabytes() / copyMegabytes;
    state.counters["peak_rss_MB"] = benchsupport::peakResidentMegabytes();
}
}

BENCHMARK (BM_EditPeakMemory)->Arg (10)->Arg (60)->ArgName ("minutes")->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK (BM_EditDelete)->Arg (10)->Arg (60)->ArgName ("minutes")->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (BM_EditInsertClip)->Arg (10)->Arg (60)->ArgName ("minutes")->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (BM_EditPaste)->ArgsProduct ({ { 10, 60 }, { 0, 1 } })->ArgNames ({ "minutes", "converted" })->Unit (benchmark::kMillisecond)->Iterations (5);
