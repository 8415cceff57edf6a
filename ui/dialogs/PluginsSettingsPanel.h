#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class PluginManager;

// The Plugins section of the settings: scans for VST3 and LV2 effects, shows the known ones and
// clears the blocklist of plug-ins that failed a scan. Its actions act on the manager at once.
class PluginsSettingsPanel : public juce::Component,
                             private juce::ChangeListener
{
public:
    explicit PluginsSettingsPanel (PluginManager& manager);
    ~PluginsSettingsPanel() override;

    void resized() override;

    // Follows the manager: scan state, blocklist and known plug-ins.
    void refresh();

    // The controls, reachable for tests.
    juce::Label status;
    juce::TextButton scanButton { "Scan for Plugins" };
    juce::TextButton clearButton;
    juce::ListBox pluginList;

private:
    PluginManager& manager;
    std::unique_ptr<juce::ListBoxModel> listModel;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void clearBlocklist();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginsSettingsPanel)
};
