#pragma once

#include "ui/dialogs/AgentSettingsPanel.h"
#include "ui/dialogs/PluginsSettingsPanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class AppSettings;
class PluginManager;

// "Settings": the agent's provider, model and key, and the plug-ins. Save commits the agent
// settings and writes the file; Cancel leaves them as they were. Plug-in actions act at once.
class SettingsDialog : public juce::Component
{
public:
    SettingsDialog (AppSettings& settings, PluginManager* pluginManager);
    ~SettingsDialog() override;

    // Opens the dialog as a modal window and returns at once; the window and the dialog go
    // when it is dismissed. Without a plug-in manager the plug-ins section is left out.
    static void show (AppSettings& settings, PluginManager* pluginManager);

    void paint (juce::Graphics&) override;
    void resized() override;

    // Row 0 shows the agent panel, row 1 the plug-ins panel.
    void showSection (int row);
    // Ends the modal state of the dialog window holding this dialog, if any.
    void closeDialog();

    // The parts, reachable for tests.
    juce::ListBox sectionList;
    AgentSettingsPanel agentPanel;
    std::unique_ptr<PluginsSettingsPanel> pluginsPanel;
    juce::TextButton saveButton { "Save" }, cancelButton { "Cancel" };

private:
    AppSettings& settings;
    PluginManager* plugins = nullptr;
    std::unique_ptr<juce::ListBoxModel> sectionModel;

    void save();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsDialog)
};
