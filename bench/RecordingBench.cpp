// Appending one hour of 48 kHz stereo in 100 ms blocks, publishing a view after each block as
// the recording document does; and a take twice the audio's budget long, recorded through the
// recorder from a stand-in input, against a bound on anonymous memory. Run with scripts/bench.
#include "bench/BenchSupport.h"
#include "document/AudioDocument.h"
#include "document/GrowingAudio.h"
#include "document/Recorder.h"
#include "storage/AudioBudget.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace
{
void BM_RecordOneHourIn100msBlocks (benchmark::State& state)
{
    const juce::AudioBuffer<float> block (2, 4800);
    for (auto _ : state)
    {
        GrowingAudio audio;
        audio.reset (2);
        for (int n = 0; n < 36000; ++n)
        {
            audio.append (block);
            benchmark::DoNotOptimize (audio.view());
        }
    }
}

// The input's sample at a frame: every one different from its neighbours, so a frame lost, doubled
// or moved shows when the take is read back.
float inputSample (juce::int64 frame, int channel)
{
    return (float) ((frame * 7 + channel * 3) % 65521) / 65521.0f - 0.5f;
}

// Stands in for an input device: calls the recorder's callback with blocks of the input on a
// thread of its own, as fast as the recorder's FIFO has room for them (a device's pace would take
// the take's length), so that no block is dropped.
class StandInInput
{
public:
    static constexpr int blockSize = 512;

    StandInInput (Recorder& recorderToFeed, juce::int64 framesToFeed)
        : recorder (recorderToFeed), frames (framesToFeed), device ([this]
                                                                    { run(); })
    {
    }
    ~StandInInput() { device.join(); }

    // What the drainer has pulled from the recorder so far.
    std::atomic<juce::int64> drained { 0 };

private:
    void run()
    {
        juce::AudioBuffer<float> input (2, blockSize), output (2, blockSize);
        const juce::AudioIODeviceCallbackContext context {};
        for (juce::int64 at = 0; at < frames;)
        {
            if (recorder.recordedFrames.load() - drained.load() >= Recorder::fifoFrames - blockSize)
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
                continue;
            }
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    input.setSample (c, i, inputSample (at + i, c));
            recorder.audioDeviceIOCallbackWithContext (input.getArrayOfReadPointers(), 2, output.getArrayOfWritePointers(), 2, blockSize, context);
            at += blockSize;
        }
    }

    Recorder& recorder;
    const juce::int64 frames;
    std::thread device;
};

// Whether every frame of the document's source is the input's, read a block at a time.
bool holdsTheInput (const AudioDocument& doc)
{
    const auto version = doc.source.share();
    constexpr int framesPerRead = 1 << 16;
    juce::AudioBuffer<float> block (version->getNumChannels(), framesPerRead);
    for (int at = 0; at < version->getNumSamples(); at += framesPerRead)
    {
        const auto count = std::min (framesPerRead, version->getNumSamples() - at);
        version->read (block, 0, at, count);
        for (int c = 0; c < block.getNumChannels(); ++c)
            for (int i = 0; i < count; ++i)
                if (block.getSample (c, i) != inputSample ((juce::int64) at + i, c))
                    return false;
    }
    return true;
}

// A take of 48 kHz stereo twice the budget long with a machine of 4,096 MB (as
// DOREZ_MEMORY_MB=4096: a budget of 2,048 MB, so 4,096 MB of float, 186 minutes), recorded as the
// program records: the stand-in input feeds the recorder, and the bench's thread drains it every
// 0.1 s into the document (the window's tick does the same) until the take ends. peak_anon_MB is
// the highest RssAnon over the take against bound_MB, the budget and 512 MB; whole is 1 when the
// take holds every frame of the input in order and no block was dropped; longest_append_ms is the
// longest one drain took on the draining thread.
void BM_RecordTwiceTheBudget (benchmark::State& state)
{
    benchsupport::ensureJuce();
    constexpr std::int64_t machineMb = 4096;
    const AudioBudget::ScopedMachine machine (machineMb << 20);
    const juce::int64 frames = 2 * AudioBudget::limitBytes() / (2 * (juce::int64) sizeof (float));
    for (auto _ : state)
    {
        state.counters["before_MB"] = benchsupport::anonymousMegabytes();
        benchsupport::AnonymousPeak peak;
        AudioDocument doc;
        Recorder recorder;
        recorder.prepare (2);
        doc.beginRecording (2, 48000.0, 24);
        juce::AudioBuffer<float> pulled;
        double longestAppend = 0.0;
        bool grows = true;
        {
            StandInInput input (recorder, frames);
            while (grows && input.drained.load() < frames)
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (100));
                const auto start = std::chrono::steady_clock::now();
                const auto count = recorder.pull (pulled);
                if (count > 0)
                {
                    grows = doc.appendRecorded (pulled);
                    input.drained += count;
                }
                longestAppend = std::max (longestAppend, std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
            }
            if (! grows)
                input.drained = frames; // the take ended early: nothing more is pulled
        }
        recorder.armed = false;
        doc.endRecording();
        state.counters["peak_anon_MB"] = peak.highest();
        state.counters["longest_append_ms"] = longestAppend;
        state.PauseTiming();
        const auto whole = doc.recordingStopped.isEmpty() && ! recorder.overflow && doc.getLength() == frames && holdsTheInput (doc);
        state.ResumeTiming();
        state.counters["whole"] = whole ? 1.0 : 0.0;
        state.counters["take_minutes"] = (double) doc.getLength() / 48000.0 / 60.0;
        state.counters["on_disk"] = doc.source.version().readsFromDisk() ? 1.0 : 0.0;
        if (! whole)
            state.SkipWithError (doc.recordingStopped.isNotEmpty() ? doc.recordingStopped.toRawUTF8() : "the take is not the input, frame for frame");
    }
    state.counters["bound_MB"] = (double) (machineMb / AudioBudget::machineShareDivisor + 512);
}
}

BENCHMARK (BM_RecordOneHourIn100msBlocks)->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK (BM_RecordTwiceTheBudget)->Unit (benchmark::kSecond)->Iterations (1);
