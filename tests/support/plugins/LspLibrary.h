#pragma once

#include "plugins/PluginManager.h"
#include "tests/support/plugins/TestHost.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <dlfcn.h>

#include <atomic>
#include <memory>

namespace testhost
{
// The LSP plug-in library keeps allocations in its own globals; once the host unloads it, the
// leak checker would take them for leaks. Holding the library open keeps them reachable.
inline void keepLspLibraryLoaded()
{
    for (const auto& library : juce::File ("/usr/lib/lv2/lsp-plugins.lv2")
                                   .findChildFiles (juce::File::findFiles, false, "lsp-plugins-lv2-*.so"))
        dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_NODELETE);
}

// JUCE's LV2 format with the installed plug-ins loaded, whose scan finds one LSP plug-in only:
// scanning every installed plug-in takes minutes under the sanitizers. It counts the scanning
// calls that come off the message thread (JUCE's LV2 instances share what a scan loads).
class OneLspPluginFormat : public juce::LV2PluginFormat
{
public:
    explicit OneLspPluginFormat (const juce::String& pluginName)
        : uri ("http://lsp-plug.in/plugins/lv2/" + pluginName)
    {
    }

    juce::StringArray searchPathsForPlugins (const juce::FileSearchPath&, bool, bool) override
    {
        noteCall();
        return { uri };
    }

    void findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>& results, const juce::String& identifier) override
    {
        noteCall();
        juce::LV2PluginFormat::findAllTypesForFile (results, identifier);
    }

    std::atomic<int> scanCallsOffMessageThread { 0 };

private:
    juce::String uri;

    void noteCall()
    {
        if (! juce::MessageManager::existsAndIsCurrentThread())
            ++scanCallsOffMessageThread;
    }
};

// A plug-in manager over OneLspPluginFormat, scanned to its end.
struct LspHost
{
    TempSettings temp;
    OneLspPluginFormat* format = nullptr;
    std::unique_ptr<PluginManager> manager;

    explicit LspHost (const juce::String& pluginName)
    {
        keepLspLibraryLoaded();
        manager = std::make_unique<PluginManager> (
            *temp.settings, [this, pluginName] (juce::AudioPluginFormatManager& formats)
            {
            format = new OneLspPluginFormat (pluginName);
            formats.addFormat (format); },
            temp.crashFile());
    }

    ~LspHost() { manager.reset(); }

    bool scanToEnd()
    {
        manager->startScan();
        return pumpUntil ([this]
                          { return ! manager->isScanning(); },
                          60000);
    }
};
}
