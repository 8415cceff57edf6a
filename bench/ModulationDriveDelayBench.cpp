// Ten minutes of 48 kHz stereo through each modulation, drive, delay, widener and ladder
// effect with its defaults. Reports the render time per minute of audio and the process's
// peak resident memory after the render; the source and working buffers are allocated before
// any effect runs, so growth beyond "baseline_peak_mb" is the effects' own. Peaks only rise
// within one run: isolate an effect with --benchmark_filter=Chorus for its own figure.
#include "effects/AutoPan.h"
#include "effects/Bitcrusher.h"
#include "effects/Chorus.h"
#include "effects/Delay.h"
#include "effects/Distortion.h"
#include "effects/Flanger.h"
#include "effects/LadderFilter.h"
#include "effects/Phaser.h"
#include "effects/RingModulator.h"
#include "effects/Saturation.h"
#include "effects/StereoWidener.h"
#include "effects/Tremolo.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>

namespace
{
constexpr double renderRate = 48000.0;
constexpr int audioMinutes = 10;
constexpr int renderLength = (int) renderRate * 60 * audioMinutes;

double peakResidentMb()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return (double) usage.ru_maxrss / 1024.0; // kilobytes on Linux
}

struct RenderBuffers
{
    juce::AudioBuffer<float> source { 2, renderLength };
    juce::AudioBuffer<float> working { 2, renderLength };
    double baselinePeakMb = 0.0;

    RenderBuffers()
    {
        juce::Random random (42);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < renderLength; ++i)
                source.setSample (c, i, 0.25f * (2.0f * random.nextFloat() - 1.0f));
        working.makeCopyOf (source, true);
        baselinePeakMb = peakResidentMb();
    }
};

RenderBuffers& renderBuffers()
{
    static RenderBuffers buffers;
    return buffers;
}

template <typename EffectType>
void BM_TenMinutesStereo (benchmark::State& state)
{
    auto& buffers = renderBuffers();
    EffectType effect;
    double renderSeconds = 0.0;
    for (auto _ : state)
    {
        buffers.working.makeCopyOf (buffers.source, true);
        const auto started = std::chrono::steady_clock::now();
        effect.apply (buffers.working, { 0, renderLength }, renderRate);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
        state.SetIterationTime (elapsed.count());
        renderSeconds += elapsed.count();
        benchmark::DoNotOptimize (buffers.working.getReadPointer (0));
    }
    state.counters["ms_per_audio_min"] = 1000.0 * renderSeconds / (double) state.iterations() / audioMinutes;
    state.counters["peak_mb"] = peakResidentMb();
    state.counters["baseline_peak_mb"] = buffers.baselinePeakMb;
}
}

#define DOREZ_RENDER_BENCH(EffectType) \
    BENCHMARK_TEMPLATE (BM_TenMinutesStereo, EffectType)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (2)

DOREZ_RENDER_BENCH (Chorus);
DOREZ_RENDER_BENCH (Flanger);
DOREZ_RENDER_BENCH (Phaser);
DOREZ_RENDER_BENCH (Tremolo);
DOREZ_RENDER_BENCH (AutoPan);
DOREZ_RENDER_BENCH (RingModulator);
DOREZ_RENDER_BENCH (Distortion);
DOREZ_RENDER_BENCH (Saturation);
DOREZ_RENDER_BENCH (Bitcrusher);
DOREZ_RENDER_BENCH (Delay);
DOREZ_RENDER_BENCH (StereoWidener);
DOREZ_RENDER_BENCH (LadderFilter);
