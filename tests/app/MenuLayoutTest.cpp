/*
 * Checks the main menus and the effect catalogue as text and data. Each menu test sets the state
 * in the fixture's host, builds a menu from it and compares the items flattened to lines, so a
 * change of id, name, shortcut, enabled state or order shows as a differing line. The catalogue
 * tests do not use the host: they check that the ids 20 to 45 occur once each, that an id creates
 * the expected effect, and that effects start with their one-click settings.
 */
#include "app/EffectCatalog.h"
#include "app/MainMenus.h"
#include "tests/app/CommandsFixture.h"

#include <gtest/gtest.h>

namespace
{
using namespace CommandIds;

// One line per item: "id text [shortcut]", "(off)" when disabled, "-" for a separator,
// "> name" for a submenu.
juce::StringArray linesOf (const juce::PopupMenu& menu)
{
    juce::StringArray lines;
    // The iterator stays on this level, so a submenu gives one line here and needs its own call
    // for its items. It starts before the first item, which is why next() is the loop's condition.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        // The kinds are told apart before an id is printed, so separators and submenus show none.
        // An ordinary item with id 3, text Save, shortcut Ctrl+S and disabled becomes "3 Save
        // [Ctrl+S] (off)".
        const auto& item = it.getItem();
        if (item.isSeparator)
            lines.add ("-");
        else if (item.subMenu != nullptr)
            lines.add ("> " + item.text);
        else
            lines.add (juce::String (item.itemID) + " " + item.text + (item.shortcutKeyDescription.isEmpty() ? "" : " [" + item.shortcutKeyDescription + "]") + (item.isEnabled ? "" : " (off)"));
    }
    return lines;
}

// The result points into the menu passed in and is valid only as long as that menu lives. Null
// when no submenu has the name; an ordinary item with the same text does not count.
const juce::PopupMenu* subMenu (const juce::PopupMenu& menu, const juce::String& name)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().subMenu != nullptr && it.getItem().text == name)
            return it.getItem().subMenu.get();
    return nullptr;
}

// Only the name and the format are set, the two parts that the menu lines below show.
juce::PluginDescription plugin (const juce::String& name, const juce::String& format)
{
    juce::PluginDescription description;
    description.name = name;
    description.pluginFormatName = format;
    return description;
}

class MenuLayout : public ::testing::Test
{
protected:
    juce::StringArray menu (int index, const juce::Array<juce::PluginDescription>& plugins = {})
    {
        return linesOf (build (index, plugins));
    }

    juce::PopupMenu build (int index, const juce::Array<juce::PluginDescription>& plugins = {})
    {
        // The state is read at this call, so a test must set it before building, and build again
        // after changing it.
        return MainMenus::build (index, host.state, host.manager, plugins);
    }

    juce::StringArray pluginsMenu (const juce::Array<juce::PluginDescription>& plugins)
    {
        // Kept in a variable because the submenu pointer below points into it.
        const auto effects = build (MainMenus::effectsMenu, plugins);
        const auto* submenu = subMenu (effects, "Plugins");
        // A missing submenu gives a line that matches no expected list, so the comparison fails
        // with a readable message and no null pointer is followed.
        return submenu != nullptr ? linesOf (*submenu) : juce::StringArray { "no Plugins menu" };
    }

    // The test framework makes a new fixture for each test, so no state carries over from one to
    // the next.
    apptest::CommandHost host;
};

// Quit belongs to the application object, which a test program has none of; the item is there
// and shows disabled.
const juce::String quitLine = juce::String ((int) quit) + " Quit [Ctrl+Q] (off)";
} // namespace

TEST_F (MenuLayout, NamesAndEmptyMenusOutsideTheFour)
{
    EXPECT_EQ (MainMenus::menuBarNames(), (juce::StringArray { "File", "Edit", "Effects", "Help" }));
    // The indexes just past each end of the four menus, 0 to 3, give an empty menu.
    EXPECT_TRUE (menu (4).isEmpty());
    EXPECT_TRUE (menu (-1).isEmpty());
}

TEST_F (MenuLayout, FileMenuWithoutATab)
{
    // The state is as the host made it, with no document. The ids are not in menu order: 7 stands
    // before 6.
    EXPECT_EQ (menu (MainMenus::fileMenu),
               (juce::StringArray { "1 New [Ctrl+N]", "2 Open... [Ctrl+O]", "3 Save [Ctrl+S] (off)", "4 Save Project As... [Ctrl+Shift+S] (off)", "-",
                                    "5 Export Audio... (off)", "7 Record... [Ctrl+R]", "6 Close Tab [Ctrl+W] (off)", "-",
                                    "8 Settings... [Ctrl+,]", "-", quitLine }));
}

TEST_F (MenuLayout, FileMenuWhileRecordingIntoADocument)
{
    host.state = apptest::withAudio();
    // Recording changes the text of item 7 from Record to Stop Recording, while its id and
    // shortcut stay the same.
    host.state.recording = true;
    EXPECT_EQ (menu (MainMenus::fileMenu),
               (juce::StringArray { "1 New [Ctrl+N]", "2 Open... [Ctrl+O]", "3 Save [Ctrl+S]", "4 Save Project As... [Ctrl+Shift+S]", "-",
                                    "5 Export Audio...", "7 Stop Recording [Ctrl+R]", "6 Close Tab [Ctrl+W]", "-",
                                    "8 Settings... [Ctrl+,]", "-", quitLine }));
}

TEST_F (MenuLayout, EditMenuWithoutATab)
{
    EXPECT_EQ (menu (MainMenus::editMenu),
               (juce::StringArray { "10 Undo [Ctrl+Z] (off)", "11 Redo [Ctrl+Shift+Z] (off)", "-", "12 Cut [Ctrl+X] (off)", "13 Copy [Ctrl+C] (off)", "14 Paste [Ctrl+V] (off)",
                                    "15 Delete [Delete] (off)", "-", "16 Select All [Ctrl+A] (off)", "-", "50 Convert to Mono (off)",
                                    "51 Convert to Stereo (off)", "52 Sample Rate... (off)", "53 Surround Mix... (off)" }));
}

TEST_F (MenuLayout, UndoAndRedoCarryTheStepNames)
{
    host.state = apptest::withAudio();
    host.state.canUndo = true;
    host.state.undoName = "Apply Gain";
    host.state.canRedo = true;
    host.state.redoName = "Delete";
    host.state.hasSelection = true;
    host.state.clipboardHasAudio = true;

    const auto lines = menu (MainMenus::editMenu);
    EXPECT_EQ (lines[0], "10 Undo Apply Gain [Ctrl+Z]");
    EXPECT_EQ (lines[1], "11 Redo Delete [Ctrl+Shift+Z]");
    // Cuts out the second group: from after the first separator, which the join turns into "-|",
    // up to the next one, "|-". What is left is the four clipboard items.
    EXPECT_EQ (lines.joinIntoString ("|").fromFirstOccurrenceOf ("-|", false, false).upToFirstOccurrenceOf ("|-", false, false),
               "12 Cut [Ctrl+X]|13 Copy [Ctrl+C]|14 Paste [Ctrl+V]|15 Delete [Delete]");

    // With the step gone, the text falls back to plain Undo and the item is disabled.
    host.state.canUndo = false;
    host.state.undoName = {};
    EXPECT_EQ (menu (MainMenus::editMenu)[0], "10 Undo [Ctrl+Z] (off)");
}

TEST_F (MenuLayout, ChannelItemsFollowTheChannelCount)
{
    struct Case
    {
        int channels;
        const char* mono;
        const char* stereo;
        const char* rate;
        const char* surround;
    };
    // A conversion is off when the document already has that channel count, and the surround mix
    // is off for mono and stereo.
    const Case cases[] = {
        { 1, "50 Convert to Mono (off)", "51 Convert to Stereo", "52 Sample Rate...", "53 Surround Mix... (off)" },
        { 2, "50 Convert to Mono", "51 Convert to Stereo (off)", "52 Sample Rate...", "53 Surround Mix... (off)" },
        { 6, "50 Convert to Mono", "51 Convert to Stereo", "52 Sample Rate...", "53 Surround Mix..." },
    };
    for (const auto& c : cases)
    {
        host.state = apptest::withAudio (c.channels);
        const auto lines = menu (MainMenus::editMenu);
        // Joins from the fourth line from the end: the menu has 14 lines, so it starts at index
        // 10, the first channel item.
        EXPECT_EQ (lines.joinIntoString ("|", lines.size() - 4), juce::StringArray ({ c.mono, c.stereo, c.rate, c.surround }).joinIntoString ("|"))
            << c.channels << " channels";
    }
}

TEST_F (MenuLayout, EffectsMenuListsTheCatalogueThenThePlugins)
{
    host.state = apptest::withAudio();
    const auto effects = build (MainMenus::effectsMenu);

    EXPECT_EQ (linesOf (effects),
               (juce::StringArray { "> Level & Utility", "> Dynamics", "> Equalization", "> Modulation", "> Distortion",
                                    "> Time & Space", "> Restoration", "> Layering", "-", "> Plugins" }));
    // The order is the catalogue's and not that of the ids, so Reverse, 23, comes after Silence,
    // 25.
    EXPECT_EQ (linesOf (*subMenu (effects, "Level & Utility")),
               (juce::StringArray { "20 Gain", "21 Fade In", "22 Fade Out", "24 Normalize", "25 Silence", "23 Reverse" }));
    EXPECT_EQ (linesOf (*subMenu (effects, "Equalization")), (juce::StringArray { "29 Parametric EQ", "34 Ladder Filter" }));

    host.state = {};
    // The temporary menu lives until the whole expression ends, so the submenu pointer is still
    // valid while linesOf() copies its text.
    EXPECT_EQ (linesOf (*subMenu (build (MainMenus::effectsMenu), "Dynamics")),
               (juce::StringArray { "26 Compressor (off)", "27 Limiter (off)", "28 Noise Gate (off)" }));
}

TEST_F (MenuLayout, PluginsSubmenu)
{
    EXPECT_EQ (pluginsMenu ({}), juce::StringArray { "60 Scan for Plugins..." });

    host.state.scanningPlugins = true;
    EXPECT_EQ (pluginsMenu ({}), juce::StringArray { "60 Scanning... (off)" });

    // Two plugins of the same name, told apart by format. Their ids are 6000 plus the position in
    // the list, so the second is 6001.
    const juce::Array<juce::PluginDescription> known { plugin ("Comp", "VST3"), plugin ("Comp", "LV2") };
    // The state still says scanning and has no document, so both the plugins and the scan item are
    // disabled.
    EXPECT_EQ (pluginsMenu (known), (juce::StringArray { "6000 Comp  (VST3) (off)", "6001 Comp  (LV2) (off)", "-", "60 Rescan... (off)" }));

    // Replaces the whole state, which also clears the scanning flag; this is why Rescan is enabled
    // again.
    host.state = apptest::withAudio();
    EXPECT_EQ (pluginsMenu (known), (juce::StringArray { "6000 Comp  (VST3)", "6001 Comp  (LV2)", "-", "60 Rescan..." }));
}

TEST_F (MenuLayout, HelpMenuEndsWithAbout)
{
    EXPECT_EQ (menu (MainMenus::helpMenu),
               (juce::StringArray { "70 Quick Start", "71 Documentation", "-", "72 Privacy Policy", "73 Terms of Service", "-",
                                    "9 About DOR EZ" }));
}

TEST (EffectCatalog, TwentySixEffectsEachIdOnce)
{
    juce::Array<int> ids;
    juce::StringArray groups;
    for (const auto& group : effectCatalog())
    {
        groups.add (group.name);
        for (const auto& entry : group.entries)
        {
            EXPECT_FALSE (ids.contains (entry.commandId)) << entry.commandId;
            ids.add (entry.commandId);
            // Compares addresses: the lookup must return the catalogue's own entry and not an
            // equal copy.
            EXPECT_EQ (findCatalogEntry (entry.commandId), &entry);
        }
    }
    // Since 45 - 20 + 1 is 26, that many different ids between these ends leave no gap.
    ids.sort();
    EXPECT_EQ (ids.size(), 26);
    EXPECT_EQ (ids.getFirst(), 20);
    EXPECT_EQ (ids.getLast(), 45);
    EXPECT_EQ (groups.size(), 8);
    EXPECT_EQ (findCatalogEntry (19), nullptr);
    EXPECT_EQ (findCatalogEntry (46), nullptr);
}

TEST (EffectCatalog, EveryIdPlacesItsEffect)
{
    // The effect each id places, by the name the effect keeps for itself.
    const std::pair<int, const char*> expected[] = {
        { 20, "Gain" },
        { 21, "Fade In" },
        { 22, "Fade Out" },
        { 23, "Reverse" },
        { 24, "Normalize" },
        { 25, "Silence" },
        { 26, "Compressor" },
        { 27, "Limiter" },
        { 28, "NoiseGate" },
        { 29, "EQ" },
        { 30, "Reverb" },
        { 31, "Chorus" },
        { 32, "Phaser" },
        { 33, "Saturation" },
        { 34, "LadderFilter" },
        { 35, "Denoise" },
        { 36, "Flanger" },
        { 37, "Delay" },
        { 38, "Distortion" },
        { 39, "Bitcrusher" },
        { 40, "Tremolo" },
        { 41, "Auto-Pan" },
        { 42, "Stereo Widener" },
        { 43, "Ring Modulator" },
        { 44, "Overdub" },
        { 45, "Declip" },
    };
    // These names are not the menu's: id 29 is "Parametric EQ" there and "EQ" here, so changing
    // one does not change the other.
    for (const auto& [id, name] : expected)
    {
        auto effect = createCatalogEffect (id);
        ASSERT_NE (effect, nullptr) << id;
        EXPECT_EQ (effect->getName(), name) << id;
    }
    EXPECT_EQ (createCatalogEffect (19), nullptr);
    EXPECT_EQ (createCatalogEffect (46), nullptr);
}

TEST (EffectCatalog, OneClickSettings)
{
    // Each call creates a new effect, so the value is the one it starts with.
    auto valueOf = [] (int id, const juce::String& param)
    {
        for (const auto& p : createCatalogEffect (id)->getParameters())
            if (p.id == param)
                return p.value;
        // An unknown parameter is recorded as a failure and the test goes on. The -1 matches none
        // of the values expected below.
        ADD_FAILURE() << id << " has no " << param;
        return -1.0f;
    };

    EXPECT_EQ (valueOf (22, "direction"), 1.0f);
    EXPECT_EQ (valueOf (22, "curve"), 0.0f);
    EXPECT_EQ (valueOf (24, "target_lufs"), -14.0f);
    EXPECT_EQ (valueOf (29, "b0_freq"), 1000.0f);
    // 0.707 has no exact float form, so this comparison allows a few units of rounding, as do
    // those for 1.3 and -0.001.
    EXPECT_FLOAT_EQ (valueOf (29, "b0_q"), 0.707f);
    EXPECT_EQ (valueOf (35, "max_attenuation_db"), 100.0f);
    EXPECT_EQ (valueOf (37, "ping_pong"), 0.0f);
    EXPECT_FLOAT_EQ (valueOf (42, "width"), 1.3f);
    EXPECT_EQ (valueOf (44, "mix"), 0.5f);
    EXPECT_FLOAT_EQ (valueOf (45, "threshold_db"), -0.001f);
    EXPECT_EQ (createCatalogEffect (29)->getParameters().size(), 5u);
}
