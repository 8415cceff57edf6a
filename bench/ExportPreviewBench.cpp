// The export dialog's preview (encode to a temporary file and decode it again) for each format
// on three minutes of 44.1 kHz stereo: milliseconds per minute of audio, beside the export alone
// timed in the same iteration (interleaved pairs, medians), and the memory the preview adds.
// Run with scripts/bench.
#include "bench/BenchSupport.h"
#include "bench/PeakMemory.h"
#include "document/AudioExport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace
{
constexpr double rate = 44100.0;
constexpr double minutes = 3.0;

const juce::AudioBuffer<float>& musicLikeStereo()
{
    // Tones under noise, as the export benchmark feeds its encoders.
    static const juce::AudioBuffer<float> audio = []
    {
        const int length = (int) (rate * 60.0 * minutes);
        juce::AudioBuffer<float> buffer (2, length);
        juce::Random random (42);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
            {
                const double t = i / rate;
                const double tone = 0.3 * std::sin (juce::MathConstants<double>::twoPi * (220.0 + 110.0 * c) * t) + 0.1 * std::sin (juce::MathConstants<double>::twoPi * 1760.0 * t);
                buffer.setSample (c, i, (float) tone + 0.05f * (2.0f * random.nextFloat() - 1.0f));
            }
        return buffer;
    }();
    return audio;
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

template <typename Work>
double secondsOf (Work&& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

void runPreview (benchmark::State& state, const char* format)
{
    benchsupport::ensureJuce();
    const auto& audio = musicLikeStereo();
    AudioExport::ExportOptions options;
    options.layout = juce::AudioChannelSet::stereo();
    const juce::TemporaryFile target (juce::String (".") + format);

    std::vector<double> previewTimes, exportTimes;
    std::size_t addedResident = 0, peakNew = 0;
    for (auto _ : state)
    {
        juce::String error;
        exportTimes.push_back (secondsOf ([&]
                                          {
                                              if (! AudioExport::exportToFile (audio, rate, 24, target.getFile(), options, error))
                                                  state.SkipWithError (error.toRawUTF8()); }));

        peakmemory::resetResident();
        peakmemory::reset();
        const auto before = peakmemory::residentBytes();
        AudioStorage::Buffer decoded;
        double decodedRate = 0.0;
        juce::int64 bytes = 0;
        previewTimes.push_back (secondsOf ([&]
                                           {
                                               if (! AudioExport::encodeForPreview (audio, rate, 24, format, options, decoded, decodedRate, bytes, error))
                                                   state.SkipWithError (error.toRawUTF8()); }));
        addedResident = std::max (addedResident, peakmemory::peakResidentBytes() - std::min (before, peakmemory::peakResidentBytes()));
        peakNew = std::max (peakNew, peakmemory::peakBytesSinceReset());
    }
    const double preview = median (previewTimes), encodeOnly = median (exportTimes);
    state.counters["preview_ms_per_min"] = 1000.0 * preview / minutes;
    state.counters["export_ms_per_min"] = 1000.0 * encodeOnly / minutes;
    state.counters["preview_over_export"] = encodeOnly > 0.0 ? preview / encodeOnly : 0.0;
    state.counters["added_rss_MB"] = (double) addedResident / (1024.0 * 1024.0);
    state.counters["peak_new_MB"] = (double) peakNew / (1024.0 * 1024.0);
}

void BM_ExportPreviewWav (benchmark::State& state) { runPreview (state, "wav"); }
void BM_ExportPreviewAiff (benchmark::State& state) { runPreview (state, "aiff"); }
void BM_ExportPreviewFlac (benchmark::State& state) { runPreview (state, "flac"); }
void BM_ExportPreviewOgg (benchmark::State& state) { runPreview (state, "ogg"); }
void BM_ExportPreviewMp3 (benchmark::State& state) { runPreview (state, "mp3"); }
void BM_ExportPreviewAac (benchmark::State& state) { runPreview (state, "m4a"); }
} // namespace

BENCHMARK (BM_ExportPreviewWav)->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (BM_ExportPreviewAiff)->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (BM_ExportPreviewFlac)->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (BM_ExportPreviewOgg)->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (BM_ExportPreviewMp3)->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (BM_ExportPreviewAac)->Unit (benchmark::kMillisecond)->Iterations (5);
