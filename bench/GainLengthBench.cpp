// A warm copy of 1, 10 and 60 minutes of 48 kHz stereo next to a Gain over the same audio, so
// the cost of a plain scaling can be read against its floor at every length. Every buffer is
// made and first written before the clock starts. Run with scripts/bench.
#include "bench/BenchSupport.h"
#include "effects/Gain.h"

#include <benchmark/benchmark.h>

#include <map>

namespace
{
constexpr double benchRate = 48000.0;

// Stereo noise of the given length, made once per length.
const juce::AudioBuffer<float>& minutesOfStereo (int minutes)
{
    static std::map<int, juce::AudioBuffer<float>> made;
    auto& audio = made[minutes];
    if (audio.getNumSamples() == 0)
        audio = benchsupport::noise (2, (int) benchRate * 60 * minutes, 0.25f, 42);
    return audio;
}

void BM_WarmCopy (benchmark::State& state)
{
    const auto& source = minutesOfStereo ((int) state.range (0));
    juce::AudioBuffer<float> working;
    working.makeCopyOf (source); // its pages are touched here, not on the clock
    for (auto _ : state)
    {
        working.makeCopyOf (source, true);
        benchmark::DoNotOptimize (working.getReadPointer (0));
    }
}

void BM_GainOverMinutes (benchmark::State& state)
{
    const auto& source = minutesOfStereo ((int) state.range (0));
    juce::AudioBuffer<float> working;
    working.makeCopyOf (source);
    Gain gain;
    gain.gainDb = -3.0f;
    for (auto _ : state)
    {
        state.PauseTiming();
        working.makeCopyOf (source, true);
        state.ResumeTiming();
        gain.apply (working, { 0, source.getNumSamples() }, benchRate);
        benchmark::DoNotOptimize (working.getReadPointer (0));
    }
}
}

BENCHMARK (BM_WarmCopy)->Arg (1)->Arg (10)->Arg (60)->ArgName ("minutes")->Unit (benchmark::kMillisecond);
BENCHMARK (BM_GainOverMinutes)->Arg (1)->Arg (10)->Arg (60)->ArgName ("minutes")->Unit (benchmark::kMillisecond);
