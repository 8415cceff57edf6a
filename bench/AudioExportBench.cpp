// Encode speed of every export format on ten minutes of 44.1 kHz stereo, as a multiple of real
// time (the "realtime" counter), and the throughput of AudioConvert::resample. Run with scripts/bench.
#include "document/AudioConvert.h"
#include "document/AudioExport.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double exportRate = 44100.0;
constexpr double tenMinutesInSeconds = 600.0;
// 26,460,000 samples per channel, which still fits an int.
constexpr int tenMinutes = (int) (exportRate * tenMinutesInSeconds);

// Made on the first call and shared by all the benchmarks here, which fetch it before their timed
// loops.
const juce::AudioBuffer<float>& tenMinutesOfMusicLikeStereo()
{
    // Tones under noise: closer to what lossy encoders see than pure noise or silence.
    static const juce::AudioBuffer<float> audio = []
    {
        juce::AudioBuffer<float> buffer (2, tenMinutes);
        juce::Random random (42);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < tenMinutes; ++i)
            {
                const double t = i / exportRate;
                // The low tone is 220 Hz in the first channel and 330 Hz in the second, so the
                // channels differ. With the noise the peak stays within 0.3 + 0.1 + 0.05 = 0.45,
                // far from clipping.
                const double tone = 0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * (220.0 + 110.0 * c) * t) + 0.1 * std::sin (2.0 * juce::MathConstants<double>::pi * 1760.0 * t);
                buffer.setSample (c, i, (float) tone + 0.05f * (2.0f * random.nextFloat() - 1.0f));
            }
        return buffer;
    }();
    return audio;
}

void runExport (benchmark::State& state, const char* extension, AudioExport::ExportOptions options)
{
    // The temporary file is deleted when this object goes out of scope, so its size has to be read
    // before the function returns.
    const juce::TemporaryFile target (extension);
    const auto& audio = tenMinutesOfMusicLikeStereo();
    for (auto _ : state)
    {
        juce::String error;
        // A failed export marks the benchmark as an error with the exporter's message, so no speed
        // is reported for it.
        if (! AudioExport::exportToFile (audio, exportRate, 24, target.getFile(), options, error))
            state.SkipWithError (error.toRawUTF8());
    }
    // kIsRate divides the seconds of audio by the measured time: ten minutes encoded in 2 s give
    // 300.
    state.counters["realtime"] = benchmark::Counter (tenMinutesInSeconds * (double) state.iterations(), benchmark::Counter::kIsRate);
    state.counters["bytes"] = (double) target.getFile().getSize();
}

void BM_ExportWav24 (benchmark::State& state) { runExport (state, ".wav", {}); }
void BM_ExportFlac24 (benchmark::State& state) { runExport (state, ".flac", {}); }

void BM_ExportOggQ6 (benchmark::State& state)
{
    AudioExport::ExportOptions options;
    options.oggQuality = 6;
    runExport (state, ".ogg", options);
}

void BM_ExportMp3Cbr192 (benchmark::State& state)
{
    AudioExport::ExportOptions options;
    options.mp3Mode = 0;
    options.mp3BitrateKbps = 192;
    runExport (state, ".mp3", options);
}

void BM_ExportAac192 (benchmark::State& state)
{
    AudioExport::ExportOptions options;
    options.aacBitrateKbps = 192;
    runExport (state, ".m4a", options);
}

// The shared buffer was made for 44.1 kHz but is passed off as 48 kHz. That changes the pitch, not
// the kind of work: the ratio is 147 to 160.
void BM_Resample48To44 (benchmark::State& state)
{
    const auto& audio = tenMinutesOfMusicLikeStereo();
    for (auto _ : state)
    {
        auto resampled = AudioConvert::resample (audio, 48000.0, 44100.0);
        benchmark::DoNotOptimize (resampled.getReadPointer (0));
    }
    // Counts input samples over both channels, 52,920,000 per iteration; the 64-bit cast keeps the
    // product from overflowing over many iterations.
    state.SetItemsProcessed (state.iterations() * (juce::int64) audio.getNumSamples() * audio.getNumChannels());
}
}

// The iteration count is fixed, so the library does not repeat these long encodes to reach its
// minimum time.
BENCHMARK (BM_ExportWav24)->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK (BM_ExportFlac24)->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK (BM_ExportOggQ6)->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK (BM_ExportMp3Cbr192)->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK (BM_ExportAac192)->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK (BM_Resample48To44)->Unit (benchmark::kMillisecond)->Iterations (3);
