// Spectral measurements, the STFT, mask coverage and spectrogram rendering on long audio.
// Each benchmark reports its time and, as peak_MB, the most memory its call held at once.
// Run with scripts/bench (e.g. scripts/bench --benchmark_filter=Spectrogram).
#include "analysis/Analysis.h"
#include "analysis/SpectralMask.h"
#include "analysis/Spectrogram.h"
#include "analysis/Stft.h"

#include "PeakMemory.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
// Times the analysis code on synthetic 48 kHz audio and registers the cases with Google Benchmark.
// The whole-signal measurements and the ten-minute renders share one stereo fixture, built on
// first use, and go through measure, which resets the memory peak before each call and keeps the
// highest value seen. The STFT and mask cases run their own loops and report items processed
// instead of memory. Fixtures are made before the timed loops start, so their cost stays out of
// the times.
constexpr double rate = 48000.0;

// Noise with a few steady tones, so that every measurement has something to find.
juce::AudioBuffer<float> makeAudio (int numChannels, double seconds)
{
    const int length = (int) (rate * seconds);
    juce::AudioBuffer<float> buffer (numChannels, length);
    // The fixed seed gives the same noise on every run. One generator serves the channels in turn,
    // so their noise differs while their tones are identical.
    juce::Random random (7);
    for (int c = 0; c < numChannels; ++c)
    {
        auto* samples = buffer.getWritePointer (c);
        // Noise of at most 0.05 plus tones of 0.2 and 0.1 keeps the peak within 0.35, well below
        // full scale.
        for (int i = 0; i < length; ++i)
            samples[i] = 0.05f * (2.0f * random.nextFloat() - 1.0f) + 0.2f * (float) std::sin (2.0 * M_PI * 440.0 * i / rate) + 0.1f * (float) std::sin (2.0 * M_PI * 3150.0 * i / rate);
    }
    return buffer;
}

const juce::AudioBuffer<float>& tenMinutesOfStereo()
{
    // Built on the first call and kept until exit: 600 s x 48000 x 2 channels x 4 bytes is about
    // 230 MB.
    static const auto audio = makeAudio (2, 600.0);
    return audio;
}

juce::Range<juce::int64> whole (const juce::AudioBuffer<float>& audio) { return { 0, audio.getNumSamples() }; }

template <typename Call>
void measure (benchmark::State& state, Call&& call)
{
    std::size_t peak = 0;
    for (auto _ : state)
    {
        peakmemory::reset();
        // Handing the result over keeps the call from being optimised away; it is dropped at the
        // end of this statement, before the peak is read.
        benchmark::DoNotOptimize (call());
        peak = std::max (peak, peakmemory::peakBytesSinceReset());
    }
    state.counters["peak_MB"] = (double) peak / 1e6;
}

void BM_SpectrumBandsDb (benchmark::State& state)
{
    const auto& audio = tenMinutesOfStereo();
    measure (state, [&]
             { return Analysis::spectrumBandsDb (audio, whole (audio), 64); });
}

void BM_ErbSpectrum (benchmark::State& state)
{
    const auto& audio = tenMinutesOfStereo();
    measure (state, [&]
             { return Analysis::erbSpectrum (audio, whole (audio), rate, 64); });
}

void BM_SpectralTimeline (benchmark::State& state)
{
    const auto& audio = tenMinutesOfStereo();
    measure (state, [&]
             { return Analysis::spectralTimeline (audio, whole (audio), rate); });
}

void BM_DetectTonalComponents (benchmark::State& state)
{
    const auto& audio = tenMinutesOfStereo();
    measure (state, [&]
             { return Analysis::detectTonalComponents (audio, whole (audio), rate, 20.0f, 10); });
}

// Forward and inverse over one minute of mono; items are input samples.
void BM_StftRoundTrip (benchmark::State& state)
{
    const int frameSize = (int) state.range (0), hop = (int) state.range (1);
    const Stft stft (frameSize, hop, Stft::vorbisWindow (frameSize), 1.0f, 1.0f);
    const auto audio = makeAudio (1, 60.0);
    const int length = audio.getNumSamples();
    std::vector<float> out ((size_t) length);
    for (auto _ : state)
    {
        // The frames are created afresh in each pass, so that counts towards the time; the Stft,
        // the input and the output buffer are made once outside the loop.
        const auto frames = stft.forward (audio.getReadPointer (0), length);
        stft.inverse (frames, out.data(), length);
        benchmark::DoNotOptimize (out.data());
    }
    state.SetItemsProcessed (state.iterations() * length);
}

// A rectangle, an ellipse and a polygon with both feathers, probed over a grid of points.
void BM_SpectralMaskCoverage (benchmark::State& state)
{
    SpectralMask mask;
    SpectralRegion rectangle;
    rectangle.startS = 1.0, rectangle.endS = 3.0, rectangle.lowHz = 200.0, rectangle.highHz = 900.0;
    rectangle.featherHz = 50.0, rectangle.featherMs = 20.0;
    // The copy keeps the feathers and the 200 to 900 Hz limits; only the shape and the times
    // change.
    auto ellipse = rectangle;
    ellipse.shape = SpectralRegion::Shape::Ellipse;
    ellipse.startS = 4.0, ellipse.endS = 6.0;
    SpectralRegion polygon;
    polygon.shape = SpectralRegion::Shape::Polygon;
    polygon.points = { { 6.5, 1000.0 }, { 8.0, 1500.0 }, { 7.5, 4000.0 }, { 6.8, 3000.0 }, { 6.4, 2000.0 } };
    polygon.featherHz = 50.0, polygon.featherMs = 20.0;
    mask.regions = { rectangle, ellipse, polygon };

    constexpr int steps = 100;
    for (auto _ : state)
    {
        float total = 0.0f;
        // The grid runs to 99 x 0.09 = 8.91 s and 99 x 50 = 4950 Hz, past the polygon's furthest
        // points at 8 s and 4000 Hz, so it probes both inside and outside the regions.
        for (int t = 0; t < steps; ++t)
            for (int f = 0; f < steps; ++f)
                total += mask.coverage (t * 0.09, f * 50.0);
        benchmark::DoNotOptimize (total);
    }
    state.SetItemsProcessed (state.iterations() * steps * steps);
}

void BM_SpectrogramRender (benchmark::State& state)
{
    const int width = (int) state.range (0), height = (int) state.range (1), minutes = (int) state.range (2);
    // The hour is mono to keep the fixture itself within reason; the renderer's cost is per frame.
    const auto longAudio = minutes == 10 ? juce::AudioBuffer<float>() : makeAudio (1, minutes * 60.0);
    // Both arms are const lvalues, so this binds a reference and copies no audio.
    const auto& audio = minutes == 10 ? tenMinutesOfStereo() : longAudio;
    const spectrogram::Options options { width, height, spectrogram::FreqScale::Log, 0.0f };
    measure (state, [&]
             { return spectrogram::render (audio, whole (audio), rate, options).getWidth(); });
}
}

BENCHMARK (BM_SpectrumBandsDb)->Unit (benchmark::kMillisecond)->Iterations (2);
BENCHMARK (BM_ErbSpectrum)->Unit (benchmark::kMillisecond)->Iterations (2);
BENCHMARK (BM_SpectralTimeline)->Unit (benchmark::kMillisecond)->Iterations (2);
BENCHMARK (BM_DetectTonalComponents)->Unit (benchmark::kMillisecond)->Iterations (2);
// Both pairs hop by half a frame. No iteration count is fixed here, so the library chooses one.
BENCHMARK (BM_StftRoundTrip)->Args ({ 2048, 1024 })->Args ({ 960, 480 })->Unit (benchmark::kMillisecond);
BENCHMARK (BM_SpectralMaskCoverage)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_SpectrogramRender)
    ->Args ({ 800, 256, 10 })
    ->Args ({ 2000, 1000, 10 })
    ->Args ({ 800, 256, 60 })
    ->Args ({ 2000, 1000, 60 })
    ->Unit (benchmark::kMillisecond)
    ->Iterations (3);
