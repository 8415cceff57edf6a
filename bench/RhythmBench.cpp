// Onsets, tempo and beats on one minute of 48 kHz stereo: each reports its time per minute of
// audio (the call itself covers exactly one minute) and, as peak_MB, the most memory it held.
#include "analysis/RhythmAnalysis.h"

#include "PeakMemory.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
constexpr double rate = 48000.0;

// Clicks at 120 BPM over light noise.
const juce::AudioBuffer<float>& oneMinuteOfClicks()
{
    static const auto audio = []
    {
        const int length = (int) (60 * rate);
        juce::AudioBuffer<float> buffer (2, length);
        juce::Random random (5);
        for (int c = 0; c < 2; ++c)
        {
            auto* samples = buffer.getWritePointer (c);
            for (int i = 0; i < length; ++i)
            {
                const int sinceClick = i % (int) (rate / 2);
                samples[i] = 0.02f * (2.0f * random.nextFloat() - 1.0f)
                             + (sinceClick < 480 ? 0.8f * std::exp (-sinceClick / 96.0f) : 0.0f);
            }
        }
        return buffer;
    }();
    return audio;
}

template <typename Call>
void perMinute (benchmark::State& state, Call&& call)
{
    const auto& audio = oneMinuteOfClicks();
    const juce::Range<juce::int64> whole { 0, audio.getNumSamples() };
    std::size_t peak = 0;
    for (auto _ : state)
    {
        peakmemory::reset();
        benchmark::DoNotOptimize (call (audio, whole));
        peak = std::max (peak, peakmemory::peakBytesSinceReset());
    }
    state.counters["peak_MB"] = (double) peak / 1e6;
}

void BM_DetectOnsetsPerMinute (benchmark::State& state)
{
    perMinute (state, [] (const auto& audio, auto range) { return Analysis::detectOnsets (audio, range, rate, 1.5f); });
}

void BM_DetectTempoPerMinute (benchmark::State& state)
{
    perMinute (state, [] (const auto& audio, auto range) { return Analysis::detectTempo (audio, range, rate); });
}

// With the tempo given, and with it detected first (a second timeline).
void BM_DetectBeatsPerMinute (benchmark::State& state)
{
    const auto bpm = (float) state.range (0);
    perMinute (state, [bpm] (const auto& audio, auto range) { return Analysis::detectBeats (audio, range, rate, bpm); });
}
}

BENCHMARK (BM_DetectOnsetsPerMinute)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_DetectTempoPerMinute)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_DetectBeatsPerMinute)->Arg (120)->Arg (0)->Unit (benchmark::kMillisecond);
