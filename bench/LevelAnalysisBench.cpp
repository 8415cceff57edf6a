// The loudness measurement over ten minutes of 48 kHz stereo, and its true peak of one channel. Run with scripts/bench.
#include "analysis/Analysis.h"
#include "analysis/TruePeak.h"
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

// The true peak of one channel alone, on this thread (the loudness measures the channels on
// threads of their own, which the CPU time column would not show).
void BM_TruePeakChannel (benchmark::State& state)
{
    static const auto audio = benchsupport::noise (1, tenMinutes, 0.25f, 43);
    for (auto _ : state)
        benchmark::DoNotOptimize (truepeak::ofChannel (audio.getReadPointer (0), tenMinutes, benchRate));
}
}

BENCHMARK (BM_TruePeakChannel)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (BM_Loudness)->Unit (benchmark::kMillisecond)->Iterations (2);
