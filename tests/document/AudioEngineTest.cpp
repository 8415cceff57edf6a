#include "document/AudioEngine.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
// Drives the engine's audio callback directly, as a device would.
struct EngineFixture : ::testing::Test
{
    AudioEngine engine;
    PlaybackFeed feed;

    void publish (juce::AudioBuffer<float> audio, double rate,
                  juce::AudioChannelSet layout = {}, AudioConvert::DownmixMap map = {}, std::uint32_t version = 0)
    {
        PlaybackRecord record;
        record.sourceChannels = audio.getNumChannels();
        record.sourceLength = audio.getNumSamples();
        record.layout = layout.size() == audio.getNumChannels() ? layout
                                                                : juce::AudioChannelSet::canonicalChannelSet (audio.getNumChannels());
        record.audio = std::make_shared<const juce::AudioBuffer<float>> (std::move (audio));
        record.sampleRate = rate;
        record.downmix = std::move (map);
        record.downmixVersion = version;
        feed.publish (std::move (record));
    }

    juce::AudioBuffer<float> block (int numSamples, int outputs = 2)
    {
        juce::AudioBuffer<float> out (outputs, numSamples);
        out.clear();
        juce::AudioSourceChannelInfo info (&out, 0, numSamples);
        engine.getNextAudioBlock (info);
        return out;
    }

    void TearDown() override { engine.setFeed (nullptr); }
};

juce::AudioBuffer<float> ramp (int channels, int length)
{
    juce::AudioBuffer<float> buffer (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            buffer.setSample (c, i, (float) i / (float) length + (float) c);
    return buffer;
}
}

TEST_F (EngineFixture, ResamplesDocumentRateToDeviceRate)
{
    engine.prepareToPlay (512, 48000.0);
    publish (ramp (1, 100000), 44100.0);
    engine.setFeed (&feed);
    engine.play();
    block (4800);
    // 4800 device samples at 44100/48000 = 0.91875 source samples each (the sum lands a hair
    // under 4410 and is stored truncated).
    EXPECT_NEAR ((double) engine.position.load(), 4410.0, 1.0);
    const auto out = block (2);
    EXPECT_NEAR (out.getSample (0, 1) - out.getSample (0, 0), 0.91875f / 100000.0f, 1e-7f);
}

TEST_F (EngineFixture, MonoPlaysOnBothOutputsAndStereoIgnoresDownmixMap)
{
    engine.prepareToPlay (512, 44100.0);
    publish (ramp (1, 1000), 44100.0);
    engine.setFeed (&feed);
    engine.play();
    auto out = block (100);
    for (int i = 0; i < 100; ++i)
    {
        EXPECT_EQ (out.getSample (0, i), (float) i / 1000.0f);
        EXPECT_EQ (out.getSample (1, i), out.getSample (0, i));
    }

    publish (ramp (2, 1000), 44100.0, {}, { { 0.0f, 0.0f }, { 0.0f, 0.0f } }, 1);
    engine.setPosition (0);
    out = block (10);
    EXPECT_EQ (out.getSample (0, 5), 0.005f);
    EXPECT_EQ (out.getSample (1, 5), 1.005f);
}

TEST_F (EngineFixture, FoldsSurroundAndFollowsANewDownmixWithoutAnEngineCall)
{
    engine.prepareToPlay (512, 48000.0);
    juce::AudioBuffer<float> surround (6, 1000);
    for (int c = 0; c < 6; ++c)
        juce::FloatVectorOperations::fill (surround.getWritePointer (c), 0.1f * (float) (c + 1), 1000);
    const auto layout = juce::AudioChannelSet::create5point1();
    publish (surround, 48000.0, layout, {}, 0);
    engine.setFeed (&feed);
    engine.play();

    float defaultLeft = 0.0f, defaultRight = 0.0f;
    for (int c = 0; c < 6; ++c)
    {
        float l, r;
        AudioConvert::stereoFoldGains (layout.getTypeOfChannel (c), l, r);
        defaultLeft += l * 0.1f * (float) (c + 1);
        defaultRight += r * 0.1f * (float) (c + 1);
    }
    auto out = block (64);
    EXPECT_NEAR (out.getSample (0, 10), defaultLeft, 1e-5f);
    EXPECT_NEAR (out.getSample (1, 10), defaultRight, 1e-5f);

    // Only the first channel, hard left at 0 dB.
    AudioConvert::DownmixMap map (6, { -100.0f, 0.0f });
    map[0] = { 0.0f, -1.0f };
    publish (surround, 48000.0, layout, map, 1);
    out = block (64);
    EXPECT_NEAR (out.getSample (0, 10), 0.1f, 1e-6f);
    EXPECT_NEAR (out.getSample (1, 10), 0.0f, 1e-6f);
}

TEST_F (EngineFixture, LoopRunsToEndJumpsBackAndStopReturnsToLoopStart)
{
    engine.prepareToPlay (512, 44100.0);
    publish (ramp (1, 5000), 44100.0);
    engine.setFeed (&feed);
    engine.setLoop (true, { 1000, 2000 });
    engine.setPosition (500);
    engine.play();
    auto out = block (1500);
    EXPECT_EQ (engine.position.load(), 2000);
    EXPECT_EQ (out.getSample (0, 1499), 1999.0f / 5000.0f);
    out = block (1);
    EXPECT_EQ (out.getSample (0, 0), 1000.0f / 5000.0f);
    EXPECT_EQ (engine.position.load(), 1001);
    engine.stop();
    EXPECT_EQ (engine.position.load(), 1000);

    engine.setLoop (true, { 300, 300 });
    EXPECT_FALSE (engine.looping.load());
}

TEST_F (EngineFixture, LoopStartPastRenderedLengthNeverReadsOutside)
{
    engine.prepareToPlay (512, 44100.0);
    publish (ramp (1, 5000), 44100.0);
    engine.setFeed (&feed);
    engine.setLoop (true, { 3000, 4000 });
    engine.setPosition (2500);
    engine.play();
    publish (ramp (1, 2000), 44100.0); // the document shrank under the loop and the playhead
    block (512);
    EXPECT_FALSE (engine.playing.load());

    engine.setPosition (1500);
    engine.play();
    const auto out = block (1000);
    EXPECT_EQ (out.getSample (0, 499), 1999.0f / 2000.0f);
    EXPECT_EQ (out.getSample (0, 500), 0.0f);
    EXPECT_FALSE (engine.playing.load());
}

TEST_F (EngineFixture, PlayAtEndRestartsAndEndStopsWithSilentTail)
{
    engine.prepareToPlay (512, 44100.0);
    publish (testsignals::constant (2, 1000, 0.5f), 44100.0);
    engine.setFeed (&feed);
    engine.setPosition (1000);
    engine.play();
    EXPECT_EQ (engine.position.load(), 0);

    engine.setPosition (900);
    auto out = block (200);
    EXPECT_EQ (out.getSample (0, 99), 0.5f);
    EXPECT_EQ (out.getSample (0, 100), 0.0f);
    EXPECT_EQ (out.getSample (1, 199), 0.0f);
    EXPECT_FALSE (engine.playing.load());
    EXPECT_FLOAT_EQ (engine.outputPeakLeft.load(), 0.5f);
}

TEST_F (EngineFixture, PreviewClampsResumesAndMixesOnTop)
{
    engine.prepareToPlay (512, 44100.0);
    auto clip = std::make_shared<const juce::AudioBuffer<float>> (testsignals::constant (1, 100, 0.25f));
    engine.previewSource (clip, 44100.0, 10.0); // far past its end
    EXPECT_EQ (engine.previewPosition.load(), 99.0);
    auto out = block (10);
    EXPECT_EQ (out.getSample (1, 0), 0.25f);
    EXPECT_FALSE (engine.previewPlaying.load());

    engine.resumePreview();
    EXPECT_EQ (engine.previewPosition.load(), 0.0);
    publish (testsignals::constant (1, 1000, 0.5f), 44100.0);
    engine.setFeed (&feed);
    engine.play();
    out = block (10);
    EXPECT_EQ (out.getSample (0, 3), 0.75f);
}

TEST_F (EngineFixture, SeekDuringABlockIsKept)
{
    engine.prepareToPlay (512, 44100.0);
    publish (ramp (1, 1 << 22), 44100.0);
    engine.setFeed (&feed);
    engine.play();
    std::atomic<bool> done { false };
    std::thread audio ([&]
    {
        for (int n = 0; n < 200 && ! done; ++n)
            block (4096);
    });
    juce::Thread::sleep (2);
    engine.setPosition (7);
    const auto afterSeek = engine.position.load();
    done = true;
    audio.join();
    // The seek landed: the position moved on from 7, not from wherever the block was.
    EXPECT_LT (afterSeek, 4096 * 2);
}

TEST_F (EngineFixture, ConversionsWhileBlocksRunAreSafe)
{
    engine.prepareToPlay (512, 48000.0);
    publish (ramp (6, 48000), 44100.0, juce::AudioChannelSet::create5point1());
    engine.setFeed (&feed);
    engine.setLoop (true, { 0, 40000 });
    engine.play();
    std::atomic<bool> done { false };
    std::thread audio ([&]
    {
        while (! done)
            block (512);
    });
    for (int n = 0; n < 200; ++n)
        publish (ramp (1 + n % 6, 48000 - n * 10), n % 2 ? 44100.0 : 96000.0);
    engine.setFeed (nullptr); // must wait out the running block
    done = true;
    audio.join();
    SUCCEED();
}

TEST (Recorder, FifoDropsWholeBlockOnOverflowAndMonoFillsEveryChannel)
{
    Recorder recorder;
    recorder.prepare (0);
    EXPECT_EQ (recorder.getNumChannels(), 1);

    recorder.prepare (2);
    std::vector<float> mono (48000, 0.5f);
    const float* inputs[] = { mono.data() };
    float* outputs[] = { nullptr };
    const juce::AudioIODeviceCallbackContext context {};
    for (int n = 0; n < 7; ++n)
        recorder.audioDeviceIOCallbackWithContext (inputs, 1, outputs, 0, 48000, context);
    EXPECT_EQ (recorder.recordedFrames.load(), 7 * 48000);
    EXPECT_FALSE (recorder.overflow.load());
    recorder.audioDeviceIOCallbackWithContext (inputs, 1, outputs, 0, 48000, context); // 383999 free < 384000
    EXPECT_TRUE (recorder.overflow.load());
    EXPECT_EQ (recorder.recordedFrames.load(), 7 * 48000);
    EXPECT_EQ (recorder.inputPeak.load(), 0.5f);

    juce::AudioBuffer<float> pulled;
    ASSERT_EQ (recorder.pull (pulled), 7 * 48000);
    EXPECT_EQ (pulled.getNumChannels(), 2);
    EXPECT_EQ (pulled.getSample (0, 1000), 0.5f);
    EXPECT_EQ (pulled.getSample (1, 1000), 0.5f);

    juce::AudioBuffer<float> untouched (1, 7);
    EXPECT_EQ (recorder.pull (untouched), 0);
    EXPECT_EQ (untouched.getNumSamples(), 7);
}

TEST (Recorder, WrapsAroundTheRingAndSilenceKeepsPeakZero)
{
    Recorder recorder;
    recorder.prepare (1);
    std::vector<float> samples (100000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = (float) i * 1e-6f;
    const float* inputs[] = { samples.data() };
    const juce::AudioIODeviceCallbackContext context {};
    juce::AudioBuffer<float> pulled;
    for (int n = 0; n < 5; ++n) // 500000 frames through a ring of 384000
    {
        recorder.audioDeviceIOCallbackWithContext (inputs, 1, nullptr, 0, 100000, context);
        ASSERT_EQ (recorder.pull (pulled), 100000);
        EXPECT_EQ (pulled.getSample (0, 99999), samples[99999]);
        EXPECT_EQ (pulled.getSample (0, 0), 0.0f);
    }

    Recorder silent;
    silent.prepare (2);
    std::vector<float> zeros (512, 0.0f);
    const float* zeroInputs[] = { zeros.data(), zeros.data() };
    silent.audioDeviceIOCallbackWithContext (zeroInputs, 2, nullptr, 0, 512, context);
    EXPECT_EQ (silent.inputPeak.load(), 0.0f);
    EXPECT_EQ (silent.recordedFrames.load(), 512);
}
