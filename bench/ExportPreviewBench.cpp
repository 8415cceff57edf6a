// The export dialog's preview (encode to a temporary file and decode it again) for each format
// on three minutes of 44.1 kHz stereo: milliseconds per minute of audio, beside the export alone
// timed in the same iteration (interleaved pairs, medians), and the memory the preview adds; and
// the anonymous memory of the encoded preview and Play original of audio longer than the budget.
// Run with scripts/bench.
#include "bench/BenchSupport.h"
#include "bench/PeakMemory.h"
#include "document/AudioEngine.h"
#include "document/AudioExport.h"
#include "storage/AudioBudget.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>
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

// A tone in the store, written a block at a time (here, longer than the budget, in the disk cache).
SourceAudio::SharedVersion toneInStore (int length, double sampleRate)
{
    auto stored = AudioStorage::allocate (2, length);
    for (int c = 0; c < 2; ++c)
    {
        auto* samples = stored->getWritePointer (c);
        const auto step = juce::MathConstants<double>::twoPi * (220.0 + 110.0 * c) / sampleRate;
        for (int i = 0; i < length; ++i)
            samples[i] = (float) (0.3 * std::sin (step * (i % (int) sampleRate)));
    }
    return std::make_shared<const SourceAudio::Version> (SourceAudio::SharedBuffer (std::move (stored)));
}

// Plays ten seconds of audio as the engine's preview, block by block at the pace of a device.
std::uint64_t playTenSeconds (AudioEngine& engine, SourceAudio::SharedVersion audio, double sampleRate)
{
    constexpr int blockSize = 512;
    const auto lateBefore = engine.getLateBlocks();
    engine.previewSource (std::move (audio), sampleRate, 60.0);
    juce::AudioBuffer<float> out (2, blockSize);
    const auto blocks = (int) (10.0 * sampleRate / blockSize);
    auto due = std::chrono::steady_clock::now();
    for (int n = 0; n < blocks; ++n)
    {
        out.clear();
        juce::AudioSourceChannelInfo info (&out, 0, blockSize);
        engine.getNextAudioBlock (info);
        due += std::chrono::microseconds ((juce::int64) (1.0e6 * blockSize / sampleRate));
        std::this_thread::sleep_until (due);
    }
    return engine.getLateBlocks() - lateBefore;
}

// The minutes of 48 kHz stereo with a machine of 4,096 MB (as DOREZ_MEMORY_MB=4096: a budget of
// 2,048 MB): Play original (the engine's preview of the source, which lies in the disk cache)
// and the encoded preview (Ogg Vorbis q6, decoded into the store, then played), each played for
// ten seconds. peak_anon_MB is the highest RssAnon over both against bound_MB, the budget and
// 512 MB; late_blocks the blocks the preview's read-ahead was late for.
void BM_LongPreviewWithinBudget (benchmark::State& state)
{
    benchsupport::ensureJuce();
    constexpr double longRate = 48000.0;
    constexpr std::int64_t machineMb = 4096;
    const AudioBudget::ScopedMachine machine (machineMb << 20);
    SourceAudio::SharedVersion audio;
    try
    {
        audio = toneInStore ((int) (longRate * 60.0 * (double) state.range (0)), longRate);
    }
    catch (const AudioStorage::NoRoom& noRoom)
    {
        state.SkipWithError (noRoom.what());
        return;
    }
    for (auto _ : state)
    {
        benchsupport::AnonymousPeak peak;
        state.counters["before_MB"] = benchsupport::anonymousMegabytes();
        AudioEngine engine;
        engine.prepareToPlay (512, longRate);
        auto late = playTenSeconds (engine, audio, longRate);
        AudioStorage::Buffer decoded;
        double decodedRate = 0.0;
        juce::int64 bytes = 0;
        juce::String error;
        if (! AudioExport::encodeForPreview (*audio, longRate, 16, "ogg", {}, decoded, decodedRate, bytes, error))
        {
            state.SkipWithError (error.toRawUTF8());
            return;
        }
        late += playTenSeconds (engine, std::make_shared<const SourceAudio::Version> (SourceAudio::SharedBuffer (std::move (decoded))), decodedRate);
        state.counters["peak_anon_MB"] = peak.highest();
        state.counters["late_blocks"] = (double) late;
    }
    state.counters["bound_MB"] = (double) (machineMb / AudioBudget::machineShareDivisor + 512);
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
BENCHMARK (BM_LongPreviewWithinBudget)->Arg (180)->Unit (benchmark::kSecond)->Iterations (1);
