/*
 * Pins down the command table: the ids and their order, the texts and keys, and which commands a
 * given state leaves active. Some tests fill a CommandState by hand and ask MainCommands directly.
 * Others go through a CommandHost, whose manager maps key presses to commands, whose state decides
 * which of them may run, and whose performed list records those that did. The rest cover how a
 * state is derived from a document, the id ranges and help pages, and how keyboard focus picks the
 * target of a command.
 */
#include "app/MainCommands.h"
#include "document/AudioDocument.h"
#include "services/AuthClient.h"
#include "services/UrlOpener.h"
#include "tests/app/CommandsFixture.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

namespace
{
using namespace CommandIds;

// Joins the key texts in the order the mappings hold them, so a command with two keys reads
// "delete, backspace" and a swapped order would fail the comparison.
juce::String keysOf (apptest::CommandHost& host, int id)
{
    juce::StringArray keys;
    for (const auto& key : host.manager.getKeyMappings()->getKeyPressesAssignedToCommand (id))
        keys.add (key.getTextDescription());
    return keys.joinIntoString (", ");
}

// The ids active in a state, in registration order.
juce::String activeIds (const CommandState& state)
{
    juce::StringArray active;
    // Quit is not among the registered ids, so it never shows up in the result.
    for (auto id : MainCommands::registeredIds())
    {
        // A fresh info for each id keeps the disabled flag of one command from carrying over to
        // the next.
        juce::ApplicationCommandInfo info (id);
        MainCommands::fillCommandInfo (id, state, info);
        if ((info.flags & juce::ApplicationCommandInfo::isDisabled) == 0)
            active.add (juce::String (id));
    }
    return active.joinIntoString (" ");
}
} // namespace

TEST (CommandTable, RegistersTheFifteenCommandsInOrderAndQuit)
{
    apptest::CommandHost host;

    // The order is not numeric: 7 comes before 6. The expected strings in the test of active
    // states follow the same order.
    EXPECT_EQ (MainCommands::registeredIds(), (juce::Array<juce::CommandID> { 1, 2, 3, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16 }));
    EXPECT_EQ (host.manager.getNumCommands(), 16);
    // The table's commands take the manager's indices 0 to 14 and quit follows at 15, which is why
    // the manager counts one more than registeredIds holds.
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ (host.manager.getCommandForIndex (i)->commandID, MainCommands::registeredIds()[i]);
    EXPECT_EQ (host.manager.getCommandForIndex (15)->commandID, quit);
    EXPECT_EQ (host.manager.fallbackTarget, &host);
}

TEST (CommandTable, NamesDescriptionsCategoriesAndKeys)
{
    struct Row
    {
        int id;
        const char* name;
        const char* description;
        const char* category;
        const char* keys; // Cmd is Ctrl here
    };
    const Row rows[] = {
        { newFile, "New", "Create a new empty document", "File", "ctrl + N" },
        { openFile, "Open...", "Open a project or audio file", "File", "ctrl + O" },
        { saveProject, "Save", "Save the project", "File", "ctrl + S" },
        { saveProjectAs, "Save Project As...", "Save the project to a new file", "File", "ctrl + shift + S" },
        { closeTab, "Close Tab", "Close the current tab", "File", "ctrl + W" },
        { record, "Record...", "Record from the microphone", "File", "ctrl + R" },
        { settings, "Settings...", "Open application settings", "File", "ctrl + ," },
        { about, "About DOR EZ", "About this application", "Application", "" },
        { undo, "Undo", "Undo the last edit", "Edit", "ctrl + Z" },
        { redo, "Redo", "Redo the last undone edit", "Edit", "ctrl + shift + Z" },
        { cut, "Cut", "Cut the selection to the clipboard", "Edit", "ctrl + X" },
        { copy, "Copy", "Copy the selection to the clipboard", "Edit", "ctrl + C" },
        { paste, "Paste", "Paste the clipboard at the selection", "Edit", "ctrl + V" },
        { deleteSelection, "Delete", "Delete the selection", "Edit", "delete, backspace" },
        { selectAll, "Select All", "Select the whole file", "Edit", "ctrl + A" },
        { quit, "Quit", "Quit DOR EZ", "File", "ctrl + Q" },
    };

    apptest::CommandHost host;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto* info = host.manager.getCommandForID (row.id);
        ASSERT_NE (info, nullptr);
        EXPECT_EQ (info->shortName, row.name);
        EXPECT_EQ (info->description, row.description);
        EXPECT_EQ (info->categoryName, row.category);
        // Keys are compared as text, so modifiers, key names and their order all have to match.
        EXPECT_EQ (keysOf (host, row.id), row.keys);
    }
}

TEST (CommandTable, ActiveStatesFollowTheCurrentTab)
{
    // Each state below differs from the one it is copied from by a single flag, so the difference
    // between two expected strings is the effect of that flag.
    auto noTab = CommandState();
    auto emptyTab = CommandState();
    emptyTab.hasTab = true;
    const auto audio = apptest::withAudio();
    auto undoable = audio;
    undoable.canUndo = true;
    auto redoable = audio;
    redoable.canRedo = true;
    auto selected = audio;
    selected.hasSelection = true;
    auto clipboardNoTab = noTab;
    clipboardNoTab.clipboardHasAudio = true;
    auto clipboardEmptyTab = emptyTab;
    clipboardEmptyTab.clipboardHasAudio = true;
    auto recording = noTab;
    recording.recording = true;

    // From audio to selected, 12, 13 and 15 are added; canUndo adds 10 and canRedo adds 11. Audio
    // on the clipboard adds 14 only where there is a tab to paste into. A running recording leaves
    // the set as it is without a tab.
    const std::pair<const char*, CommandState> cases[] = {
        { "1 2 7 8 9", noTab },
        { "1 2 7 6 8 9", emptyTab },
        { "1 2 3 4 7 6 8 9 16", audio },
        { "1 2 3 4 7 6 8 9 10 16", undoable },
        { "1 2 3 4 7 6 8 9 11 16", redoable },
        { "1 2 3 4 7 6 8 9 12 13 15 16", selected },
        { "1 2 7 8 9", clipboardNoTab },
        { "1 2 7 6 8 9 14", clipboardEmptyTab },
        { "1 2 7 8 9", recording },
    };
    for (const auto& [expected, state] : cases)
        EXPECT_EQ (activeIds (state), expected);
}

TEST (CommandTable, RecordReadsStopRecordingWhileARecordingRuns)
{
    CommandState state;
    juce::ApplicationCommandInfo info (record);

    MainCommands::fillCommandInfo (record, state, info);
    EXPECT_EQ (info.shortName, "Record...");

    state.recording = true;
    MainCommands::fillCommandInfo (record, state, info);
    EXPECT_EQ (info.shortName, "Stop Recording");
    // The same info has been filled twice by now. One key means that filling replaces the default
    // keys; appending them would have left two.
    EXPECT_EQ (info.defaultKeypresses.size(), 1);
}

TEST (CommandTable, OtherIdsAreNoCommands)
{
    // 0 and 17 lie just outside the table's range of 1 to 16. Quit is refused as well, although
    // the manager knows it, because it does not belong to this table.
    for (int id : { 0, (int) exportAudio, 17, (int) firstEffect, (int) convertToMono, (int) scanPlugins, (int) quickStart, (int) firstPlugin, (int) quit })
    {
        juce::ApplicationCommandInfo info (id);
        EXPECT_FALSE (MainCommands::fillCommandInfo (id, {}, info)) << id;
        EXPECT_FALSE (MainCommands::isRegistered (id)) << id;
        // A refused id must leave the info as it was, without a name.
        EXPECT_TRUE (info.shortName.isEmpty());
    }
}

TEST (CommandTable, KeysRunOnlyActiveCommands)
{
    apptest::CommandHost host;
    auto& keys = *host.manager.getKeyMappings();
    const auto ctrlZ = juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier, 0);

    // In the host's starting state neither command is active, so the presses are reported as
    // unused and nothing is performed.
    EXPECT_FALSE (keys.keyPressed (ctrlZ, &host));
    EXPECT_FALSE (keys.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey), &host));
    EXPECT_TRUE (host.performed.empty());

    // One state makes undo and delete active together; settings needs none of these flags.
    host.state = apptest::withAudio();
    host.state.canUndo = true;
    host.state.hasSelection = true;
    EXPECT_TRUE (keys.keyPressed (ctrlZ, &host));
    EXPECT_TRUE (keys.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey), &host));
    EXPECT_TRUE (keys.keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey), &host));
    EXPECT_TRUE (keys.keyPressed (juce::KeyPress (',', juce::ModifierKeys::ctrlModifier, 0), &host));
    // Shifted letters arrive in upper case.
    const auto ctrlShiftZ = juce::KeyPress ('Z', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier, 0);
    // The same press is refused first and accepted once canRedo is set, so the state is consulted
    // at each press and not just at registration.
    EXPECT_FALSE (keys.keyPressed (ctrlShiftZ, &host));
    host.state.canRedo = true;
    EXPECT_TRUE (keys.keyPressed (ctrlShiftZ, &host));
    // Space is the main component's own key, not a command.
    EXPECT_FALSE (keys.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey), &host));
    // The five accepted presses appear in order, with deleteSelection twice because delete and
    // backspace both run it. The refused undo, delete, redo and space leave no entry.
    EXPECT_EQ (host.performed, (std::vector<int> { undo, deleteSelection, deleteSelection, settings, redo }));
    // Quit is only looked up by its key and not pressed, so the test never invokes it.
    EXPECT_EQ (keys.findCommandForKeyPress (juce::KeyPress ('q', juce::ModifierKeys::ctrlModifier, 0)), quit);
}

TEST (CommandTable, StateOfADocument)
{
    AudioDocument doc;
    // A document without audio still counts as a tab: hasTab depends on there being a document,
    // hasAudio on what it holds.
    auto state = CommandState::of (&doc, { 0, 0 }, false, false);
    EXPECT_TRUE (state.hasTab);
    EXPECT_FALSE (state.hasAudio);
    EXPECT_FALSE (state.canUndo);

    doc.setAudio (testsignals::constant (6, 1000, 0.25f), 48000.0, 24);
    // This deletion is the edit that the undo and redo names below refer to.
    doc.deleteSelection ({ 100, 200 });
    // The range 10 to 20 has a length and so counts as a selection; the two flags after it arrive
    // as recording and scanningPlugins.
    state = CommandState::of (&doc, { 10, 20 }, true, true);
    EXPECT_TRUE (state.hasAudio);
    EXPECT_EQ (state.numChannels, 6);
    EXPECT_TRUE (state.canUndo);
    EXPECT_EQ (state.undoName, "Delete");
    EXPECT_FALSE (state.canRedo);
    EXPECT_TRUE (state.hasSelection);
    EXPECT_TRUE (state.recording);
    EXPECT_TRUE (state.scanningPlugins);

    doc.undo();
    // A range that starts and ends at 20 is a mere cursor position, not a selection.
    state = CommandState::of (&doc, { 20, 20 }, false, false);
    // The deletion was the only step to take back: setting the audio before it did not become an
    // undo step of its own.
    EXPECT_FALSE (state.canUndo);
    EXPECT_EQ (state.redoName, "Delete");
    EXPECT_FALSE (state.hasSelection);

    // Without a document even a range of ten samples is no selection.
    EXPECT_FALSE (CommandState::of (nullptr, { 0, 10 }, false, false).hasSelection);
}

TEST (CommandTable, IdHelpers)
{
    // Effect ids run from 20 to 45 with both ends included, which makes 26 of them.
    EXPECT_FALSE (MainCommands::isEffectId (19));
    EXPECT_TRUE (MainCommands::isEffectId (20));
    EXPECT_TRUE (MainCommands::isEffectId (45));
    EXPECT_FALSE (MainCommands::isEffectId (46));

    // The index is the id less 6000 and must lie below the count given second. With two plug-ins
    // 6001 gives 1, while 6002 would give 2 and so becomes -1, as does an id below 6000.
    EXPECT_EQ (MainCommands::pluginIndex (6000, 2), 0);
    EXPECT_EQ (MainCommands::pluginIndex (6001, 2), 1);
    EXPECT_EQ (MainCommands::pluginIndex (6002, 2), -1);
    EXPECT_EQ (MainCommands::pluginIndex (6000, 0), -1);
    EXPECT_EQ (MainCommands::pluginIndex (5999, 2), -1);

    const juce::String site = "https://example.test/";
    EXPECT_EQ (MainCommands::helpPageUrl (70, site), "https://example.test/help/quick-start");
    EXPECT_EQ (MainCommands::helpPageUrl (71, site), "https://example.test/help");
    // This base has no slash at its end, unlike site, and the address must still come out with
    // exactly one between host and page.
    EXPECT_EQ (MainCommands::helpPageUrl (72, "https://example.test"), "https://example.test/privacy");
    EXPECT_EQ (MainCommands::helpPageUrl (73, site), "https://example.test/terms");
    EXPECT_EQ (MainCommands::helpPageUrl (74, site), "");

    juce::StringArray opened;
    // While this object lives, addresses land in the list and no browser opens. Returning true
    // reports success, which openHelpPage passes on.
    UrlOpener::ScopedReplacement browser ([&opened] (const juce::String& url)
                                          {
                                              opened.add (url);
                                              return true; });
    EXPECT_TRUE (MainCommands::openHelpPage (quickStart));
    EXPECT_FALSE (MainCommands::openHelpPage (selectAll));
    // The expected address is built from the same environment settings, so the test holds whatever
    // web base is configured. The single entry also shows that the refused id opened nothing.
    EXPECT_EQ (opened, juce::StringArray { MainCommands::helpPageUrl (quickStart, AuthConfig::fromEnvironment().webBase) });
    EXPECT_TRUE (opened[0].startsWith ("http"));
}

namespace
{
// A window holding a focusable child, with or without a command target of its own.
struct FocusWindow : juce::Component
{
    // With an owner the child is placed inside it, and the caller still has to add the owner to
    // the window. Without one the child sits directly in the window.
    explicit FocusWindow (juce::Component* owner = nullptr)
    {
        // A component can take the keyboard focus only if it wants it and is showing, hence the
        // size, the visibility and the place on the desktop set up here.
        child.setWantsKeyboardFocus (true);
        child.setBounds (0, 0, 20, 20);
        (owner != nullptr ? *owner : static_cast<juce::Component&> (*this)).addAndMakeVisible (child);
        setSize (100, 100);
        addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        setVisible (true);
    }
    // The body of a destructor runs before members are destroyed, so the window leaves the desktop
    // while child still exists.
    ~FocusWindow() override { removeFromDesktop(); }

    juce::Component child;
};

// A command target that holds focusable components (as a pane or dialog might).
struct TargetPanel : juce::Component, juce::ApplicationCommandTarget
{
    // Null ends the chain here: this target names no other to try after it.
    juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
    void getAllCommands (juce::Array<juce::CommandID>&) override {}
    void getCommandInfo (juce::CommandID, juce::ApplicationCommandInfo&) override {}
    bool perform (const InvocationInfo&) override { return false; }
};
} // namespace

TEST (FallbackCommandManager, StartsAtTheFocusedComponentsNearestTargetElseTheFallback)
{
    apptest::CommandHost host;
    // Focus left over from an earlier test would change where the search starts, so it is cleared
    // before the plain fallback is checked.
    juce::Component::unfocusAllComponents();
    EXPECT_EQ (host.manager.getFirstCommandTarget (undo), &host);

    {
        // The panel is declared before the window and so outlives it: the window's child, which
        // sits inside the panel, is destroyed first.
        TargetPanel panel;
        FocusWindow window (&panel);
        panel.setBounds (0, 0, 50, 50);
        window.addAndMakeVisible (panel);
        window.child.grabKeyboardFocus();
        // Had the focus not moved, the search would start elsewhere and the next check would say
        // nothing about the panel, so the test stops here.
        ASSERT_EQ (juce::Component::getCurrentlyFocusedComponent(), &window.child);
        // The panel is chosen although it lists no commands: the first target follows from where
        // the focus is, not from who can perform undo.
        EXPECT_EQ (host.manager.getFirstCommandTarget (undo), &panel);
    }
    {
        // Focus in a window without any target: a plug-in editor, say.
        FocusWindow window;
        window.child.grabKeyboardFocus();
        ASSERT_EQ (juce::Component::getCurrentlyFocusedComponent(), &window.child);
        EXPECT_EQ (host.manager.getFirstCommandTarget (undo), &host);
    }
}
