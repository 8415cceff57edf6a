// Plays and records through a real JACK server with the dummy back end.
#include "document/AudioEngine.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace
{
// A private JACK server for one test: the dummy driver, stopped with SIGTERM so that it takes
// its entry out of JACK's shared registry (a killed server leaves it behind, and enough stale
// entries stop any further server from starting). One fixed name, so even a crashed run
// leaves at most one entry, which the next server of that name reclaims.
class DummyJackServer
{
public:
    DummyJackServer()
    {
        setenv ("JACK_DEFAULT_SERVER", serverName, 1);
        setenv ("JACK_NO_AUDIO_RESERVATION", "1", 1);
        const char* args[] = { "jackd", "--no-realtime", "-n", serverName, "-d", "dummy", "-r", "48000", "-p", "512", nullptr };
        started = posix_spawnp (&pid, "jackd", nullptr, nullptr, const_cast<char* const*> (args), environ) == 0;
    }

    ~DummyJackServer()
    {
        if (started)
        {
            ::kill (pid, SIGTERM);
            if (! waitForExit (5000))
            {
                ::kill (pid, SIGKILL);
                waitForExit (5000);
            }
        }
        unsetenv ("JACK_DEFAULT_SERVER");
    }

    bool started = false;

private:
    bool waitForExit (int milliseconds)
    {
        for (int waited = 0; waited < milliseconds; waited += 10)
        {
            int status = 0;
            if (waitpid (pid, &status, WNOHANG) == pid)
                return true;
            juce::Thread::sleep (10);
        }
        return false;
    }

    static constexpr const char* serverName = "dorez-test";
    pid_t pid = 0;
};

// Switches the engine to JACK, retrying while the server comes up.
bool openJack (AudioEngine& engine)
{
    auto& devices = engine.getDeviceManager();
    for (int attempt = 0; attempt < 50; ++attempt)
    {
        devices.setCurrentAudioDeviceType ("JACK", true);
        if (auto* type = devices.getCurrentDeviceTypeObject())
            type->scanForDevices();
        auto setup = devices.getAudioDeviceSetup();
        setup.outputDeviceName = engine.getOutputDeviceNames()[0];
        setup.inputDeviceName = {};
        setup.useDefaultOutputChannels = true;
        if (setup.outputDeviceName.isNotEmpty() && devices.setAudioDeviceSetup (setup, true).isEmpty() && devices.getCurrentAudioDevice() != nullptr)
            return true;
        juce::Thread::sleep (100);
    }
    return false;
}

bool waitFor (const std::function<bool()>& condition)
{
    for (int n = 0; n < 100 && ! condition(); ++n)
        juce::Thread::sleep (20);
    return condition();
}
}

TEST (AudioEngineJack, PlaysADocumentAndRecordsATake)
{
    if (juce::File ("/usr/bin/jackd").existsAsFile() == false)
        GTEST_SKIP() << "jackd is not installed";
    DummyJackServer server;
    ASSERT_TRUE (server.started);

    PlaybackFeed feed;
    {
        AudioEngine engine;
        ASSERT_TRUE (openJack (engine)) << "the engine could not open the dummy JACK device";
        EXPECT_EQ (engine.getDeviceManager().getCurrentAudioDevice()->getCurrentSampleRate(), 48000.0);

        PlaybackRecord record;
        record.audio = std::make_shared<const juce::AudioBuffer<float>> (testsignals::sine (2, 480000, 48000.0, 440.0, 0.5f));
        record.sampleRate = 48000.0;
        record.sourceChannels = 2;
        record.sourceLength = 480000;
        record.layout = juce::AudioChannelSet::stereo();
        feed.publish (record);
        engine.setFeed (&feed);
        engine.play();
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
        EXPECT_TRUE (waitFor ([&]
                              { pulled += engine.recorder.pull (take); return pulled >= 4800; }));
        engine.stopRecording();
        EXPECT_FALSE (engine.recorder.armed.load());
        EXPECT_FALSE (engine.recorder.overflow.load());
        engine.setFeed (nullptr);
    }
}
