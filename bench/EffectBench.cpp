// Ten minutes of 48 kHz stereo through every built-in effect with its defaults (and a few
// settings that take another path), next to a plain copy of the same audio as the floor.
// Reports the render time per minute of audio and the process's peak resident memory after
// the render; the source and working buffers are allocated before any effect runs, so growth
// beyond "baseline_peak_mb" is the effects' own. Peaks only rise within one run: isolate an
// effect with --benchmark_filter=Chorus for its own figure.
#include "bench/BenchSupport.h"
#include "effects/AutoPan.h"
#include "effects/Bitcrusher.h"
#include "effects/Chorus.h"
#include "effects/Compressor.h"
#include "effects/Delay.h"
#include "effects/Distortion.h"
#include "effects/Flanger.h"
#include "effects/Gain.h"
#include "effects/LadderFilter.h"
#include "effects/Limiter.h"
#include "effects/NoiseGate.h"
#include "effects/Normalize.h"
#include "effects/ParametricEQ.h"
#include "effects/Phaser.h"
#include "effects/Reverb.h"
#include "effects/RingModulator.h"
#include "effects/Saturation.h"
#include "effects/StereoWidener.h"
#include "effects/Tremolo.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

namespace
{
constexpr double renderRate = 48000.0;
constexpr int audioMinutes = 10;
constexpr int renderLength = (int) renderRate * 60 * audioMinutes;

struct RenderBuffers
{
    juce::AudioBuffer<float> source = benchsupport::noise (2, renderLength, 1.0f, 7);
    juce::AudioBuffer<float> working { 2, renderLength };
    double baselinePeakMb = 0.0;

    RenderBuffers()
    {
        // Noise under a slow swell, so the dynamics effects have work to do.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < renderLength; ++i)
            {
                const auto swell = 0.5f + 0.45f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * i / (renderRate * 3.0));
                source.setSample (c, i, swell * source.getSample (c, i));
            }
        working.makeCopyOf (source, true);
        baselinePeakMb = benchsupport::peakResidentMegabytes();
    }
};

RenderBuffers& renderBuffers()
{
    static RenderBuffers buffers;
    return buffers;
}

void renderTenMinutes (benchmark::State& state, Effect& effect)
{
    auto& buffers = renderBuffers();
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
    state.counters["peak_mb"] = benchsupport::peakResidentMegabytes();
    state.counters["baseline_peak_mb"] = buffers.baselinePeakMb;
}

template <typename EffectType>
void BM_TenMinutesStereo (benchmark::State& state)
{
    EffectType effect;
    renderTenMinutes (state, effect);
}

void BM_CopyFloor (benchmark::State& state)
{
    auto& buffers = renderBuffers();
    for (auto _ : state)
    {
        buffers.working.makeCopyOf (buffers.source, true);
        benchmark::DoNotOptimize (buffers.working.getReadPointer (0));
    }
}

void BM_GainMinus3Db (benchmark::State& state)
{
    Gain gain;
    gain.gainDb = -3.0f;
    renderTenMinutes (state, gain);
}

void BM_NormalizeLoudness (benchmark::State& state)
{
    Normalize normalize;
    normalize.mode = 1;
    renderTenMinutes (state, normalize);
}

void BM_ParametricEQ_EightBands (benchmark::State& state)
{
    std::vector<ParametricEQ::Band> bands;
    for (int i = 0; i < 8; ++i)
        bands.push_back ({ (ParametricEQ::BandType) (i % 6), 60.0f * (float) (1 << i), 3.0f, 1.0f, true });
    ParametricEQ effect (bands);
    renderTenMinutes (state, effect);
}
}

#define DOREZ_RENDER_BENCH(EffectType) \
    BENCHMARK_TEMPLATE (BM_TenMinutesStereo, EffectType)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (2)

BENCHMARK (BM_CopyFloor)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_GainMinus3Db)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (2);
DOREZ_RENDER_BENCH (Normalize);
BENCHMARK (BM_NormalizeLoudness)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (2);
DOREZ_RENDER_BENCH (Compressor);
DOREZ_RENDER_BENCH (Limiter);
DOREZ_RENDER_BENCH (NoiseGate);
DOREZ_RENDER_BENCH (ParametricEQ);
BENCHMARK (BM_ParametricEQ_EightBands)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (2);
DOREZ_RENDER_BENCH (Reverb);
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
