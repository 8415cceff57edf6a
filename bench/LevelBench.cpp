// Ten minutes of 48 kHz stereo through the level effects and the loudness measurement, next
// to a plain copy of the same audio as the floor. Run with scripts/bench.
#include "analysis/Analysis.h"
#include "effects/Gain.h"
#include "effects/Normalize.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double benchRate = 48000.0;
constexpr int tenMinutes = (int) benchRate * 600;

const juce::AudioBuffer<float>& tenMinutesOfStereo()
{
    static const juce::AudioBuffer<float> audio = []
    {
        juce::AudioBuffer<float> buffer (2, tenMinutes);
        juce::Random random (42);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < tenMinutes; ++i)
                buffer.setSample (c, i, 0.25f * (2.0f * random.nextFloat() - 1.0f));
        return buffer;
    }();
    return audio;
}

void runEffect (benchmark::State& state, Effect& effect)
{
    juce::AudioBuffer<float> working (2, tenMinutes);
    for (auto _ : state)
    {
        state.PauseTiming();
        working.makeCopyOf (tenMinutesOfStereo(), true);
        state.ResumeTiming();
        effect.apply (working, { 0, tenMinutes }, benchRate);
        benchmark::DoNotOptimize (working.getReadPointer (0));
    }
}

void BM_CopyFloor (benchmark::State& state)
{
    juce::AudioBuffer<float> working (2, tenMinutes);
    for (auto _ : state)
    {
        working.makeCopyOf (tenMinutesOfStereo(), true);
        benchmark::DoNotOptimize (working.getReadPointer (0));
    }
}

void BM_Gain (benchmark::State& state)
{
    Gain gain;
    gain.gainDb = -3.0f;
    runEffect (state, gain);
}

void BM_NormalizePeak (benchmark::State& state)
{
    Normalize normalize;
    runEffect (state, normalize);
}

void BM_NormalizeLoudness (benchmark::State& state)
{
    Normalize normalize;
    normalize.mode = 1;
    runEffect (state, normalize);
}

void BM_Loudness (benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize (Analysis::loudness (tenMinutesOfStereo(), { 0, tenMinutes }, benchRate));
}
}

BENCHMARK (BM_CopyFloor)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_Gain)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_NormalizePeak)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_NormalizeLoudness)->Unit (benchmark::kMillisecond)->Iterations (2);
BENCHMARK (BM_Loudness)->Unit (benchmark::kMillisecond)->Iterations (2);
BENCHMARK_MAIN();
