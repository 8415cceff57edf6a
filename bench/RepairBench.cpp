// Declip on a heavily clipped minute, and Spectral Edit over 1 and 10 minutes. The time is per
// minute of audio; peak_MB is the most the effect held through operator new during one render
// (the audio buffers themselves are malloc'd and not counted).
#include "bench/BenchSupport.h"
#include "effects/Declip.h"
#include "effects/SpectralEdit.h"

#include "PeakMemory.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

namespace
{
constexpr double benchRate = 48000.0;

template <typename MakeEffect>
void renderPerMinute (benchmark::State& state, const juce::AudioBuffer<float>& source, MakeEffect&& makeEffect)
{
    const double minutes = source.getNumSamples() / (benchRate * 60.0);
    juce::AudioBuffer<float> working (source.getNumChannels(), source.getNumSamples());
    double seconds = 0.0;
    std::size_t peak = 0;
    for (auto _ : state)
    {
        working.makeCopyOf (source, true);
        auto effect = makeEffect();
        peakmemory::reset();
        const auto started = std::chrono::steady_clock::now();
        effect.apply (working, { 0, working.getNumSamples() }, benchRate);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
        seconds += elapsed.count();
        peak = std::max (peak, peakmemory::peakBytesSinceReset());
        benchmark::DoNotOptimize (working.getReadPointer (0));
    }
    state.counters["ms_per_audio_min"] = 1000.0 * seconds / (double) state.iterations() / minutes;
    state.counters["peak_MB"] = (double) peak / 1e6;
}

// Arg 0: Auto (AR); arg 1: Cubic.
void BM_DeclipHeavilyClippedMinute (benchmark::State& state)
{
    const auto source = benchsupport::heavilyClipped ((int) benchRate * 60, benchRate);
    renderPerMinute (state, source, [&]
                     {
        Declip declip;
        declip.method = (int) state.range (0);
        return declip; });
}

// Arg: minutes of 48 kHz stereo. An attenuated band over the middle of the range.
void BM_SpectralEdit (benchmark::State& state)
{
    const auto minutes = (int) state.range (0);
    const auto source = benchsupport::noise (2, (int) benchRate * 60 * minutes, 0.5f, 5);
    renderPerMinute (state, source, [&]
                     {
        SpectralRegion region;
        region.startS = 10.0;
        region.endS = 60.0 * minutes - 10.0;
        region.lowHz = 300.0;
        region.highHz = 3000.0;
        region.featherHz = 100.0;
        SpectralMask mask;
        mask.regions.push_back (region);
        return SpectralEdit (mask, SpectralEdit::Mode::Attenuate, -24.0f); });
}
}

BENCHMARK (BM_DeclipHeavilyClippedMinute)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK (BM_SpectralEdit)->Arg (1)->Arg (10)->Unit (benchmark::kMillisecond)->Iterations (1);
