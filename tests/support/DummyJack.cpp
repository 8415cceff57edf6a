/*
 * Runs jackd as a child process and connects JUCE to it by way of the environment. The constructor
 * sets the server name before spawning, and a client opened afterwards, as in openJackOutput,
 * finds the same server through that variable. The destructor stops the child, reaps it and clears
 * the name.
 */
#include "tests/support/DummyJack.h"

#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace testsupport
{
DummyJackServer::DummyJackServer (const char* serverName)
{
    setenv ("JACK_DEFAULT_SERVER", serverName, 1);
    setenv ("JACK_NO_AUDIO_RESERVATION", "1", 1);
    const char* args[] = { "jackd", "--no-realtime", "-n", serverName, "-d", "dummy", "-r", "48000", "-p", "512", nullptr };
    // A zero result says only that the process was spawned, not that the server takes clients yet;
    // openJackOutput therefore retries.
    started = posix_spawnp (&pid, "jackd", nullptr, nullptr, const_cast<char* const*> (args), environ) == 0;
}

DummyJackServer::~DummyJackServer()
{
    // Without a child, pid may still be 0, and kill with 0 signals the test's own process group.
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

bool DummyJackServer::isAvailable()
{
    return juce::File ("/usr/bin/jackd").existsAsFile();
}

bool DummyJackServer::waitForExit (int milliseconds)
{
    for (int waited = 0; waited < milliseconds; waited += 10)
    {
        int status = 0;
        // With WNOHANG, waitpid gives 0 while the child runs and its pid once it has been reaped,
        // so no zombie stays behind.
        if (waitpid (pid, &status, WNOHANG) == pid)
            return true;
        juce::Thread::sleep (10);
    }
    return false;
}

bool openJackOutput (juce::AudioDeviceManager& devices)
{
    for (int attempt = 0; attempt < 50; ++attempt)
    {
        devices.setCurrentAudioDeviceType ("JACK", true);
        juce::String outputName;
        if (auto* type = devices.getCurrentDeviceTypeObject())
        {
            type->scanForDevices();
            outputName = type->getDeviceNames (false)[0];
        }
        auto setup = devices.getAudioDeviceSetup();
        setup.outputDeviceName = outputName;
        setup.inputDeviceName = {};
        setup.useDefaultOutputChannels = true;
        // An empty name means that no output was listed yet. setAudioDeviceSetup returns an error
        // text, so empty is success. 50 attempts with 100 ms pauses give the server at least 5 s.
        if (outputName.isNotEmpty() && devices.setAudioDeviceSetup (setup, true).isEmpty() && devices.getCurrentAudioDevice() != nullptr)
            return true;
        juce::Thread::sleep (100);
    }
    return false;
}
} // namespace testsupport
