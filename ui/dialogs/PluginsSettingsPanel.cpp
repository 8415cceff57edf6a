/*
 * Shows the plug-ins that a PluginManager knows and lets the user start a scan or empty the
 * blocklist. The panel keeps no copy of that state: the constructor and every change message from
 * the manager call refresh(), which reads it anew and sets the buttons, the status line and the
 * list. The list model also asks the manager, at paint time. The buttons act on the manager alone,
 * so the view follows once the manager reports a change.
 */
#include "ui/dialogs/PluginsSettingsPanel.h"
#include "plugins/PluginManager.h"
#include "ui/look/ButtonLookAndFeel.h"
#include "ui/look/ThemeManager.h"

namespace
{
const Palette& palette() { return ThemeManager::getInstance().palette; }

// The known effect plug-ins, one row each; rows are not selectable.
class PluginListModel : public juce::ListBoxModel
{
public:
    explicit PluginListModel (PluginManager& pluginManager) : manager (pluginManager) {}

    int getNumRows() override { return manager.getNumKnownPlugins(); }

    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool) override
    {
        // Fetched for each painted row. ListBox may ask for rows past the end, and the known
        // plug-ins can shrink before updateContent() runs, hence the range check.
        const auto plugins = manager.getKnownPlugins();
        if (row < 0 || row >= plugins.size())
            return;
        const auto& plugin = plugins.getReference (row);
        g.setColour (palette().textSecondary);
        g.setFont (juce::Font (12.0f));
        g.drawText (plugin.name + "   (" + plugin.pluginFormatName + ")", 10, 0, width - 14, height,
                    juce::Justification::centredLeft, true);
    }

private:
    PluginManager& manager;
};
} // namespace

PluginsSettingsPanel::PluginsSettingsPanel (PluginManager& pluginManager) : manager (pluginManager)
{
    status.setColour (juce::Label::textColourId, palette().textDim);
    status.setFont (juce::Font (11.0f));
    for (auto* button : { &scanButton, &clearButton })
        button->setLookAndFeel (&btnlnf::lookAndFeel());
    scanButton.onClick = [this]
    {
        manager.startScan();
    };
    clearButton.onClick = [this]
    {
        clearBlocklist();
    };

    listModel = std::make_unique<PluginListModel> (manager);
    pluginList.setModel (listModel.get());
    pluginList.setRowHeight (24);
    pluginList.setColour (juce::ListBox::backgroundColourId, palette().inset);

    addAndMakeVisible (status);
    addAndMakeVisible (scanButton);
    addChildComponent (clearButton);
    addAndMakeVisible (pluginList);

    // The manager's messages tell of later changes only, so the first fill is made here, once the
    // model and the child components are in place.
    manager.addChangeListener (this);
    refresh();
}

PluginsSettingsPanel::~PluginsSettingsPanel()
{
    // The listener goes first, so that no change message reaches a panel being destroyed. The
    // model is detached by hand because listModel is declared after pluginList and is therefore
    // destroyed before it.
    manager.removeChangeListener (this);
    pluginList.setModel (nullptr);
    for (auto* button : { &scanButton, &clearButton })
        button->setLookAndFeel (nullptr);
}

void PluginsSettingsPanel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refresh();
}

void PluginsSettingsPanel::clearBlocklist()
{
    // Unblocks before scanning, so that the scan starts with these files off the blocklist.
    for (const auto& file : manager.getBlocklist())
        manager.unblock (file);
    manager.startScan();
}

void PluginsSettingsPanel::refresh()
{
    const bool scanning = manager.isScanning();
    scanButton.setButtonText (scanning ? juce::String (juce::CharPointer_UTF8 ("Scanning\xe2\x80\xa6")) : juce::String ("Scan for Plugins"));
    scanButton.setEnabled (! scanning);

    const auto blocked = manager.getBlocklist().size();
    clearButton.setVisible (blocked > 0);
    clearButton.setButtonText ("Clear Blocklist (" + juce::String (blocked) + ")");

    // With 12 known plug-ins and 2 blocked files the line reads "12 plugins found  •  2
    // blocklisted", followed by the notices, if there are some.
    juce::String line;
    if (scanning)
        line = "Scanning: " + manager.getScanStatus();
    else
    {
        const juce::String bullet (juce::CharPointer_UTF8 ("  \xe2\x80\xa2  "));
        line = juce::String (manager.getNumKnownPlugins()) + " plugins found";
        if (blocked > 0)
            line << bullet << blocked << " blocklisted";
        // What the last scan had to tell (a plug-in stopped for not answering, a scanner that
        // failed); the tooltip holds it whole where the line is too short.
        if (const auto notices = manager.getScanNotices(); ! notices.isEmpty())
            line << bullet << notices.joinIntoString (" ");
    }
    status.setText (line, juce::dontSendNotification);
    status.setTooltip (scanning ? juce::String() : manager.getScanNotices().joinIntoString ("\n"));

    // updateContent() takes up a changed row count; the repaint covers rows whose text changed
    // while the count stayed the same.
    pluginList.updateContent();
    pluginList.repaint();
}

void PluginsSettingsPanel::resized()
{
    auto area = getLocalBounds();
    auto buttons = area.removeFromTop (28);
    scanButton.setBounds (buttons.removeFromLeft (140));
    buttons.removeFromLeft (8);
    clearButton.setBounds (buttons.removeFromLeft (150));
    area.removeFromTop (4);
    status.setBounds (area.removeFromTop (16));
    area.removeFromTop (6);
    pluginList.setBounds (area);
}
