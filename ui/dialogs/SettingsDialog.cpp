/*
 * Holds the settings sections in one dialog: a list on the left picks the visible panel, and Save
 * and Cancel sit below. Selecting a row runs from the list model through its callback to
 * showSection(), which switches the visibility of panels that share the same bounds. Save passes
 * through save(), which commits the agent panel, saves the settings and closes; Cancel goes
 * straight to closeDialog().
 */
#include "ui/dialogs/SettingsDialog.h"
#include "services/AppSettings.h"
#include "ui/dialogs/DialogLauncher.h"
#include "ui/look/ButtonLookAndFeel.h"
#include "ui/look/MessageBoxes.h"
#include "ui/look/ThemeManager.h"

namespace
{
const Palette& palette() { return ThemeManager::getInstance().palette; }

// Row numbers are the section numbers that showSection() takes, so the captions painted here and
// the panels switched there must keep the same order.
class SectionListModel : public juce::ListBoxModel
{
public:
    SectionListModel (bool withPlugins, std::function<void (int)> select)
        : hasPlugins (withPlugins), onSelect (std::move (select))
    {
    }

    int getNumRows() override { return hasPlugins ? 2 : 1; }

    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override
    {
        const auto& p = palette();
        if (selected)
            g.fillAll (p.accent.withAlpha (0.16f));
        g.setColour (selected ? p.text : p.textSecondary);
        g.setFont (juce::Font (13.0f));
        g.drawText (row == 0 ? "Agent" : "Plugins", 12, 0, width - 16, height, juce::Justification::centredLeft, true);
    }

    void selectedRowsChanged (int lastRowSelected) override
    {
        // ListBox passes -1 when nothing is selected any more; the panel last shown then stays.
        if (lastRowSelected >= 0 && onSelect)
            onSelect (lastRowSelected);
    }

    bool hasPlugins;
    std::function<void (int)> onSelect;
};
} // namespace

SettingsDialog::SettingsDialog (AppSettings& s, PluginManager* manager)
    : agentPanel (s), settings (s), plugins (manager)
{
    sectionModel = std::make_unique<SectionListModel> (plugins != nullptr, [this] (int row)
                                                       { showSection (row); });
    sectionList.setModel (sectionModel.get());
    sectionList.setRowHeight (30);
    sectionList.setColour (juce::ListBox::backgroundColourId, palette().inset);
    // This already calls showSection() through the model, while pluginsPanel is still null; the
    // null checks there and in resized() are needed for it.
    sectionList.selectRow (0);
    addAndMakeVisible (sectionList);

    addChildComponent (agentPanel);
    if (plugins != nullptr)
    {
        pluginsPanel = std::make_unique<PluginsSettingsPanel> (*plugins);
        addChildComponent (*pluginsPanel);
    }

    for (auto* button : { &saveButton, &cancelButton })
    {
        button->setLookAndFeel (&btnlnf::lookAndFeel());
        addAndMakeVisible (*button);
    }
    saveButton.getProperties().set (btnlnf::primaryProperty, true);
    saveButton.onClick = [this]
    {
        save();
    };
    cancelButton.onClick = [this]
    {
        closeDialog();
    };

    // Called again now that the plug-ins panel may exist, so that both panels start with the right
    // visibility.
    showSection (0);
    setSize (600, 340);
}

SettingsDialog::~SettingsDialog()
{
    // sectionModel is declared after sectionList and so is destroyed first; the list must not keep
    // a pointer to it.
    sectionList.setModel (nullptr);
    for (auto* button : { &saveButton, &cancelButton })
        button->setLookAndFeel (nullptr);
}

void SettingsDialog::show (AppSettings& settings, PluginManager* pluginManager)
{
    // Through the launcher, so that the window goes with everything else the program opened
    // before the settings and the plug-in manager it works on do.
    dialoglauncher::launch (new SettingsDialog (settings, pluginManager), "Settings");
}

void SettingsDialog::showSection (int row)
{
    agentPanel.setVisible (row == 0);
    if (pluginsPanel != nullptr)
        pluginsPanel->setVisible (row == 1);
    resized();
}

void SettingsDialog::save()
{
    // The commit comes before the save, so that the saved settings include the panel's values. Its
    // result is kept in a local, because the warning is shown after closeDialog() and must not
    // depend on the dialog.
    const auto keyStored = agentPanel.commit();
    settings.save();
    closeDialog();
    // The key still applies for this session; the user must learn it will not be there next time.
    if (keyStored.failed())
        MessageBoxes::showWarning ("Settings", "The API key applies for this session only: " + keyStored.getErrorMessage() + ".");
}

void SettingsDialog::closeDialog()
{
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (0);
}

void SettingsDialog::paint (juce::Graphics& g)
{
    g.fillAll (palette().surface);
}

void SettingsDialog::resized()
{
    auto area = getLocalBounds().reduced (12);
    auto buttons = area.removeFromBottom (30);
    saveButton.setBounds (buttons.removeFromRight (90));
    buttons.removeFromRight (8);
    cancelButton.setBounds (buttons.removeFromRight (90));
    area.removeFromBottom (10);

    // At 600 by 340 the panels get 576 - 130 - 12 = 434 px of width and 340 - 24 - 30 - 10 = 276
    // of height.
    sectionList.setBounds (area.removeFromLeft (130));
    area.removeFromLeft (12);
    agentPanel.setBounds (area);
    if (pluginsPanel != nullptr)
        pluginsPanel->setBounds (area);
}
