#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class AppSettings;
class PluginManager;

// "Settings": the agent's provider, model and key, and the plug-ins.
class SettingsDialog : public juce::Component
{
public:
    SettingsDialog (AppSettings& settings, PluginManager* pluginManager);

    // Opens the dialog and returns at once; without a plug-in manager the plug-ins section is
    // left out.
    static void show (AppSettings& settings, PluginManager* pluginManager);

private:
    AppSettings& settings;
    PluginManager* pluginManager = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsDialog)
};
