// Onsets, tempo and beats on 1, 10 and 60 minutes of 48 kHz stereo (the "minutes" argument):
// each reports its time per call, per minute of audio as ms_per_audio_min and, as peak_MB, the
// most memory it held.
#include "analysis/RhythmAnalysis.h"

#include "PeakMemory.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>

namespace
{
constexpr double rate = 48000.0;

// Clicks at 120 BPM over light noise, made once per length.
const juce::AudioBuffer<float>& minutesOfClicks (int minutes)
{
    static std::map<int, juce::AudioBuffer<float>> made;
    auto& audio = made[minutes];
    if (audio.getNumSamples() == 0)
    {
        const int length = (int) (60 * rate) * minutes;
        auto& buffer = audio;
        buffer.setSize (2, length);
        juce::Random random (5);
        for (int c = 0; c < 2; ++c)
        {
            auto* samples = buffer.getWritePointer (c);
            for (int i = 0; i < length; ++i)
            {
                const int sinceClick = i % (int) (rate / 2);
                samples[i] = 0.02f * (2.0f * random.nextFloat() - 1.0f) + (sinceClick < 480 ? 0.8f * std::exp (-sinceClick / 96.0f) : 0.0f);
            }
        }
    }
    return audio;
}

template <typename Call>
void perMinute (benchmark::State& state, Call&& call)
{
    const int minutes = (int) state.range (0);
    const auto& audio = minutesOfClicks (minutes);
    const juce::Range<juce::int64> whole { 0, audio.getNumSamples() };
    std::size_t peak = 0;
    for (auto _ : state)
    {
        peakmemory::reset();
        benchmark::DoNotOptimize (call (audio, whole));
        peak = std::max (peak, peakmemory::peakBytesSinceReset());
    }
    state.counters["peak_MB"] = (double) peak / 1e6;
    state.counters["ms_per_audio_min"] = benchmark::Counter (minutes / 1000.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_DetectOnsetsPerMinute (benchmark::State& state)
{
    perMinute (state, [] (const auto& audio, auto range)
               { return Analysis::detectOnsets (audio, range, rate, 1.5f); });
}

void BM_DetectTempoPerMinute (benchmark::State& state)
{
    perMinute (state, [] (const auto& audio, auto range)
               { return Analysis::detectTempo (audio, range, rate); });
}

// With the tempo given, and with it detected first (a second timeline).
void BM_DetectBeatsPerMinute (benchmark::State& state)
{
    const auto bpm = (float) state.range (1);
    perMinute (state, [bpm] (const auto& audio, auto range)
               { return Analysis::detectBeats (audio, range, rate, bpm); });
}
}

BENCHMARK (BM_DetectOnsetsPerMinute)->Arg (1)->Arg (10)->Arg (60)->ArgName ("minutes")->Unit (benchmark::kMillisecond);
BENCHMARK (BM_DetectTempoPerMinute)->Arg (1)->Arg (10)->Arg (60)->ArgName ("minutes")->Unit (benchmark::kMillisecond);
BENCHMARK (BM_DetectBeatsPerMinute)->ArgsProduct ({ { 1, 10, 60 }, { 120, 0 } })->ArgNames ({ "minutes", "bpm" })->Unit (benchmark::kMillisecond);
