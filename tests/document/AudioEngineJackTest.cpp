// Plays and records through a real JACK server with the dummy back end.
#include "document/AudioEngine.h"
#include "tests/support/DummyJack.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
// Polls with 20 ms pauses for about two seconds at most, then reports the state of the condition.
// A condition that already holds costs no wait.
bool waitFor (const std::function<bool()>& condition)
{
    for (int n = 0; n < 100 && ! condition(); ++n)
        juce::Thread::sleep (20);
    // The condition runs once more even after the loop has seen it hold, so it must stay true once
    // met. The pulling condition further down does, because it adds to a running total.
    return condition();
}
}

TEST (AudioEngineJack, PlaysADocumentAndRecordsATake)
{
    if (! testsupport::DummyJackServer::isAvailable())
        GTEST_SKIP() << "jackd is not installed";
    testsupport::DummyJackServer server ("dorez-test");
    ASSERT_TRUE (server.started);

    // Declared outside the engine's scope so that the feed outlives the engine that is given its
    // address.
    PlaybackFeed feed;
    {
        AudioEngine engine;
        ASSERT_TRUE (testsupport::openJackOutput (engine.getDeviceManager())) << "the engine could not open the dummy JACK device";
        EXPECT_EQ (engine.getDeviceManager().getCurrentAudioDevice()->getCurrentSampleRate(), 48000.0);

        PlaybackRecord record;
        record.audio = std::make_shared<const SourceAudio::Version> (std::make_shared<const juce::AudioBuffer<float>> (testsignals::sine (2, 480000, 48000.0, 440.0, 0.5f)));
        record.sampleRate = 48000.0;
        record.sourceChannels = 2;
        record.sourceLength = 480000;
        record.layout = juce::AudioChannelSet::stereo();
        feed.publish (record);
        engine.setFeed (&feed);
        engine.play();
        // 4800 frames are 0.1 s at 48000 Hz. The sine peaks at 0.5, so a meter above 0.4 shows
        // that it reached the output.
        EXPECT_TRUE (waitFor ([&]
                              { return engine.position.load() > 4800 && engine.outputPeakLeft.load() > 0.4f; }));

        RecordSettings settings;
        settings.inputDevice = engine.getDefaultInputDeviceName(); // as the record dialog fills it
        ASSERT_TRUE (settings.inputDevice.isNotEmpty());
        settings.sampleRate = 48000.0;
        settings.numChannels = 2;
        double rate = 0.0;
        int channels = 0;
        ASSERT_TRUE (engine.startRecording (settings, rate, channels));
        EXPECT_EQ (rate, 48000.0);
        EXPECT_GE (channels, 1);
        EXPECT_FALSE (engine.startRecording (settings, rate, channels)); // already recording

        juce::AudioBuffer<float> take;
        juce::int64 pulled = 0;
        // Each poll takes what has arrived since the last one, so the total is gathered over
        // several pulls until 0.1 s is in.
        EXPECT_TRUE (waitFor ([&]
                              { pulled += engine.recorder.pull (take); return pulled >= 4800; }));
        engine.stopRecording();
        EXPECT_FALSE (engine.recorder.armed.load());
        EXPECT_FALSE (engine.recorder.overflow.load());
        engine.setFeed (nullptr);
    }
}
