// The loudness measurement over ten minutes of 48 kHz stereo. Run with scripts/bench.
#include "analysis/Analysis.h"
#include "bench/BenchSupport.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double benchRate = 48000.0;
constexpr int tenMinutes = (int) benchRate * 600;

void BM_Loudness (benchmark::State& state)
{
    static const auto audio = benchsupport::noise (2, tenMinutes, 0.25f, 42);
    for (auto _ : state)
        benchmark::DoNotOptimize (Analysis::loudness (audio, { 0, tenMinutes }, benchRate));
}
}

BENCHMARK (BM_Loudness)->Unit (benchmark::kMillisecond)->Iterations (2);
