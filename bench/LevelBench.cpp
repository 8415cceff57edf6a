// Ten minutes of 48 kHz stereo through the level effects and the loudness measurement, next
// to a plain copy of the same audio as the floor; the floor and Gain also at 1 and 60 minutes.
// Every buffer is made and first touched before the clock starts. Run with scripts/bench.
#include "analysis/Analysis.h"
#include "effects/Gain.h"
#include "effects/Normalize.h"

#include <benchmark/benchmark.h>

#include <map>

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

// Stereo noise of the given length, made once per length.
const juce::AudioBuffer<float>& minutesOfStereo (int minutes)
{
    if (minutes == 10)
        return tenMinutesOfStereo();
    static std::map<int, juce::AudioBuffer<float>> made;
    auto& audio = made[minutes];
    if (audio.getNumSamples() == 0)
    {
        const int length = (int) benchRate * 60 * minutes;
        audio.setSize (2, length);
        juce::Random random (42);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                audio.setSample (c, i, 0.25f * (2.0f * random.nextFloat() - 1.0f));
    }
    return audio;
}

void runEffect (benchmark::State& state, Effect& effect, int minutes = 10)
{
    const auto& source = minutesOfStereo (minutes);
    juce::AudioBuffer<float> working;
    working.makeCopyOf (source); // its pages are touched here, not on the clock
    for (auto _ : state)
    {
        state.PauseTiming();
        working.makeCopyOf (source, true);
        state.ResumeTiming();
        effect.apply (working, { 0, source.getNumSamples() }, benchRate);
        benchmark::DoNotOptimize (working.getReadPointer (0));
    }
}

// A warm copy: the source exists and the target's pages were written once before timing.
void BM_CopyFloor (benchmark::State& state)
{
    const auto& source = minutesOfStereo ((int) state.range (0));
    juce::AudioBuffer<float> working;
    working.makeCopyOf (source);
    for (auto _ : state)
    {
        working.makeCopyOf (source, true);
        benchmark::DoNotOptimize (working.getReadPointer (0));
    }
}

void BM_Gain (benchmark::State& state)
{
    Gain gain;
    gain.gainDb = -3.0f;
    runEffect (state, gain, (int) state.range (0));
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

BENCHMARK (BM_CopyFloor)->Arg (1)->Arg (10)->Arg (60)->ArgName ("minutes")->Unit (benchmark::kMillisecond);
BENCHMARK (BM_Gain)->Arg (1)->Arg (10)->Arg (60)->ArgName ("minutes")->Unit (benchmark::kMillisecond);
BENCHMARK (BM_NormalizePeak)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_NormalizeLoudness)->Unit (benchmark::kMillisecond)->Iterations (2);
BENCHMARK (BM_Loudness)->Unit (benchmark::kMillisecond)->Iterations (2);
BENCHMARK_MAIN();
