// The swim lanes during a zoom drag: 200 effects in three channel groups and 1,000 notes on ten
// minutes of 48 kHz stereo, 1400 px wide, zoomed from the whole file in by 0.9 per step over 40
// steps and out again. Each step refreshes both lanes (as the editor tab does at every view
// change) and paints them. Each drag with the kept packing is paired with one that repacks at
// every step, the cost the packing had before it was kept. Run with
// scripts/bench --benchmark_filter=Lane.
#include "bench/BenchSupport.h"
#include "effects/Gain.h"
#include "ui/timeline/AnnotationLaneView.h"
#include "ui/timeline/EffectLaneView.h"
#include "ui/timeline/TimelineView.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <random>

namespace
{
constexpr double benchRate = 48000.0;
constexpr int laneWidth = 1400;
constexpr int dragSteps = 40;

double threadCpuSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + (double) now.tv_nsec * 1.0e-9;
}

// Placed straight into the stack and the note list: nothing renders, only the lanes read them.
void populate (AudioDocument& document)
{
    const auto length = document.getLength();
    std::mt19937_64 random (7);
    const auto uniform = [&] (juce::int64 low, juce::int64 high)
    {
        return std::uniform_int_distribution<juce::int64> (low, high) (random);
    };
    for (int i = 0; i < 200; ++i)
    {
        EffectInstance instance;
        instance.id = document.nextEffectId++;
        instance.effect = std::make_unique<Gain>();
        const auto start = uniform (0, length - 1);
        instance.region = { false, start, std::min (length, start + uniform (48000, 20 * 48000)) };
        if (i % 3 != 0)
            instance.channels = { i % 3 - 1 };
        document.effects.push_back (std::move (instance));
    }
    for (int i = 0; i < 1000; ++i)
    {
        Annotation note;
        note.id = document.nextAnnotationId++;
        note.start = uniform (0, length - 1);
        note.end = std::min (length, note.start + uniform (4800, 10 * 48000));
        note.text = "Note " + juce::String (i);
        note.author = i % 2 == 0 ? "user" : "agent";
        note.lane = i;
        document.annotations.push_back (std::move (note));
    }
}

struct Lanes
{
    Lanes()
    {
        benchsupport::ensureJuce();
        document.setAudio (juce::AudioBuffer<float> (2, (int) benchRate * 600), benchRate, 24);
        populate (document);
        view.setSize (laneWidth, 600);
        view.zoomToFit();
        fitSpp = view.samplesPerPixel;
        effects = std::make_unique<EffectLaneView> (document, view);
        notes = std::make_unique<AnnotationLaneView> (document, view);
        for (SwimLane* lane : { (SwimLane*) effects.get(), (SwimLane*) notes.get() })
            lane->setSize (laneWidth, lane->contentHeight);
    }

    AudioDocument document;
    TimelineView view { document };
    double fitSpp = 1.0;
    std::unique_ptr<EffectLaneView> effects;
    std::unique_ptr<AnnotationLaneView> notes;
};

struct DragTimes
{
    double rebuild = 0.0, paint = 0.0;
};

// One drag in and out again; repack makes every step pack the rows anew.
DragTimes zoomDrag (Lanes& lanes, bool repack)
{
    DragTimes times;
    juce::Image image (juce::Image::ARGB, laneWidth, 600, true);
    for (int step = 0; step < 2 * dragSteps; ++step)
    {
        const auto depth = step < dragSteps ? step + 1 : 2 * dragSteps - step - 1;
        lanes.view.samplesPerPixel = lanes.fitSpp * std::pow (0.9, depth);
        lanes.view.viewStart = 0.3 * (double) lanes.document.getLength() * (1.0 - std::pow (0.9, depth));

        const auto start = threadCpuSeconds();
        for (SwimLane* lane : { (SwimLane*) lanes.effects.get(), (SwimLane*) lanes.notes.get() })
            repack ? lane->repackNow() : lane->refresh();
        const auto rebuilt = threadCpuSeconds();
        for (SwimLane* lane : { (SwimLane*) lanes.effects.get(), (SwimLane*) lanes.notes.get() })
        {
            juce::Graphics g (image);
            lane->paintEntireComponent (g, false);
        }
        times.rebuild += rebuilt - start;
        times.paint += threadCpuSeconds() - rebuilt;
    }
    return times;
}

void BM_LaneZoomDrag (benchmark::State& state)
{
    Lanes lanes;
    DragTimes kept, repacked;
    for (auto _ : state)
    {
        const auto a = zoomDrag (lanes, false);
        const auto b = zoomDrag (lanes, true);
        kept.rebuild += a.rebuild;
        kept.paint += a.paint;
        repacked.rebuild += b.rebuild;
        repacked.paint += b.paint;
    }
    const auto steps = (double) state.iterations() * 2 * dragSteps;
    state.counters["rebuild_us"] = 1.0e6 * kept.rebuild / steps;
    state.counters["repack_rebuild_us"] = 1.0e6 * repacked.rebuild / steps;
    state.counters["paint_us"] = 1.0e6 * kept.paint / steps;
    state.counters["repack_paint_us"] = 1.0e6 * repacked.paint / steps;
    state.counters["step_per_repack_step"] = (kept.rebuild + kept.paint) / std::max (repacked.rebuild + repacked.paint, 1.0e-9);
    state.counters["effect_rows"] = lanes.effects->contentHeight / SwimLane::rowHeight;
    state.counters["note_rows"] = lanes.notes->contentHeight / SwimLane::rowHeight;
}
} // namespace

BENCHMARK (BM_LaneZoomDrag)->Unit (benchmark::kMillisecond)->Iterations (5)->Repetitions (3);
