// The main component's dispatcher: what each id does to the current tab, through doCommand,
// the command manager and the menus.
#include "app/EffectCatalog.h"
#include "app/MainMenus.h"
#include "services/UrlOpener.h"
#include "tests/app/MainTestSupport.h"
#include "tests/support/MessagePump.h"
#include "ui/look/FileChoosers.h"
#include "ui/look/MessageBoxes.h"

namespace
{
using apptest::MainTest;
using apptest::openNow;
using apptest::tabAt;

TEST_F (MainTest, EditCommandsActOnTheCurrentTabAndItsSelection)
{
    auto& main = start();
    openNow (main, writeWav ("a.wav", 1.0));
    auto& doc = tabAt (main, 0)->document;
    auto& timeline = tabAt (main, 0)->timeline;
    const auto length = doc.getLength();

    main.doCommand (CommandIds::selectAll);
    EXPECT_EQ (timeline.selection.start, 0);
    EXPECT_EQ (timeline.selection.end, length);

    // Cut and Delete leave the caret at the old start; Undo and Redo step the history.
    timeline.setSelection ({ 1000, 3000 });
    main.doCommand (CommandIds::cut);
    EXPECT_EQ (doc.getLength(), length - 2000);
    EXPECT_EQ (timeline.selection.start, 1000);
    EXPECT_EQ (timeline.selection.end, 1000);
    main.doCommand (CommandIds::undo);
    EXPECT_EQ (doc.getLength(), length);
    main.doCommand (CommandIds::redo);
    EXPECT_EQ (doc.getLength(), length - 2000);

    // Paste with no selection goes in at the play position; the pasted range is selected.
    main.getAudioEngine().setPosition (500);
    main.doCommand (CommandIds::paste);
    EXPECT_EQ (doc.getLength(), length);
    EXPECT_EQ (timeline.selection.start, 500);
    EXPECT_EQ (timeline.selection.end, 2500);

    main.doCommand (CommandIds::copy);
    main.doCommand (CommandIds::deleteSelection);
    EXPECT_EQ (doc.getLength(), length - 2000);
    EXPECT_TRUE (timeline.selection.isEmpty());

    // The conversions run on a worker: the document stays as it is, with the render indicator
    // shown, until each lands in the order asked.
    const auto steps = doc.history.getNumSteps();
    main.doCommand (CommandIds::convertToMono);
    main.doCommand (CommandIds::convertToStereo);
    main.doCommand (CommandIds::convertToMono);
    doc.dispatchPendingMessages();
    EXPECT_EQ (doc.getRendered().getNumChannels(), 2);
    EXPECT_EQ (doc.history.getNumSteps(), steps);
    EXPECT_TRUE (main.getRenderIndicator().isVisible());
    ASSERT_TRUE (looktest::runUntil ([&]
                                     { return ! doc.isConvertingFormat(); },
                                     10000));
    EXPECT_EQ (doc.getRendered().getNumChannels(), 1);
    EXPECT_EQ (doc.history.getNumSteps(), steps + 3);
    main.doCommand (CommandIds::undo);
    EXPECT_EQ (doc.getRendered().getNumChannels(), 2);
    main.doCommand (CommandIds::undo);
    EXPECT_EQ (doc.getRendered().getNumChannels(), 1);
    ASSERT_TRUE (looktest::runUntil ([&]
                                     { return ! main.getRenderIndicator().isVisible(); }));
}

TEST_F (MainTest, ClosingTheWindowWhileAConversionRunsAbandonsIt)
{
    auto& main = start();
    openNow (main, writeWav ("long.wav", 30.0, 48000.0));
    main.doCommand (CommandIds::convertToMono);
    ASSERT_NE (main.activeDoc(), nullptr);
    ASSERT_TRUE (main.activeDoc()->isConvertingFormat());
    stop();
    testsupport::pumpMessages (50);
}

TEST_F (MainTest, AnEffectIdPlacesItsEffectOverTheSelectionAndShowsItInTheEffectPane)
{
    auto& main = start();
    openNow (main, writeWav ("a.wav", 1.0));
    auto& doc = tabAt (main, 0)->document;
    tabAt (main, 0)->timeline.setSelection ({ 4410, 8820 });

    const auto id = effectCatalog().front().entries.front().commandId;
    main.doCommand (id);
    ASSERT_EQ (doc.effects.size(), 1u);
    EXPECT_EQ (main.getInspector().getDocument(), &doc);
    EXPECT_EQ (main.getInspector().getEffectId(), doc.effects.front().id);
    EXPECT_EQ (main.getDocks().dock (SidePanel::Side::right).getActivePaneName(), "Effect");
}

TEST_F (MainTest, CommandsWithoutATabDoNothingAndTheOthersStillWork)
{
    auto& main = start();
    MessageBoxes::ScopedResponder boxes ([] (const MessageBoxes::Box&)
                                         { return -1; });
    for (int id : { 3, 4, 5, 6, 10, 11, 12, 13, 14, 15, 16, 20, 45, 50, 51, 52, 53, 17, 46, 61, 6000, 9999 })
        main.doCommand (id);
    EXPECT_EQ (main.getTabs().getNumTabs(), 0);

    // New opens an untitled tab; Open asks for a file and opens what it gets.
    main.doCommand (CommandIds::newFile);
    ASSERT_EQ (main.getTabs().getNumTabs(), 1);
    EXPECT_EQ (main.getTabs().getCurrentTabName(), "Untitled");
    EXPECT_EQ (main.getOpenDocuments().front().name, "Untitled");
    EXPECT_EQ (main.getStatusBar().getInfoText(), "No file loaded");

    const auto wav = writeWav ("chosen.wav", 0.5);
    juce::String askedTitle;
    FileChoosers::ScopedResponder chooser ([&] (const FileChoosers::Request& request)
                                           {
                                               askedTitle = request.title;
                                               return wav; });
    main.doCommand (CommandIds::openFile);
    testsupport::pumpMessages (50);
    apptest::waitForOpens (main);
    EXPECT_EQ (askedTitle, "Open a project or audio file");
    EXPECT_EQ (main.getTabs().getTabNames(), juce::StringArray ({ "Untitled", "chosen.wav" }));

    // The "+" of the tabs does the same.
    main.getTabs().onNewTab();
    testsupport::pumpMessages (50);
    apptest::waitForOpens (main);
    EXPECT_EQ (main.getTabs().getNumTabs(), 3);

    juce::StringArray opened;
    UrlOpener::ScopedReplacement browser ([&] (const juce::String& url)
                                          {
                                              opened.add (url);
                                              return true; });
    for (int id : { 70, 71, 72, 73 })
        main.doCommand (id);
    ASSERT_EQ (opened.size(), 4);
    EXPECT_TRUE (opened[0].endsWith ("/help/quick-start"));
    EXPECT_TRUE (opened[1].endsWith ("/help"));
    EXPECT_TRUE (opened[2].endsWith ("/privacy"));
    EXPECT_TRUE (opened[3].endsWith ("/terms"));
}

TEST_F (MainTest, KeysAndMenusReachTheDispatcherThroughTheCommandManager)
{
    auto& main = start();
    openNow (main, writeWav ("a.wav", 1.0));
    auto& timeline = tabAt (main, 0)->timeline;
    auto& commands = main.getCommandManager();

    // Ctrl+A is Select All; the command manager finds the main component with nothing focused.
    const auto keys = commands.getKeyMappings()->getKeyPressesAssignedToCommand (CommandIds::selectAll);
    ASSERT_FALSE (keys.isEmpty());
    EXPECT_TRUE (commands.getKeyMappings()->keyPressed (keys[0], &main));
    EXPECT_EQ (timeline.selection.end, tabAt (main, 0)->document.getLength());

    // Inactive commands do not run: nothing to undo yet.
    EXPECT_FALSE (commands.invokeDirectly (CommandIds::undo, false));

    // The Edit menu names the step to undo once there is one.
    main.doCommand (CommandIds::deleteSelection);
    const auto edit = main.getMenuForIndex (MainMenus::editMenu, "Edit");
    juce::String undoText;
    for (juce::PopupMenu::MenuItemIterator it (edit); it.next();)
        if (it.getItem().commandManager != nullptr && it.getItem().itemID == CommandIds::undo)
            undoText = it.getItem().text;
    EXPECT_TRUE (undoText.startsWith ("Undo "));

    // Menu picks of registered commands were run by the command manager already.
    const auto lengthAfterDelete = tabAt (main, 0)->document.getLength();
    main.menuItemSelected (CommandIds::undo, MainMenus::editMenu);
    EXPECT_EQ (tabAt (main, 0)->document.getLength(), lengthAfterDelete);
    EXPECT_TRUE (commands.invokeDirectly (CommandIds::undo, false));
    EXPECT_GT (tabAt (main, 0)->document.getLength(), lengthAfterDelete);
}
} // namespace
