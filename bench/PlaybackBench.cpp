// Cost of one 512-frame playback block at 44.1 kHz → 48 kHz. Run with scripts/bench.
#include "document/AudioEngine.h"

#include <benchmark/benchmark.h>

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

void BM_PlaybackBlockStereo (benchmark::State& state) { runBlocks (state, 2, false); }
void BM_PlaybackBlockMonoToStereo (benchmark::State& state) { runBlocks (state, 1, false); }
void BM_PlaybackBlockSurroundFoldWithPreview (benchmark::State& state) { runBlocks (state, 6, true); }
}

BENCHMARK (BM_PlaybackBlockStereo)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_PlaybackBlockMonoToStereo)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_PlaybackBlockSurroundFoldWithPreview)->Unit (benchmark::kMicrosecond);
