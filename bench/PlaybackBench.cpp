// Cost of one 512-frame playback block at 44.1 kHz → 48 kHz; and a long recording in the disk
// cache played at a device's pace while a knob's renders land. Run with scripts/bench.
#include "bench/BenchSupport.h"
#include "document/AudioDocument.h"
#include "document/AudioEngine.h"
#include "effects/Gain.h"
#include "storage/AudioBudget.h"
#include "storage/AudioDiskCache.h"
#include "tests/support/MessagePump.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace
{
void runBlocks (benchmark::State& state, int sourceChannels, bool withPreview)
{
    AudioEngine engine;
    engine.prepareToPlay (512, 48000.0);
    PlaybackFeed feed;
    PlaybackRecord record;
    juce::AudioBuffer<float> audio (sourceChannels, 44100 * 60);
    juce::Random random (1);
    for (int c = 0; c < sourceChannels; ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (c, i, random.nextFloat() - 0.5f);
    record.audio = std::make_shared<const SourceAudio::Version> (std::make_shared<const juce::AudioBuffer<float>> (std::move (audio)));
    record.sampleRate = 44100.0;
    record.sourceChannels = sourceChannels;
    record.sourceLength = 44100 * 60;
    record.layout = juce::AudioChannelSet::canonicalChannelSet (sourceChannels);
    feed.publish (record);
    engine.setFeed (&feed);
    engine.setLoop (true, { 0, 44100 * 60 });
    engine.play();
    AudioEngine::PreviewVoice voice = 0;
    if (withPreview)
        voice = engine.previewSource (std::make_shared<const juce::AudioBuffer<float>> (2, 44100 * 60), 44100.0, 0.0);

    juce::AudioBuffer<float> out (2, 512);
    for (auto _ : state)
    {
        if (withPreview && ! engine.previewPlaying)
            engine.resumePreview (voice);
        juce::AudioSourceChannelInfo info (&out, 0, 512);
        engine.getNextAudioBlock (info);
        benchmark::DoNotOptimize (out.getReadPointer (0));
    }
    engine.setFeed (nullptr);
}

// Calls the engine's block at a device's pace (512 frames at 48 kHz) on a thread of its own, as
// a device would, until it goes.
class PacedDevice
{
public:
    explicit PacedDevice (AudioEngine& engineToPlay)
        : engine (engineToPlay), device ([this]
                                         { run(); })
    {
    }
    ~PacedDevice()
    {
        stop = true;
        device.join();
    }

    std::atomic<std::uint64_t> blocks { 0 };

private:
    void run()
    {
        constexpr int blockSize = 512;
        juce::AudioBuffer<float> out (2, blockSize);
        auto due = std::chrono::steady_clock::now();
        while (! stop)
        {
            out.clear();
            juce::AudioSourceChannelInfo info (&out, 0, blockSize);
            engine.getNextAudioBlock (info);
            ++blocks;
            due += std::chrono::microseconds ((juce::int64) (1.0e6 * blockSize / 48000.0));
            std::this_thread::sleep_until (due);
        }
    }

    AudioEngine& engine;
    std::atomic<bool> stop { false };
    std::thread device;
};

// Drops the kernel's page cache every two seconds while it lives (as root; else drops nothing
// and says so through failed()), so that the disk cache's pages must come from the disk.
class CacheDropper
{
public:
    CacheDropper()
        : dropper ([this]
                   { run(); })
    {
    }
    ~CacheDropper()
    {
        stop = true;
        dropper.join();
    }

    std::atomic<int> drops { 0 };
    std::atomic<bool> failed { false };

private:
    void run()
    {
        while (! stop)
        {
            std::ofstream control ("/proc/sys/vm/drop_caches");
            control << "3" << std::endl;
            if (control.fail())
                failed = true;
            else
                ++drops;
            for (int i = 0; i < 20 && ! stop; ++i)
                std::this_thread::sleep_for (std::chrono::milliseconds (100));
        }
    }

    std::atomic<bool> stop { false };
    std::thread dropper;
};

// The minutes of 48 kHz stereo noise with a machine of 1,024 MB (as DOREZ_MEMORY_MB=1024: a
// budget of 512 MB, so every render lies in the disk cache) under a Gain, played
// from its fifth minute at a device's pace while the Gain's "db" knob is turned four times (each
// turn committed, its render landing while it plays, eight seconds of playing after each). With
// DOREZ_BENCH_DROP_CACHES=1 the page cache is dropped every two seconds from just before the
// playing starts until it ends. Bound: late_blocks (blocks that played silence because the
// read-ahead had not brought them in) 0; late_before the share of them before the first turn,
// late_rendering while a render ran, late_landed in the eight seconds after one landed. The
// noise is handed to the document whole and stays in memory; DOREZ_BENCH_FILE names a file to
// open instead, read into the store as the program reads it (the source then on disk too).
void BM_SpilledPlaybackWhileRendersLand (benchmark::State& state)
{
    benchsupport::ensureJuce();
    AudioDocument::setDefaultRenderTiming (AudioDocument::RenderTiming::background);
    constexpr double rate = 48000.0;
    const AudioBudget::ScopedMachine machine (std::int64_t (1024) << 20);
    const auto settle = [] (AudioDocument& doc)
    {
        while (doc.isRenderBusy() || ! doc.isRenderCurrent())
            testsupport::pumpMessages (5);
    };
    for (auto _ : state)
    {
        AudioDocument doc;
        if (const auto* path = std::getenv ("DOREZ_BENCH_FILE"))
        {
            juce::String error;
            if (! doc.loadWav (juce::File (path), error))
            {
                state.SkipWithError (error.toRawUTF8());
                return;
            }
        }
        else
        {
            doc.setAudio (benchsupport::noise (2, (int) (rate * 60.0 * (double) state.range (0)), 0.25f, 3), rate, 24);
        }
        state.counters["minutes"] = (double) doc.getLength() / doc.sampleRate / 60.0;
        state.counters["source_on_disk"] = doc.source.version().readsFromDisk() ? 1.0 : 0.0;
        Gain gain;
        const auto gainId = doc.applyEffect (gain, { 0, doc.getLength() }, {});
        if (gainId < 0)
        {
            state.SkipWithError (doc.storageFailure.toRawUTF8());
            return;
        }
        settle (doc);
        state.counters["on_disk"] = doc.getRenderedShare()->readsFromDisk() ? 1.0 : 0.0;
        state.counters["disk_MB"] = (double) (AudioDiskCache::mappedBytes() >> 20);

        AudioEngine engine;
        state.counters["device_open"] = engine.getCurrentOutputDeviceName().isNotEmpty() ? 1.0 : 0.0;
        engine.prepareToPlay (512, rate);
        engine.setDocument (&doc);
        const auto from = (juce::int64) (rate * 300.0);
        engine.setPosition (from);
        while (! engine.isReadAhead (from, from + (juce::int64) rate))
            testsupport::pumpMessages (5);

        const auto dropping = std::getenv ("DOREZ_BENCH_DROP_CACHES") != nullptr;
        std::unique_ptr<CacheDropper> dropper;
        if (dropping)
            dropper = std::make_unique<CacheDropper>();
        engine.play();
        double lateRendering = 0.0, lateLanded = 0.0, longestRender = 0.0;
        std::uint64_t lateBefore = 0;
        {
            PacedDevice device (engine);
            testsupport::pumpMessages (8000);
            lateBefore = engine.getLateBlocks();
            for (int turn = 0; turn < 4; ++turn)
            {
                const auto old = doc.findEffectParameter (gainId, "db")->value;
                const auto lateAtTurn = engine.getLateBlocks();
                const auto start = std::chrono::steady_clock::now();
                doc.setEffectParameter (gainId, "db", turn % 2 == 0 ? -3.0f : -6.0f, true, old, true);
                settle (doc);
                longestRender = std::max (longestRender, std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
                const auto lateAtLanding = engine.getLateBlocks();
                lateRendering += (double) (lateAtLanding - lateAtTurn);
                testsupport::pumpMessages (8000);
                lateLanded += (double) (engine.getLateBlocks() - lateAtLanding);
            }
            state.counters["blocks"] = (double) device.blocks.load();
        }
        engine.pause();
        state.counters["drops"] = dropper != nullptr ? (double) dropper->drops.load() : 0.0;
        if (dropper != nullptr && dropper->failed)
            state.SkipWithError ("the page cache could not be dropped (not root?)");
        dropper.reset();
        engine.setDocument (nullptr);
        state.counters["late_blocks"] = (double) engine.getLateBlocks();
        state.counters["late_before"] = (double) lateBefore;
        state.counters["late_rendering"] = lateRendering;
        state.counters["late_landed"] = lateLanded;
        state.counters["longest_render_s"] = longestRender;
        state.counters["peak_anon_MB"] = benchsupport::anonymousMegabytes();
    }
}

void BM_PlaybackBlockStereo (benchmark::State& state) { runBlocks (state, 2, false); }
void BM_PlaybackBlockMonoToStereo (benchmark::State& state) { runBlocks (state, 1, false); }
void BM_PlaybackBlockSurroundFoldWithPreview (benchmark::State& state) { runBlocks (state, 6, true); }
}

BENCHMARK (BM_PlaybackBlockStereo)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_PlaybackBlockMonoToStereo)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_PlaybackBlockSurroundFoldWithPreview)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_SpilledPlaybackWhileRendersLand)->Arg (60)->Unit (benchmark::kSecond)->Iterations (1);
