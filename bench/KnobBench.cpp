// A knob drag in the "Effect" pane on ten minutes of 48 kHz stereo: forty live values on a
// Gain's "db" and the commit at the end, as the inspector sends them (background renders), with
// the document's change messages delivered after each step as the message loop would. Each
// drag is paired with one whose steps render on the message thread, what a drag would cost
// without the background path. Times are the message thread's CPU time per step. Run with
// scripts/bench --benchmark_filter=Knob.
#include "bench/BenchSupport.h"
#include "document/AudioDocument.h"
#include "effects/Gain.h"
#include "tests/support/MessagePump.h"
#include "ui/panes/EffectInspector.h"

#include <benchmark/benchmark.h>

#include <ctime>

namespace
{
constexpr double benchRate = 48000.0;
constexpr int dragSteps = 40;

double threadCpuSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + (double) now.tv_nsec * 1.0e-9;
}

struct Pane
{
    Pane()
    {
        benchsupport::ensureJuce();
        document.setAudio (benchsupport::noise (2, (int) benchRate * 600, 0.25f, 11), benchRate, 24);
        Gain gain;
        effectId = document.applyEffect (gain, { 0, document.getLength() }, {});
        inspector.setBounds (0, 0, 376, 600);
        inspector.setTarget (&document, effectId);
        for (const auto& ctl : inspector.getControls())
            if (ctl.paramId == "db")
                knob = ctl.knob.get();
    }

    ~Pane() { inspector.clear(); }

    // The renders publish through the message loop, so it runs until they are done.
    void settle()
    {
        while (document.isRenderBusy())
            testsupport::pumpMessages (2);
        document.dispatchPendingMessages();
    }

    AudioDocument document;
    EffectInspector inspector;
    int effectId = -1;
    ParamKnob* knob = nullptr;
};

// One drag up to +12 dB and back down to 3 or 6 dB (wherever it did not start, so that every
// drag leaves its undo step); the seconds of message-thread CPU time for all its steps.
double drag (Pane& pane, bool live)
{
    double spent = 0.0;
    const auto old = pane.knob->getValue();
    const auto end = old > 4.5f ? 3.0f : 6.0f;
    const auto half = dragSteps / 2;
    for (int step = 1; step <= dragSteps; ++step)
    {
        const auto value = step <= half ? 12.0f * (float) step / (float) half
                                        : 12.0f + (end - 12.0f) * (float) (step - half) / (float) half;
        const auto start = threadCpuSeconds();
        if (live)
            pane.knob->onLiveChange (value);
        else
            pane.document.setEffectParameter (pane.effectId, "db", value, false, 0.0f, false);
        pane.document.dispatchPendingMessages();
        spent += threadCpuSeconds() - start;
    }
    const auto start = threadCpuSeconds();
    if (live)
        pane.knob->onCommit (end, old);
    pane.document.dispatchPendingMessages();
    spent += threadCpuSeconds() - start;
    pane.settle();
    return spent;
}

void BM_KnobDrag (benchmark::State& state)
{
    Pane pane;
    if (pane.knob == nullptr)
    {
        state.SkipWithError ("no knob for the gain");
        return;
    }
    double live = 0.0, rendering = 0.0;
    for (auto _ : state)
    {
        live += drag (pane, true);
        rendering += drag (pane, false);
    }
    const auto steps = (double) state.iterations() * (dragSteps + 1);
    state.counters["live_step_us"] = 1.0e6 * live / steps;
    state.counters["sync_step_ms"] = 1.0e3 * rendering / steps;
    state.counters["live_per_sync"] = live / std::max (rendering, 1.0e-9);
    state.counters["undo_steps"] = pane.document.history.getNumSteps();
}
} // namespace

BENCHMARK (BM_KnobDrag)->Unit (benchmark::kMillisecond)->Iterations (3)->Repetitions (3);
