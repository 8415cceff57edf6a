#pragma once

#include "effects/RenderGuards.h"
#include "plugins/PluginManager.h"
#include "tests/support/MessagePump.h"
#include "tests/support/plugins/FakePlugins.h"

#include "tests/support/TempFolder.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// A plug-in manager over the fake format, with its own temporary settings and
// crash-protection file, so tests never share state.
namespace testhost
{
// Runs the message loop until condition holds or timeoutMs pass; the condition's last value.
inline bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 10000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return condition();
        testsupport::pumpMessages (5);
    }
    return true;
}

inline void pumpFor (int milliseconds)
{
    testsupport::pumpMessages (milliseconds);
}

// Holds the renders that process off the message thread at their first block (only those
// whose p0 is heldGain, when that is set) until opened, for three seconds at most, so that
// whatever wrongly waits for a held render fails its test rather than hanging it. A held render
// asked to stop goes on at once.
struct RegionHold
{
    juce::WaitableEvent opened { true };
    std::atomic<bool> entered { false };
    std::optional<float> heldGain;

    void install (fakeplugins::Probe& probe)
    {
        probe.duringBlock = [this] (float gain)
        {
            if (juce::MessageManager::existsAndIsCurrentThread() || (heldGain.has_value() && gain != *heldGain))
                return;
            entered = true;
            for (int waited = 0; waited < 3000 && ! renderguards::stopRequested(); waited += 5)
                if (opened.wait (5))
                    return;
        };
    }
};

struct TempSettings
{
    juce::File folder = testsignals::makeTempFolder ("dorez-plugin-test");
    std::unique_ptr<juce::PropertiesFile> settings;

    TempSettings()
    {
        reopen();
    }

    ~TempSettings()
    {
        settings.reset();
        folder.deleteRecursively();
    }

    // Reads the settings file afresh from disk.
    void reopen()
    {
        settings.reset();
        settings = std::make_unique<juce::PropertiesFile> (folder.getChildFile ("DOR EZ.settings"),
                                                           juce::PropertiesFile::Options());
    }

    juce::File crashFile() const { return folder.getChildFile ("PluginScan.dmp"); }
};

struct FakeHost
{
    TempSettings temp;
    std::vector<fakeplugins::Entry> catalogue;
    juce::String formatName;
    fakeplugins::FakeFormat* format = nullptr;
    std::unique_ptr<PluginManager> manager;

    explicit FakeHost (std::vector<fakeplugins::Entry> entries = {}, juce::String nameOfFormat = "Fake")
        : catalogue (std::move (entries)), formatName (std::move (nameOfFormat))
    {
        remake();
    }

    ~FakeHost() { manager.reset(); }

    void remake()
    {
        manager.reset();
        manager = std::make_unique<PluginManager> (
            *temp.settings, [this] (juce::AudioPluginFormatManager& formats)
            {
            format = new fakeplugins::FakeFormat (catalogue, formatName);
            formats.addFormat (format); },
            temp.crashFile());
    }

    bool scanToEnd()
    {
        manager->startScan();
        return pumpUntil ([this]
                          { return ! manager->isScanning(); });
    }

    juce::PluginDescription known (const juce::String& name) const
    {
        auto found = manager->findByName (name);
        return found != nullptr ? *found : juce::PluginDescription();
    }
};
}
