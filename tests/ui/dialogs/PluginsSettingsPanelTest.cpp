// The plug-ins settings scan real LV2 effects (part of the installed LSP set), follow the scan
// as it goes, and clear the blocklist so a plug-in that failed is tried again.

#include "ui/dialogs/PluginsSettingsPanel.h"
#include "tests/support/plugins/LspLibrary.h"
#include "tests/support/plugins/TestHost.h"
#include "tests/ui/look/LookTestSupport.h"
#include "ui/dialogs/SettingsDialog.h"

#include <gtest/gtest.h>

namespace
{
// Runs the plug-in settings panel against a real PluginManager, once over a few LV2 plug-ins and
// once with a scanner program that is not there. The tests call the buttons' onClick handlers
// directly, pump messages until scanEnded reports that manager and panel are both done, then
// compare the panel's texts, bounds and rows with the manager's state. The first test builds on
// its own earlier steps: a seeded crash file leads to a blocklisted plug-in, which clearing the
// blocklist then brings back.
const juce::String lspPrefix = "http://lsp-plug.in/plugins/lv2/";

// JUCE's LV2 format over a few of the installed LSP plug-ins: every one takes seconds under
// the sanitizers.
class LspSetFormat : public juce::LV2PluginFormat
{
public:
    explicit LspSetFormat (juce::StringArray pluginNames) : names (std::move (pluginNames)) {}

    // LV2 plug-ins are identified by URI, so a fixed list of URIs can stand in for a search. The
    // paths and flags passed in are ignored, which confines the scan to the chosen names.
    juce::StringArray searchPathsForPlugins (const juce::FileSearchPath&, bool, bool) override
    {
        juce::StringArray uris;
        for (const auto& name : names)
            uris.add (lspPrefix + name);
        return uris;
    }

private:
    juce::StringArray names;
};

struct LspSetHost
{
    // Declared before manager because the manager works on these settings and this crash file,
    // which must outlive it.
    testhost::TempSettings temp;
    std::unique_ptr<PluginManager> manager;

    explicit LspSetHost (const juce::StringArray& names)
    {
        testhost::keepLspLibraryLoaded();
        // The names are captured by value, so the callback does not depend on the constructor's
        // argument. The format manager takes ownership of the format created with new.
        manager = std::make_unique<PluginManager> (
            *temp.settings, [names] (juce::AudioPluginFormatManager& formats)
            { formats.addFormat (new LspSetFormat (names)); },
            temp.crashFile());
    }

    ~LspSetHost() { manager.reset(); }
};

// Builds the expected texts from the manager's list; of the panel itself only the row count is
// compared. It returns a value, so it can use EXPECT but not ASSERT, which needs a void function.
juce::StringArray rowTexts (PluginsSettingsPanel& panel, PluginManager& manager)
{
    // The rows as the list draws them: the model's text, checked by its pixels elsewhere.
    juce::StringArray texts;
    for (const auto& plugin : manager.getKnownPlugins())
        texts.add (plugin.name + "   (" + plugin.pluginFormatName + ")");
    EXPECT_EQ (panel.pluginList.getModel()->getNumRows(), texts.size());
    return texts;
}

// Waits for the manager to stop and for the Scan button to be enabled again, because the panel may
// catch up later than the manager. False means the wait ran out.
bool scanEnded (PluginsSettingsPanel& panel, PluginManager& manager)
{
    return testhost::pumpUntil ([&]
                                { return ! manager.isScanning() && panel.scanButton.isEnabled(); },
                                120000);
}

using PluginsSettingsPanelTest = looktest::ThemedTest;
} // namespace

TEST_F (PluginsSettingsPanelTest, ScansLspEffectsAndUnblocksTheOneThatFailed)
{
    LspSetHost host ({ "comp_delay_mono", "comp_delay_stereo", "compressor_mono" });
    auto& manager = *host.manager;
    // An earlier scan crashed in this plug-in: the next scan blocklists it.
    host.temp.crashFile().replaceWithText (lspPrefix + "compressor_mono\n");

    PluginsSettingsPanel panel (manager);
    panel.setBounds (0, 0, 434, 276);
    EXPECT_EQ (panel.status.getText(), "0 plugins found");
    // The crash file is already written, yet nothing is blocklisted: the entry takes effect with
    // the scan.
    EXPECT_FALSE (panel.clearButton.isVisible());
    EXPECT_EQ (panel.scanButton.getBounds(), juce::Rectangle<int> (0, 0, 140, 28));
    EXPECT_EQ (panel.status.getBounds(), juce::Rectangle<int> (0, 32, 434, 16));
    EXPECT_EQ (panel.pluginList.getBounds(), juce::Rectangle<int> (0, 54, 434, 222));

    panel.scanButton.onClick();
    // Refreshing by hand updates the panel before the message loop turns, so the scanning state
    // can be checked before the scan's end is handled.
    panel.refresh();
    EXPECT_FALSE (panel.scanButton.isEnabled());
    EXPECT_EQ (panel.scanButton.getButtonText(), juce::String (juce::CharPointer_UTF8 ("Scanning\xe2\x80\xa6")));
    EXPECT_TRUE (panel.status.getText().startsWith ("Scanning: "));
    ASSERT_TRUE (scanEnded (panel, manager));

    EXPECT_EQ (panel.scanButton.getButtonText(), "Scan for Plugins");
    // Three plug-ins were offered and one is named in the crash file, which leaves 3 - 1 = 2
    // found.
    EXPECT_EQ (panel.status.getText(), juce::String (juce::CharPointer_UTF8 ("2 plugins found  \xe2\x80\xa2  1 blocklisted")));
    EXPECT_TRUE (panel.clearButton.isVisible());
    EXPECT_EQ (panel.clearButton.getButtonText(), "Clear Blocklist (1)");
    EXPECT_EQ (panel.clearButton.getBounds(), juce::Rectangle<int> (148, 0, 150, 28));
    const auto scanned = rowTexts (panel, manager);
    ASSERT_EQ (scanned.size(), 2);
    for (const auto& text : scanned)
        EXPECT_TRUE (text.startsWith ("LSP") && text.endsWith ("   (LV2)")) << text;

    // Screens of the section in both themes, with the blocklisted one on offer.
    for (const bool dark : { true, false })
    {
        useTheme (dark);
        AppSettings settings (host.temp.folder.getChildFile ("app.settings"), std::make_unique<MemorySecretStore>());
        SettingsDialog dialog (settings, &manager);
        dialog.sectionList.selectRow (1);
        EXPECT_TRUE (dialog.pluginsPanel->isVisible());
        const auto image = looktest::snapshot (dialog, "settings-plugins-" + looktest::themeName());
        EXPECT_TRUE (looktest::pixelIs (image, 200, 200, palette().inset));
    }
    // The loop ended on the light theme.
    useTheme (true);

    // Clearing unblocks it and scans again at once.
    panel.clearButton.onClick();
    // Checked without pumping, so the new scan must start inside the click handler itself.
    EXPECT_TRUE (manager.isScanning());
    ASSERT_TRUE (scanEnded (panel, manager));
    EXPECT_TRUE (manager.getBlocklist().isEmpty());
    EXPECT_FALSE (panel.clearButton.isVisible());
    EXPECT_EQ (panel.status.getText(), "3 plugins found");
    EXPECT_EQ (rowTexts (panel, manager).size(), 3);
}

TEST_F (PluginsSettingsPanelTest, AScanWhoseScannerFailedSaysSoInTheStatusLine)
{
    testhost::TempSettings temp;
    // Only the path is formed; no file is created there, so the scanner cannot be started.
    const auto missing = temp.folder.getChildFile (PluginManager::scannerProgramName);
    // The fake format does offer one plug-in, so the 0 in the status comes from the failed scanner
    // and not from an empty search.
    PluginManager manager (
        *temp.settings, [] (juce::AudioPluginFormatManager& formats)
        { formats.addFormat (new fakeplugins::FakeFormat (std::vector<fakeplugins::Entry> { { "fake:a", "Alpha" } })); },
        temp.crashFile(), missing);

    PluginsSettingsPanel panel (manager);
    panel.scanButton.onClick();
    ASSERT_TRUE (scanEnded (panel, manager));
    const auto text = panel.status.getText();
    EXPECT_TRUE (text.startsWith (juce::String (juce::CharPointer_UTF8 ("0 plugins found  \xe2\x80\xa2  The plug-in scan failed"))))
        << text;
    EXPECT_TRUE (text.contains (missing.getFullPathName())) << text;
    // The status line shows the notice after the count; the tooltip holds the first notice alone.
    EXPECT_EQ (panel.status.getTooltip(), manager.getScanNotices()[0]);
    // A scanner that fails as a whole must not put the plug-in on the blocklist.
    EXPECT_FALSE (panel.clearButton.isVisible());
}
