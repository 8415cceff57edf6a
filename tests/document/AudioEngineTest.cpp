/*
 * Calls the engine's audio callback by hand, block by block, so that playback, looping, previews
 * and metering can be checked to the sample without hardware. A test publishes audio into the
 * feed, hands the feed to the engine, starts it, and then compares the returned block and the
 * engine's atomic position, peak and state fields with worked values. Some tests run blocks on a
 * second thread while the test thread seeks or publishes, to show that neither side undoes the
 * other's work. The recorder tests push input blocks into the ring through the device callback and
 * drain it with pull.
 */
#include "document/AudioEngine.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <thread>

namespace
{
// Drives the engine's audio callback directly, as a device would.
struct EngineFixture : ::testing::Test
{
    // The feed is declared after the engine and so is destroyed before it, which is why TearDown
    // has to detach it first.
    AudioEngine engine;
    PlaybackFeed feed;

    // Wraps the audio in a record and publishes it. An engine that already has the feed picks the
    // record up in a later block, so tests call this again in mid-playback to change the document.
    void publish (juce::AudioBuffer<float> audio, double rate,
                  juce::AudioChannelSet layout = {}, AudioConvert::DownmixMap map = {}, std::uint32_t version = 0)
    {
        PlaybackRecord record;
        // The channel and sample counts are read before the buffer is moved into the record
        // further down; after the move they could no longer be relied on.
        record.sourceChannels = audio.getNumChannels();
        record.sourceLength = audio.getNumSamples();
        // A layout whose size does not match the audio, such as the empty default, is replaced by
        // the canonical set for that channel count.
        record.layout = layout.size() == audio.getNumChannels() ? layout
                                                                : juce::AudioChannelSet::canonicalChannelSet (audio.getNumChannels());
        record.audio = std::make_shared<const SourceAudio::Version> (std::make_shared<const juce::AudioBuffer<float>> (std::move (audio)));
        record.sampleRate = rate;
        record.downmix = std::move (map);
        record.downmixVersion = version;
        feed.publish (std::move (record));
    }

    // Runs one callback over a fresh buffer and returns what the engine left in it. Playback state
    // carries over, so successive calls give successive stretches of audio.
    juce::AudioBuffer<float> block (int numSamples, int outputs = 2)
    {
        juce::AudioBuffer<float> out (outputs, numSamples);
        // A new AudioBuffer holds undefined samples, so it is cleared to make the checks for
        // silence repeatable.
        out.clear();
        juce::AudioSourceChannelInfo info (&out, 0, numSamples);
        engine.getNextAudioBlock (info);
        return out;
    }

    void TearDown() override { engine.setFeed (nullptr); }
};

// Just enough of a device for the engine's device callback to start with.
class FakeDevice : public juce::AudioIODevice
{
public:
    FakeDevice() : juce::AudioIODevice ("fake", "fake") {}
    juce::StringArray getOutputChannelNames() override { return { "1", "2" }; }
    juce::StringArray getInputChannelNames() override { return { "1", "2", "3", "4", "5", "6" }; }
    juce::Array<double> getAvailableSampleRates() override { return { 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 512 }; }
    int getDefaultBufferSize() override { return 512; }
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override { return true; }
    void start (juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return true; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return 512; }
    double getCurrentSampleRate() override { return 48000.0; }
    int getCurrentBitDepth() override { return 32; }
    // The channel sets are bit masks: 3 is binary 11 for two outputs, and 63 in the next method is
    // six set bits for six inputs.
    juce::BigInteger getActiveOutputChannels() const override { return 3; }
    juce::BigInteger getActiveInputChannels() const override { return 63; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }
};

// The value tells both where a sample came from and in which channel: in ramp (2, 1000), sample 5
// is 0.005 in the first channel and 1.005 in the second.
juce::AudioBuffer<float> ramp (int channels, int length)
{
    juce::AudioBuffer<float> buffer (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            buffer.setSample (c, i, (float) i / (float) length + (float) c);
    return buffer;
}

// Six channels of constant levels 0.1, 0.2 ... 0.6.
juce::AudioBuffer<float> steppedSurround()
{
    juce::AudioBuffer<float> surround (6, 1000);
    for (int c = 0; c < 6; ++c)
        juce::FloatVectorOperations::fill (surround.getWritePointer (c), 0.1f * (float) (c + 1), 1000);
    return surround;
}

// The left and right of a constant 5.1 buffer folded with the default gains.
std::pair<float, float> defaultFoldOf (const juce::AudioBuffer<float>& surround)
{
    // Uses the gains of AudioConvert itself, so the tests check that the engine applies the same
    // fold, not what the gains are.
    const auto layout = juce::AudioChannelSet::create5point1();
    float left = 0.0f, right = 0.0f;
    for (int c = 0; c < 6; ++c)
    {
        float l, r;
        AudioConvert::stereoFoldGains (layout.getTypeOfChannel (c), l, r);
        left += l * surround.getSample (c, 0);
        right += r * surround.getSample (c, 0);
    }
    return { left, right };
}
}

TEST_F (EngineFixture, ResamplesDocumentRateToDeviceRate)
{
    engine.prepareToPlay (512, 48000.0);
    publish (ramp (1, 100000), 44100.0);
    engine.setFeed (&feed);
    engine.play();
    // The whole 0.1 s is asked for in one call, although the engine was prepared for blocks of
    // 512.
    block (4800);
    // 4800 device samples at 44100/48000 = 0.91875 source samples each (the sum lands a hair
    // under 4410 and is stored truncated).
    EXPECT_NEAR ((double) engine.position.load(), 4410.0, 1.0);
    const auto out = block (2);
    // The ramp rises by 1/100000 per source sample, so neighbouring output samples must differ by
    // 0.91875 of that. This shows interpolation between samples; repeated or skipped samples would
    // give a step of 0 or 1.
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

    // The map has one silent-looking entry per channel pair and a new version, yet stereo must
    // come out as it went in: sample 5 stays 0.005 on the left and 1.005 on the right.
    publish (ramp (2, 1000), 44100.0, {}, { { 0.0f, 0.0f }, { 0.0f, 0.0f } }, 1);
    // The first block left the playhead at 100, and publishing does not rewind it, so the test
    // goes back to 0 to know which samples to expect.
    engine.setPosition (0);
    out = block (10);
    EXPECT_EQ (out.getSample (0, 5), 0.005f);
    EXPECT_EQ (out.getSample (1, 5), 1.005f);
}

TEST_F (EngineFixture, FoldsSurroundAndFollowsANewDownmixWithoutAnEngineCall)
{
    engine.prepareToPlay (512, 48000.0);
    const auto surround = steppedSurround();
    const auto layout = juce::AudioChannelSet::create5point1();
    publish (surround, 48000.0, layout, {}, 0);
    engine.setFeed (&feed);
    engine.play();

    const auto [defaultLeft, defaultRight] = defaultFoldOf (surround);
    auto out = block (64);
    EXPECT_NEAR (out.getSample (0, 10), defaultLeft, 1e-5f);
    EXPECT_NEAR (out.getSample (1, 10), defaultRight, 1e-5f);

    // Only the first channel, hard left at 0 dB.
    AudioConvert::DownmixMap map (6, { -100.0f, 0.0f });
    map[0] = { 0.0f, -1.0f };
    // Publishing is the whole update. The feed stays attached, and the next block must already use
    // the new map.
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
    // Starting before the loop is allowed: playback runs from 500 into the loop and on to its end.
    engine.setPosition (500);
    engine.play();
    auto out = block (1500);
    // 500 plus 1500 samples ends exactly on the loop end. The position rests at 2000, and the jump
    // back happens when the next sample is needed, so the following one-sample block reads 1000
    // and leaves 1001.
    EXPECT_EQ (engine.position.load(), 2000);
    EXPECT_EQ (out.getSample (0, 1499), 1999.0f / 5000.0f);
    out = block (1);
    EXPECT_EQ (out.getSample (0, 0), 1000.0f / 5000.0f);
    EXPECT_EQ (engine.position.load(), 1001);
    engine.stop();
    EXPECT_EQ (engine.position.load(), 1000);

    // A loop of no length would never advance, so the engine must refuse to turn looping on.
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
    // The playhead at 2500 and the loop start at 3000 both lie beyond the new length of 2000, so
    // there is nowhere to go on from and playback must stop.
    block (512);
    EXPECT_FALSE (engine.playing.load());

    engine.setPosition (1500);
    engine.play();
    // From 1500 there are 500 samples left. The loop end at 4000 is out of reach, so output index
    // 499 holds the last sample, the rest is silent, and playback stops without jumping to 3000.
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
    // The position equal to the length is allowed and means the end; play then starts again from
    // 0.
    engine.setPosition (1000);
    engine.play();
    EXPECT_EQ (engine.position.load(), 0);

    engine.setPosition (900);
    // 100 samples remain from 900, so the second half of the block must be silent. The peak still
    // shows 0.5, because it covers the whole block.
    auto out = block (200);
    EXPECT_EQ (out.getSample (0, 99), 0.5f);
    EXPECT_EQ (out.getSample (0, 100), 0.0f);
    EXPECT_EQ (out.getSample (1, 199), 0.0f);
    EXPECT_FALSE (engine.playing.load());
    EXPECT_FLOAT_EQ (engine.outputPeakLeft.load(), 0.5f);
}

// A NaN reads as an infinite peak whatever lane JUCE's vector scan meets it in; the meter shows
// that at full scale.
TEST_F (EngineFixture, ABlockWithNonFiniteSamplesMetersAnInfinitePeak)
{
    engine.prepareToPlay (512, 44100.0);
    auto audio = testsignals::constant (2, 1000, 0.25f);
    // The two bad samples fall into different blocks of 200: index 9 into the first, index 300
    // into the second. Each block therefore has one infinite and one ordinary meter, which also
    // shows that an infinite peak does not stick.
    audio.setSample (0, 9, std::numeric_limits<float>::quiet_NaN());
    audio.setSample (1, 300, -std::numeric_limits<float>::infinity());
    publish (audio, 44100.0);
    engine.setFeed (&feed);
    engine.play();
    block (200);
    EXPECT_EQ (engine.outputPeakLeft.load(), std::numeric_limits<float>::infinity());
    EXPECT_FLOAT_EQ (engine.outputPeakRight.load(), 0.25f);
    block (200);
    EXPECT_FLOAT_EQ (engine.outputPeakLeft.load(), 0.25f);
    EXPECT_EQ (engine.outputPeakRight.load(), std::numeric_limits<float>::infinity());
}

TEST_F (EngineFixture, PreviewClampsResumesAndMixesOnTop)
{
    engine.prepareToPlay (512, 44100.0);
    auto clip = std::make_shared<const juce::AudioBuffer<float>> (testsignals::constant (1, 100, 0.25f));
    // 10 s at 44100 Hz is sample 441000, so the start is clamped to 99, the last sample of the
    // clip. One sample sounds, on both outputs although the clip is mono, and then the preview
    // ends.
    const auto voice = engine.previewSource (clip, 44100.0, 10.0); // far past its end
    EXPECT_EQ (engine.previewPosition.load(), 99.0);
    auto out = block (10);
    EXPECT_EQ (out.getSample (1, 0), 0.25f);
    EXPECT_FALSE (engine.previewPlaying.load());

    // Resuming a preview that has run out starts it over from 0.
    EXPECT_TRUE (engine.resumePreview (voice));
    EXPECT_EQ (engine.previewPosition.load(), 0.0);
    publish (testsignals::constant (1, 1000, 0.5f), 44100.0);
    engine.setFeed (&feed);
    engine.play();
    out = block (10);
    // The document's 0.5 and the preview's 0.25 are summed.
    EXPECT_EQ (out.getSample (0, 3), 0.75f);
}

TEST_F (EngineFixture, EachPreviewerActsOnlyOnThePreviewItStarted)
{
    auto clip = std::make_shared<const juce::AudioBuffer<float>> (testsignals::constant (1, 44100, 0.25f));
    // A refused preview returns 0, which is never the number of a running one; the callers can
    // test for it.
    EXPECT_EQ (engine.previewSource (std::make_shared<const juce::AudioBuffer<float>>(), 44100.0, 0.0), 0u);
    EXPECT_FALSE (engine.previewPlaying.load()); // refused: nothing plays

    const auto first = engine.previewSource (clip, 44100.0, 0.0);
    ASSERT_NE (first, 0u);
    EXPECT_TRUE (engine.isPreviewPlaying (first));
    engine.stopPreview (first);
    EXPECT_FALSE (engine.isPreviewPlaying (first));

    // 0.5 s at 44100 Hz is sample 22050. No block runs in this test, so the position stays there
    // until something seeks, and the ignored seek to 0 below would show.
    const auto second = engine.previewSource (clip, 44100.0, 0.5);
    ASSERT_NE (second, first);
    EXPECT_TRUE (engine.isPreviewPlaying (second));
    EXPECT_FALSE (engine.isPreviewPlaying (first));

    // The first previewer's calls no longer reach the engine's preview.
    engine.stopPreview (first);
    engine.seekPreview (first, 0.0);
    EXPECT_TRUE (engine.previewPlaying.load());
    EXPECT_EQ (engine.previewPosition.load(), 22050.0);
    // Once the second preview is stopped, the first one's number still cannot start anything, and
    // neither can 0.
    engine.stopPreview (second);
    EXPECT_FALSE (engine.resumePreview (first));
    EXPECT_FALSE (engine.previewPlaying.load());
    EXPECT_FALSE (engine.resumePreview (0));

    // A refused start leaves the playing preview its owner's.
    EXPECT_TRUE (engine.resumePreview (second));
    EXPECT_EQ (engine.previewSource (SourceAudio::SharedVersion(), 44100.0, 0.0), 0u);
    EXPECT_TRUE (engine.isPreviewPlaying (second));
}

TEST_F (EngineFixture, SeekDuringABlockIsKept)
{
    engine.prepareToPlay (512, 44100.0);
    // 4194304 samples are far more than the 200 blocks of 4096 below can use up, so playback
    // cannot end during the test.
    publish (ramp (1, 1 << 22), 44100.0);
    engine.setFeed (&feed);
    engine.play();
    std::atomic<bool> done { false };
    std::thread audio ([&]
                       {
        for (int n = 0; n < 200 && ! done; ++n)
            block (4096); });
    // Gives the audio thread time to get going, so that the seek is likely to meet a running
    // block.
    juce::Thread::sleep (2);
    engine.setPosition (7);
    const auto afterSeek = engine.position.load();
    done = true;
    // The thread calls into the fixture and captures locals by reference, so it must be joined
    // before they go away.
    audio.join();
    // The seek landed: the position moved on from 7, not from wherever the block was.
    EXPECT_LT (afterSeek, 4096 * 2);
}

TEST_F (EngineFixture, PreviewSeekDuringABlockIsKept)
{
    constexpr int blockSize = 4096;
    engine.prepareToPlay (blockSize, 44100.0);
    const auto voice = engine.previewSource (std::make_shared<const juce::AudioBuffer<float>> (ramp (1, 1 << 22)), 44100.0, 0.0);
    // The flags let the test halt the audio thread between blocks: it sets pause and waits for
    // paused. The two counters tell whether a block is running and how many have finished since a
    // seek.
    std::atomic<bool> done { false }, pause { false }, paused { false };
    std::atomic<int> blocksStarted { 0 }, blocksDone { 0 };
    std::thread audio ([&]
                       {
        while (! done)
        {
            if (pause)
            {
                paused = true;
                std::this_thread::yield();
                continue;
            }
            // Withdraws the answer to the last pause. The test waits for three finished blocks
            // before it pauses again, so it cannot mistake the old answer for a new one.
            paused = false;
            ++blocksStarted;
            block (blockSize);
            ++blocksDone;
        } });

    int overwritten = 0;
    for (int n = 0; n < 300; ++n)
    {
        // Far apart, so that a block which began before the seek ends far from the target.
        const double target = n % 2 == 0 ? 7.0 : 3000000.0;
        // Taken before the seek. When the started count exceeds this number, a block has begun
        // that was not yet finished at this point.
        const auto seen = blocksDone.load();
        // Seek while a block runs, at varying points of it.
        while (blocksStarted.load() <= seen)
            std::this_thread::yield();
        // Waits of 0 to 250 microseconds move the seek to different points of the block.
        std::this_thread::sleep_for (std::chrono::microseconds (50 * (n % 6)));
        engine.seekPreview (voice, target / 44100.0);
        // Three finished blocks make sure that the one the seek met has written its position back,
        // which is when a lost seek would show.
        while (blocksDone.load() < seen + 3)
            std::this_thread::yield();
        pause = true;
        while (! paused)
            std::this_thread::yield();
        // Every block counted since the seek moved the preview on by one block at most.
        const auto position = engine.previewPosition.load();
        // After a seek to 7 and three blocks, the position may be at most about 7 + 3 * 4096 =
        // 12295. A block that wrote its old position back would leave it near 3000000 instead.
        if (position < target - 0.5 || position > target + 0.5 + (blocksDone.load() - seen) * blockSize)
            ++overwritten;
        pause = false;
    }
    done = true;
    audio.join();
    EXPECT_EQ (overwritten, 0);
    EXPECT_TRUE (engine.previewPlaying.load());
}

TEST_F (EngineFixture, RecordingWithMoreInputsThanOutputsStillFoldsSurround)
{
    // The player hands the engine one channel per input when there are more inputs than
    // outputs; only the first two are the device's outputs.
    FakeDevice device;
    auto& callback = engine.getDeviceCallback();
    // Tells the engine the rate and block size of the device, so it has to come before the first
    // callback.
    callback.audioDeviceAboutToStart (&device);
    const auto surround = steppedSurround();
    publish (surround, 48000.0, juce::AudioChannelSet::create5point1());
    engine.setFeed (&feed);
    engine.play();

    // The inputs carry a level of their own, so input leaking into the outputs would change the
    // expected fold.
    std::vector<std::vector<float>> inputData (6, std::vector<float> (512, 0.9f));
    std::vector<std::vector<float>> outputData (2, std::vector<float> (512, 0.0f));
    std::vector<const float*> inputs;
    for (auto& channel : inputData)
        inputs.push_back (channel.data());
    float* outputs[] { outputData[0].data(), outputData[1].data() };
    callback.audioDeviceIOCallbackWithContext (inputs.data(), 6, outputs, 2, 512, {});

    const auto [left, right] = defaultFoldOf (surround);
    EXPECT_NEAR (outputData[0][100], left, 1e-5f);
    EXPECT_NEAR (outputData[1][100], right, 1e-5f);
    EXPECT_NEAR (engine.outputPeakRight.load(), right, 1e-5f);
    callback.audioDeviceStopped();
}

TEST_F (EngineFixture, ConversionsWhileBlocksRunAreSafe)
{
    engine.prepareToPlay (512, 48000.0);
    publish (ramp (6, 48000), 44100.0, juce::AudioChannelSet::create5point1());
    engine.setFeed (&feed);
    // The shortest version published below has 48000 - 1990 = 46010 samples, so the loop end at
    // 40000 stays inside all of them.
    engine.setLoop (true, { 0, 40000 });
    engine.play();
    std::atomic<bool> done { false };
    std::thread audio ([&]
                       {
        while (! done)
            block (512); });
    // Changes channel count, length and rate together, so a block that mixed fields of two records
    // could read outside the audio.
    for (int n = 0; n < 200; ++n)
        publish (ramp (1 + n % 6, 48000 - n * 10), n % 2 ? 44100.0 : 96000.0);
    engine.setFeed (nullptr); // must wait out the running block
    done = true;
    audio.join();
    // There is no value to compare: the test passes when both threads finish without a crash or a
    // hang.
    SUCCEED();
}

TEST (Recorder, FifoDropsWholeBlockOnOverflowAndMonoFillsEveryChannel)
{
    Recorder recorder;
    // A request for no channels still prepares one.
    recorder.prepare (0);
    EXPECT_EQ (recorder.getNumChannels(), 1);

    recorder.prepare (2);
    std::vector<float> mono (48000, 0.5f);
    // One input feeds a recorder prepared for two channels, so the same samples must turn up in
    // both.
    const float* inputs[] = { mono.data() };
    float* outputs[] = { nullptr };
    const juce::AudioIODeviceCallbackContext context {};
    for (int n = 0; n < 7; ++n)
        recorder.audioDeviceIOCallbackWithContext (inputs, 1, outputs, 0, 48000, context);
    EXPECT_EQ (recorder.recordedFrames.load(), 7 * 48000);
    EXPECT_FALSE (recorder.overflow.load());
    // Seven blocks hold 336000 frames, which leaves 47999 free, one short of a block. The block is
    // dropped whole and the frame count stays put, so the take has no partial block in it.
    recorder.audioDeviceIOCallbackWithContext (inputs, 1, outputs, 0, 48000, context); // 383999 free < 384000
    EXPECT_TRUE (recorder.overflow.load());
    EXPECT_EQ (recorder.recordedFrames.load(), 7 * 48000);
    EXPECT_EQ (recorder.inputPeak.load(), 0.5f);

    juce::AudioBuffer<float> pulled;
    ASSERT_EQ (recorder.pull (pulled), 7 * 48000);
    EXPECT_EQ (pulled.getNumChannels(), 2);
    EXPECT_EQ (pulled.getSample (0, 1000), 0.5f);
    EXPECT_EQ (pulled.getSample (1, 1000), 0.5f);

    // Pulling from an empty ring returns 0 and leaves the buffer's size alone, so callers must go
    // by the return value.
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
        // Draining after each block keeps the ring from filling. The fourth block starts at 300000
        // and crosses the end at 384000, so its first and last samples check both parts of the
        // split copy.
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
