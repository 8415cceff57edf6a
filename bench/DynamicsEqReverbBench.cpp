// Ten minutes of 48 kHz stereo through the dynamics effects, the EQ and the reverb with their
// default settings. Reports seconds of processing per minute of audio and the process's peak
// resident memory. Run with scripts/bench.
#include "effects/Compressor.h"
#include "effects/Limiter.h"
#include "effects/NoiseGate.h"
#include "effects/ParametricEQ.h"
#include "effects/Reverb.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace
{
constexpr double rate = 48000.0;
constexpr int minutes = 10;
// 28,800,000 samples per channel, which still fits an int; a stereo float buffer of this length
// takes about 220 MB.
constexpr int length = (int) rate * 60 * minutes;

// Built on the first call and shared by every benchmark here, so callers copy it rather than
// process it. The fixed seed gives each run the same noise.
const juce::AudioBuffer<float>& programme()
{
    static const juce::AudioBuffer<float> audio = []
    {
        juce::AudioBuffer<float> buffer (2, length);
        juce::Random random (7);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
            {
                // Noise under a slow swell, so the dynamics effects have work to do.
                const auto swell = 0.5f + 0.45f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * i / (rate * 3.0));
                // The swell runs between 0.05 and 0.95 over three seconds (144,000 samples), and
                // nextFloat's 0 to 1 is stretched to -1 to 1 before scaling.
                buffer.setSample (c, i, swell * (2.0f * random.nextFloat() - 1.0f));
            }
        return buffer;
    }();
    return audio;
}

// A high-water mark for the whole process: it never falls, so a benchmark run after a hungrier one
// reports that one's peak. Filter to a single benchmark for its own figure.
double peakResidentMegabytes()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return (double) usage.ru_maxrss / 1024.0; // kilobytes on Linux
}

void render (benchmark::State& state, Effect& effect)
{
    juce::AudioBuffer<float> working (2, length);
    for (auto _ : state)
    {
        state.PauseTiming();
        // The effect works in place, so each pass needs fresh input. The first call also generates
        // the noise, which the paused clock leaves out.
        working.makeCopyOf (programme(), true);
        state.ResumeTiming();
        effect.apply (working, { 0, length }, rate);
        benchmark::DoNotOptimize (working.getReadPointer (0));
    }
    // The rate is minutes times iterations over measured time, then inverted: 3 iterations in 6 s
    // give 10 * 3 / 6 = 5, reported as 0.2 s.
    state.counters["s_per_audio_min"] = benchmark::Counter ((double) minutes,
                                                            benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["peak_rss_MB"] = peakResidentMegabytes();
}

void BM_Compressor (benchmark::State& state) { Compressor effect; render (state, effect); }
void BM_Limiter (benchmark::State& state) { Limiter effect; render (state, effect); }
void BM_NoiseGate (benchmark::State& state) { NoiseGate effect; render (state, effect); }
void BM_ParametricEQ (benchmark::State& state) { ParametricEQ effect; render (state, effect); }
void BM_Reverb (benchmark::State& state) { Reverb effect; render (state, effect); }

void BM_ParametricEQ_EightBands (benchmark::State& state)
{
    std::vector<ParametricEQ::Band> bands;
    // Types repeat after six, so bands 6 and 7 reuse types 0 and 1, while the second value doubles
    // from 60 to 7680.
    for (int i = 0; i < 8; ++i)
        bands.push_back ({ (ParametricEQ::BandType) (i % 6), 60.0f * (float) (1 << i), 3.0f, 1.0f, true });
    ParametricEQ effect (bands);
    render (state, effect);
}
}

// With no fixed iteration count the library picks one; the unit leaves s_per_audio_min in seconds.
BENCHMARK (BM_Compressor)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_Limiter)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_NoiseGate)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ParametricEQ)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ParametricEQ_EightBands)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_Reverb)->Unit (benchmark::kMillisecond);
