#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <sys/types.h>

namespace testsupport
{
// A private JACK server for one test: the dummy back end, stopped with SIGTERM so that it takes
// its entry out of JACK's shared registry (a killed server leaves it behind, and enough stale
// entries stop any further server from starting). Each test program names its own server, so
// programs running side by side do not meet, and a crashed run leaves at most one entry, which
// the next server of that name reclaims.
class DummyJackServer
{
public:
    explicit DummyJackServer (const char* serverName);
    ~DummyJackServer();

    // False when jackd is not installed.
    static bool isAvailable();

    bool started = false;

private:
    bool waitForExit (int milliseconds);

    pid_t pid = 0;
};

// Switches a device manager to JACK's first output, retrying while the server comes up.
bool openJackOutput (juce::AudioDeviceManager& devices);
} // namespace testsupport
