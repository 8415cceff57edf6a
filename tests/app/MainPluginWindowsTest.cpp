// Plug-in editor windows: one per document and effect, closed by their button after the click
// has been handled, and gone with their effect or their tab.
#include "plugins/PluginEffect.h"
#include "tests/app/MainTestSupport.h"
#include "tests/document/SnippetAudio.h"
#include "tests/support/ForeignWindow.h"
#include "tests/support/MessagePump.h"
#include "tests/support/plugins/TestHost.h"
#include "ui/dialogs/ExportDialog.h"
#include "ui/dialogs/FloatingWindow.h"
#include "ui/look/FileChoosers.h"

namespace
{
using apptest::BoxAnswers;
using apptest::MainTest;
using apptest::openNow;
using apptest::tabAt;

class MainPluginWindowsTest : public MainTest
{
protected:
    void SetUp() override
    {
        MainTest::SetUp();
        ASSERT_TRUE (host.scanToEnd());
    }

    // Places the fake plug-in over the whole of the current document.
    int place (MainComponent& main)
    {
        PluginEffect effect (*host.manager, host.known ("Gainer"));
        return main.activeDoc()->applyEffect (effect, {}, {});
    }

    static juce::Array<PluginWindow*> openWindows()
    {
        juce::Array<PluginWindow*> windows;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* window = dynamic_cast<PluginWindow*> (desktop.getComponent (i)))
                windows.add (window);
        return windows;
    }

    testhost::FakeHost host { { { "fake:gainer", "Gainer" } } };
};

TEST_F (MainPluginWindowsTest, OneWindowPerEffectClosedAfterItsButton)
{
    auto& main = start();
    openNow (main, writeWav ("a.wav", 0.25));
    const auto id = place (main);
    ASSERT_GE (id, 0);

    // The inspector's button opens it; asking again brings the same window up.
    main.getInspector().onOpenPluginEditor (id);
    main.openPluginEditor (id);
    auto windows = openWindows();
    ASSERT_EQ (windows.size(), 1);
    EXPECT_EQ (windows[0]->getName(), "Gainer");

    // Its close button only asks: the window goes with a later message, and an editor asked
    // for before then is still that window.
    windows[0]->closeButtonPressed();
    main.openPluginEditor (id);
    EXPECT_EQ (openWindows(), windows);
    testsupport::pumpMessages (30);
    EXPECT_TRUE (openWindows().isEmpty());

    main.openPluginEditor (id);
    EXPECT_EQ (openWindows().size(), 1);

    // Ids that name no plug-in effect open nothing.
    main.openPluginEditor (id + 1);
    main.openPluginEditor (-1);
    EXPECT_EQ (openWindows().size(), 1);
}

TEST_F (MainPluginWindowsTest, UndoingThePlacementClosesTheWindowAndOtherDocumentsKeepTheirs)
{
    auto& main = start();
    openNow (main, writeWav ("a.wav", 0.25));
    const auto idA = place (main);
    main.openPluginEditor (idA);
    openNow (main, writeWav ("b.wav", 0.25));
    const auto idB = place (main);
    main.openPluginEditor (idB);
    // The same id in two documents: two windows.
    ASSERT_EQ (idA, idB);
    ASSERT_EQ (openWindows().size(), 2);

    main.doCommand (CommandIds::undo);
    testsupport::pumpMessages (30);
    EXPECT_EQ (main.activeDoc()->find (idB), nullptr);
    ASSERT_EQ (openWindows().size(), 1);

    // Closing the other tab takes its window with it; a close request already on its way
    // finds nothing left to erase.
    openWindows()[0]->closeButtonPressed();
    main.closeTabAt (0);
    EXPECT_TRUE (openWindows().isEmpty());
    testsupport::pumpMessages (30);

    // A window whose close request arrives after the main component went.
    main.doCommand (CommandIds::redo);
    main.openPluginEditor (idB);
    ASSERT_EQ (openWindows().size(), 1);
    openWindows()[0]->closeButtonPressed();
    stop();
    EXPECT_TRUE (openWindows().isEmpty());
}

// Presses of the pointer's buttons, on a display of its own.
class MainPluginWindowsForeignInput : public MainPluginWindowsTest
{
};

// A native editor takes its presses itself, so only the poll of the mouse's buttons sees them, and
// the plug-in reports the change a press makes at once, before the next poll: the change is
// still the user's edit, an undo step.
TEST_F (MainPluginWindowsForeignInput, AChangeReportedOnAPressOnlyThePollSeesIsTheUsersEdit)
{
    auto& main = start();
    openNow (main, writeWav ("a.wav", 0.25));
    auto& doc = *main.activeDoc();
    const auto id = place (main);
    ASSERT_GE (id, 0);
    auto& plugin = dynamic_cast<PluginEffect&> (*doc.find (id)->effect);
    ASSERT_FALSE (plugin.editorEditsWaitForABlock());
    main.openPluginEditor (id);
    ASSERT_EQ (openWindows().size(), 1);
    const auto* window = openWindows()[0];
    // The editor's own window, over the middle of the plug-in's window.
    ForeignWindow editor (window->getScreenBounds().withSizeKeepingCentre (40, 40));
    ASSERT_TRUE (editor.isOpen());
    testsupport::pumpMessages (200);
    const auto steps = doc.history.getNumSteps();

    editor.press();
    dynamic_cast<fakeplugins::FakePlugin&> (*plugin.instance).editFromEditor (0.5f);
    testsupport::pumpMessages (PluginEffect::commitDelayMs * 3);
    editor.release();
    EXPECT_EQ (doc.history.getNumSteps(), steps + 1);
    EXPECT_EQ (doc.history.getUndoName(), "Plugin Settings");
}

// JUCE's LV2 host hands an editor's writes to the plug-in only with its next block, which no
// render of the editing instance brings: while the window is open the edit still reaches the
// document, renders and is one undoable step.
class MainQueuedEditorEditsTest : public MainTest
{
protected:
    void SetUp() override
    {
        MainTest::SetUp();
        ASSERT_TRUE (host.scanToEnd());
    }

    static PluginWindow* openWindow()
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* window = dynamic_cast<PluginWindow*> (desktop.getComponent (i)))
                return window;
        return nullptr;
    }

    // Pumps messages until condition holds, for at most milliseconds.
    static bool pumpUntil (const std::function<bool()>& condition, int milliseconds)
    {
        for (int waited = 0; waited < milliseconds && ! condition(); waited += 20)
            testsupport::pumpMessages (20);
        return condition();
    }

    // Places the named plug-in over the whole of the current document and opens its editor.
    PluginEffect& placeAndOpen (MainComponent& main, const juce::String& name)
    {
        auto& doc = *main.activeDoc();
        PluginEffect placed (*host.manager, host.known (name));
        const auto id = doc.applyEffect (placed, {}, {});
        auto& plugin = dynamic_cast<PluginEffect&> (*doc.find (id)->effect);
        main.openPluginEditor (id);
        return plugin;
    }

    // A press and release inside the plug-in's window, delivered through its peer as the
    // mouse's are: what the plug-in changes next is the user's edit.
    static void pressInside()
    {
        auto* window = openWindow();
        ASSERT_NE (window, nullptr);
        auto* peer = window->getPeer();
        ASSERT_NE (peer, nullptr);
        const juce::Point<float> at (2.0f, (float) window->getHeight() - 2.0f);
        const auto now = juce::Time::currentTimeMillis();
        for (const auto& buttons : { juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), juce::ModifierKeys() })
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, buttons,
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, now);
    }

    static fakeplugins::FakePlugin& editingInstance (PluginEffect& plugin)
    {
        return dynamic_cast<fakeplugins::FakePlugin&> (*plugin.instance);
    }

    // The file a Loader's state holds.
    static juce::String fileIn (const juce::MemoryBlock& state)
    {
        fakeplugins::FakePlugin plugin (fakeplugins::Kind::fileHolder, fakeplugins::descriptionOf (fakeplugins::Kind::fileHolder));
        plugin.setStateInformation (state.getData(), (int) state.getSize());
        return plugin.loadedFile();
    }

    // Stops the open window's own looks: an edit made next waits in the plug-in for whatever
    // takes it.
    static void stopLooks()
    {
        auto* window = openWindow();
        ASSERT_NE (window, nullptr);
        window->takeEditsWhileOpen ({});
    }

    static void finishRenders (AudioDocument& doc)
    {
        ASSERT_TRUE (pumpUntil ([&]
                                { return doc.isRenderCurrent() && ! doc.isRenderBusy(); },
                                10000));
    }

    // The largest sample of the first channel of a WAV file.
    static float levelOf (const juce::File& wav)
    {
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (wav.createInputStream().release(), true));
        if (reader == nullptr)
            return -1.0f;
        juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
        return audio.getMagnitude (0, 0, audio.getNumSamples());
    }

    // Looks at the plug-in as its open window does, ten times a second, for milliseconds: longer
    // than input waits for the change it made.
    static void lookAsTheWindowDoes (PluginEffect& plugin, int milliseconds)
    {
        for (int waited = 0; waited < milliseconds; waited += 100)
        {
            plugin.takeEditorEdits();
            testsupport::pumpMessages (100);
        }
    }

    // Makes the document's renders take about half a second each on 2 s of audio: longer than
    // the editor's looks.
    void slowRenders()
    {
        slowProbe.duringBlock = [] (float)
        {
            if (! juce::MessageManager::existsAndIsCurrentThread())
                juce::Thread::sleep (3);
        };
        host.format->probe = &slowProbe;
    }

    void TearDown() override
    {
        MainTest::TearDown();
        host.format->probe = nullptr;
    }

    fakeplugins::Probe slowProbe;
    testhost::FakeHost host { { { "fake:gainer", "Gainer" },
                                { "fake:drifter", "Drifter", fakeplugins::Kind::drifting },
                                { "fake:loader", "Loader", fakeplugins::Kind::fileHolder },
                                { "fake:wanderer", "Wanderer", fakeplugins::Kind::wandering } },
                              "LV2" };
};

TEST_F (MainQueuedEditorEditsTest, AnEditWaitingForTheNextBlockReachesTheDocumentWhileTheWindowIsOpen)
{
    auto& main = start();
    openNow (main, writeWav ("a.wav", 0.25));
    auto& doc = *main.activeDoc();
    PluginEffect placed (*host.manager, host.known ("Gainer"));
    const auto id = doc.applyEffect (placed, {}, {});
    auto* plugin = dynamic_cast<PluginEffect*> (doc.find (id)->effect.get());
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (plugin->editorEditsWaitForABlock());
    main.openPluginEditor (id);
    auto* editing = dynamic_cast<fakeplugins::FakePlugin*> (plugin->instance.get());
    ASSERT_NE (editing, nullptr);
    const auto steps = doc.history.getNumSteps();
    const auto before = plugin->stateBlob;

    pressInside();
    editing->queueEditFromEditor (0.5f);
    for (int waited = 0; waited < 5000 && doc.history.getNumSteps() == steps; waited += 50)
        testsupport::pumpMessages (50);
    ASSERT_EQ (doc.history.getNumSteps(), steps + 1);
    EXPECT_EQ (doc.history.getUndoName(), "Plugin Settings");
    EXPECT_NE (plugin->stateBlob, before);
    EXPECT_TRUE (doc.dirty);

    doc.undo();
    EXPECT_EQ (plugin->stateBlob, before);
    EXPECT_FLOAT_EQ (editing->gain(), 1.0f);
    testsupport::pumpMessages (300);
    EXPECT_EQ (doc.history.getNumSteps(), steps + 1) << "the undo is no edit of the editor's";

    // An edit made after the window's last look and just before it closes is taken as it goes.
    auto* window = openWindow();
    ASSERT_NE (window, nullptr);
    window->takeEditsWhileOpen ({});
    pressInside();
    editing->queueEditFromEditor (0.25f);
    window->closeButtonPressed();
    for (int waited = 0; waited < 5000 && doc.history.canRedo(); waited += 50)
        testsupport::pumpMessages (50);
    EXPECT_FALSE (doc.history.canRedo()) << "the edit is a step of its own, in the undone one's place";
    EXPECT_EQ (doc.history.getUndoName(), "Plugin Settings");
    EXPECT_FLOAT_EQ (editing->gain(), 0.25f);
}

// A plug-in whose state changes on its own (a count of its blocks kept in it), its editor left
// open: the renders of the document go on landing, whatever waits for them goes on, and the
// editor makes an undo step for each edit made in it and none for the rest.
TEST_F (MainQueuedEditorEditsTest, AStateThatChangesOnItsOwnNeitherStopsRendersNorMakesUndoSteps)
{
    // A render of the document takes about half a second: longer than the editor's looks.
    fakeplugins::Probe probe;
    probe.duringBlock = [] (float)
    {
        if (! juce::MessageManager::existsAndIsCurrentThread())
            juce::Thread::sleep (3);
    };
    host.format->probe = &probe;
    auto& main = start();
    openNow (main, writeWav ("a.wav", 2.0));
    auto& doc = *main.activeDoc();
    doc.setRenderTiming (AudioDocument::RenderTiming::background);
    PluginEffect placed (*host.manager, host.known ("Drifter"));
    const auto id = doc.applyEffect (placed, {}, {});
    auto* plugin = dynamic_cast<PluginEffect*> (doc.find (id)->effect.get());
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (pumpUntil ([&]
                            { return doc.isRenderCurrent() && ! doc.isRenderBusy(); },
                            20000));
    main.openPluginEditor (id);
    auto* editing = dynamic_cast<fakeplugins::FakePlugin*> (plugin->instance.get());
    ASSERT_NE (editing, nullptr);
    const auto steps = doc.history.getNumSteps();
    const auto sourceLevel = doc.copyRange (0, doc.getLength()).getMagnitude (0, 0, (int) doc.getLength());

    pressInside();
    editing->queueEditFromEditor (0.5f);
    ASSERT_TRUE (pumpUntil ([&]
                            { return ! doc.isRenderCurrent(); },
                            2000))
        << "the edit was not taken";
    auto landed = std::make_shared<bool> (false);
    doc.whenRendered ([landed] (bool rendered)
                      { *landed = rendered; });
    EXPECT_TRUE (pumpUntil ([&]
                            { return *landed; },
                            10000))
        << "the render never landed";
    EXPECT_NEAR (doc.getRendered().toBuffer().getMagnitude (0, 0, (int) doc.getLength()), 0.5f * sourceLevel, 1e-3f);
    EXPECT_EQ (doc.history.getNumSteps(), steps + 1);

    // Left open, the plug-in's own changes make no step; closing the window takes them.
    testsupport::pumpMessages (1500);
    EXPECT_EQ (doc.history.getNumSteps(), steps + 1);
    auto* window = openWindow();
    ASSERT_NE (window, nullptr);
    window->closeButtonPressed();
    ASSERT_TRUE (pumpUntil ([]
                            { return openWindow() == nullptr; },
                            2000));
    testsupport::pumpMessages (400);
    EXPECT_EQ (doc.history.getNumSteps(), steps + 1);
    EXPECT_TRUE (pumpUntil ([&]
                            { return doc.isRenderCurrent() && ! doc.isRenderBusy(); },
                            10000));
    host.format->probe = nullptr;
    stop(); // before the probe its renders call goes
}

// A plug-in whose render instance could not be made renders only in its editor: what the
// editor shows is still the state the document keeps, with its undo steps.
TEST_F (MainQueuedEditorEditsTest, EditsOfAPluginThatCannotRenderInTheBackgroundAreKept)
{
    auto& main = start();
    openNow (main, writeWav ("a.wav", 0.25));
    auto& doc = *main.activeDoc();
    host.format->creationsAllowed = host.format->instancesCreated() + 1; // the editing instance only
    PluginEffect placed (*host.manager, host.known ("Gainer"));
    const auto id = doc.applyEffect (placed, {}, {});
    auto* plugin = dynamic_cast<PluginEffect*> (doc.find (id)->effect.get());
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (pumpUntil ([&]
                            { return plugin->rendersOnlyInItsEditor(); },
                            5000));
    main.openPluginEditor (id);
    auto* editing = dynamic_cast<fakeplugins::FakePlugin*> (plugin->instance.get());
    ASSERT_NE (editing, nullptr);
    const auto steps = doc.history.getNumSteps();
    const auto before = plugin->stateBlob;

    pressInside();
    editing->queueEditFromEditor (0.5f);
    EXPECT_TRUE (pumpUntil ([&]
                            { return doc.history.getNumSteps() == steps + 1; },
                            5000));
    EXPECT_NE (plugin->stateBlob, before);
    doc.undo();
    EXPECT_EQ (plugin->stateBlob, before);
}
// A file loaded in the editor changes the plug-in's state and none of its parameters: it is an
// undo step of its own, which undo takes back and redo brings again, also when the window's
// close is what takes it.
TEST_F (MainQueuedEditorEditsTest, AFileLoadedInTheEditorIsAnUndoStepThatUndoAndRedoKeep)
{
    auto& main = start();
    openNow (main, writeWav ("a.wav", 0.25));
    auto& doc = *main.activeDoc();
    auto& plugin = placeAndOpen (main, "Loader");
    auto& editing = editingInstance (plugin);
    const auto steps = doc.history.getNumSteps();

    pressInside();
    editing.queueEditFromEditor (0.5f);
    ASSERT_TRUE (pumpUntil ([&]
                            { return doc.history.getNumSteps() == steps + 1; },
                            5000));
    pressInside();
    editing.queueFileFromEditor ("room.wav");
    ASSERT_TRUE (pumpUntil ([&]
                            { return doc.history.getNumSteps() == steps + 2; },
                            5000))
        << "the file made no undo step";
    EXPECT_EQ (fileIn (plugin.stateBlob), "room.wav");

    doc.undo();
    EXPECT_EQ (fileIn (plugin.stateBlob), "");
    EXPECT_EQ (editing.loadedFile(), "");
    EXPECT_FLOAT_EQ (editing.gain(), 0.5f);
    doc.redo();
    EXPECT_EQ (fileIn (plugin.stateBlob), "room.wav");
    EXPECT_EQ (editing.loadedFile(), "room.wav");
    // Longer than input to the window waits for the change it made.
    testsupport::pumpMessages (3500);
    EXPECT_EQ (doc.history.getNumSteps(), steps + 2) << "undo and redo are no edits of the editor's";
}

// An edit made in the editor that no look has taken yet, then Undo and Redo: the edit is the
// newest step, which the undo takes back and the redo brings again, and the steps before it keep
// their redo (the plug-in's own last step, or a Cut).
TEST_F (MainQueuedEditorEditsTest, UndoAndRedoTakeTheOpenEditorsEditFirst)
{
    for (const auto before : { "a knob", "a cut" })
    {
        SCOPED_TRACE (before);
        auto& main = start();
        openNow (main, writeWav ("a.wav", 0.25));
        auto& doc = *main.activeDoc();
        auto& plugin = placeAndOpen (main, "Loader");
        auto& editing = editingInstance (plugin);
        const auto cut = juce::String (before) == "a cut";
        const auto length = doc.getLength();
        const auto placed = doc.history.getNumSteps();
        if (cut)
        {
            main.activeTimeline()->setSelection ({ 0, 1000 });
            main.doCommand (CommandIds::cut);
        }
        else
        {
            pressInside();
            editing.queueEditFromEditor (0.5f);
        }
        ASSERT_TRUE (pumpUntil ([&]
                                { return doc.history.getNumSteps() == placed + 1; },
                                5000));
        finishRenders (doc);
        stopLooks();
        const auto steps = doc.history.getNumSteps();

        pressInside();
        editing.queueFileFromEditor ("room.wav");
        main.doCommand (CommandIds::undo);
        EXPECT_EQ (fileIn (plugin.stateBlob), "");
        lookAsTheWindowDoes (plugin, 3500);
        EXPECT_TRUE (doc.history.canRedo()) << "the edit landed after the undo, as a step in the redo's place";
        EXPECT_EQ (doc.history.getNumSteps(), steps + 1);

        main.doCommand (CommandIds::redo);
        EXPECT_EQ (fileIn (plugin.stateBlob), "room.wav");
        EXPECT_EQ (editing.loadedFile(), "room.wav");
        EXPECT_FLOAT_EQ (editing.gain(), cut ? 1.0f : 0.5f);
        EXPECT_EQ (doc.getLength(), cut ? length - 1000 : length);
        stop();
    }
}

// An edit made in the editor that no look has taken yet is in what Export writes and in both
// kinds of snippet.
TEST_F (MainQueuedEditorEditsTest, AnExportAndTheSnippetsTakeTheOpenEditorsEditFirst)
{
    auto& main = start();
    openNow (main, writeWav ("a.wav", 0.25));
    auto& doc = *main.activeDoc();
    auto& plugin = placeAndOpen (main, "Loader");
    auto& editing = editingInstance (plugin);
    const auto id = doc.effects.front().id;
    finishRenders (doc);
    stopLooks();
    const auto sourceLevel = doc.copyRange (0, doc.getLength()).getMagnitude (0, 0, (int) doc.getLength());

    pressInside();
    editing.queueEditFromEditor (0.5f);
    const auto exported = folder.getChildFile ("out.wav");
    {
        FileChoosers::ScopedResponder chooser ([exported] (const FileChoosers::Request&)
                                               { return exported; });
        main.doCommand (CommandIds::exportAudio);
        ASSERT_EQ (FloatingWindow::registry().size(), 1);
        auto* dialog = dynamic_cast<ExportDialog*> (FloatingWindow::registry()[0]->getContentComponent());
        ASSERT_NE (dialog, nullptr);
        dialog->exportButton().triggerClick();
        ASSERT_TRUE (pumpUntil ([&]
                                { return exported.existsAsFile(); },
                                10000));
        apptest::finishSaves (main);
    }
    EXPECT_NEAR (levelOf (exported), 0.5f * sourceLevel, 2e-3f) << "the export missed the edit";

    auto& library = main.getSnippetLibrary();
    pressInside();
    editing.queueEditFromEditor (0.25f);
    main.activeTimeline()->setSelection ({ 0, doc.getLength() });
    main.captureSelectionToSnippet();
    ASSERT_TRUE (pumpUntil ([&]
                            { return library.snippets.size() == 1 && ! main.getSnippetCapture().isBusy(); },
                            10000));
    juce::AudioBuffer<float> clip;
    double rate = 0.0;
    ASSERT_TRUE (documenttest::loadSnippetAudio (library, library.snippets[0], clip, rate));
    EXPECT_NEAR (clip.getMagnitude (0, 0, clip.getNumSamples()), 0.25f * sourceLevel, 2e-3f) << "the snippet missed the edit";

    pressInside();
    editing.queueFileFromEditor ("hall.wav");
    main.captureEffectToSnippet ({ id }, id);
    ASSERT_EQ (library.snippets.size(), 2u);
    ASSERT_EQ (library.snippets[1].steps.size(), 1u);
    juce::MemoryBlock state;
    ASSERT_TRUE (state.fromBase64Encoding (library.snippets[1].steps[0].pluginState));
    EXPECT_EQ (fileIn (state), "hall.wav") << "the effect's snippet missed the file";
}

TEST_F (MainQueuedEditorEditsTest, AFileLoadedJustBeforeTheWindowClosesIsAnUndoStepThatUndoAndRedoKeep)
{
    auto& main = start();
    openNow (main, writeWav ("a.wav", 0.25));
    auto& doc = *main.activeDoc();
    auto& plugin = placeAndOpen (main, "Loader");
    auto& editing = editingInstance (plugin);
    const auto steps = doc.history.getNumSteps();

    auto* window = openWindow();
    ASSERT_NE (window, nullptr);
    window->takeEditsWhileOpen ({});
    pressInside();
    editing.queueFileFromEditor ("hall.wav");
    window->closeButtonPressed();
    ASSERT_TRUE (pumpUntil ([]
                            { return openWindow() == nullptr; },
                            2000));
    EXPECT_TRUE (pumpUntil ([&]
                            { return doc.history.getNumSteps() == steps + 1; },
                            1000))
        << "the file made no undo step";
    EXPECT_EQ (fileIn (plugin.stateBlob), "hall.wav");

    doc.undo();
    EXPECT_EQ (fileIn (plugin.stateBlob), "");
    doc.redo();
    EXPECT_EQ (fileIn (plugin.stateBlob), "hall.wav");
    EXPECT_EQ (editing.loadedFile(), "hall.wav");
}

// A file loaded in the editor and, within the second its looks take to tell it from the
// plug-in's own changes, a close, a quit or a save: each takes it first, so the close and the
// quit ask about it and the save writes it.
TEST_F (MainQueuedEditorEditsTest, ACloseAQuitAndASaveTakeTheOpenEditorsEditsFirst)
{
    auto& main = start();
    openNow (main, writeWav ("a.wav", 0.25));
    auto& doc = *main.activeDoc();
    auto& plugin = placeAndOpen (main, "Loader");
    auto& editing = editingInstance (plugin);
    auto* window = openWindow();
    ASSERT_NE (window, nullptr);
    window->takeEditsWhileOpen ({}); // no look comes between the edit and the command
    const auto steps = doc.history.getNumSteps();

    doc.markClean();
    pressInside();
    editing.queueFileFromEditor ("room.wav");
    {
        BoxAnswers boxes (2); // "Cancel"
        main.doCommand (CommandIds::closeTab);
        testsupport::pumpMessages (30);
        ASSERT_EQ (boxes.asked.size(), 1u) << "the close did not ask";
        EXPECT_EQ (boxes.asked[0].title, "Save changes?");
    }
    ASSERT_EQ (main.activeDoc(), &doc);
    EXPECT_EQ (doc.history.getNumSteps(), steps + 1);
    EXPECT_EQ (fileIn (plugin.stateBlob), "room.wav");

    doc.markClean();
    pressInside();
    editing.queueFileFromEditor ("hall.wav");
    {
        BoxAnswers boxes (1); // "Cancel"
        int quits = 0;
        main.confirmQuit ([&]
                          { ++quits; });
        testsupport::pumpMessages (30);
        ASSERT_EQ (boxes.asked.size(), 1u) << "the quit did not ask";
        EXPECT_EQ (boxes.asked[0].title, "Unsaved changes");
        EXPECT_EQ (quits, 0);
    }
    EXPECT_EQ (doc.history.getNumSteps(), steps + 2);

    pressInside();
    editing.queueFileFromEditor ("plate.wav");
    const auto project = folder.getChildFile ("loaded.qel");
    doc.file = project;
    main.saveProject();
    apptest::finishSaves (main);
    EXPECT_FALSE (doc.dirty);
    openNow (main, project);
    auto* reopened = main.activeDoc();
    ASSERT_NE (reopened, &doc);
    ASSERT_EQ (reopened->effects.size(), 1u);
    const auto& saved = dynamic_cast<PluginEffect&> (*reopened->effects.front().effect);
    EXPECT_EQ (fileIn (saved.stateBlob), "plate.wav");
}

// A native editor handles its input a moment after it came (an LV2 editor on its next idle): a
// close or a quit made before the edit reaches the plug-in still asks, and the edit lands as the
// user's step once it comes.
TEST_F (MainQueuedEditorEditsTest, ACloseAndAQuitAskWhileAnEditorsInputHasNotReachedThePluginYet)
{
    auto& main = start();
    openNow (main, writeWav ("a.wav", 0.25));
    auto& doc = *main.activeDoc();
    auto& plugin = placeAndOpen (main, "Loader");
    auto& editing = editingInstance (plugin);
    stopLooks();
    const auto steps = doc.history.getNumSteps();

    struct Case
    {
        const char* what;
        std::function<void()> leave;
        const char* asks;
        int cancel; // the box's "Cancel"
    };
    const Case cases[] = {
        { "close", [&]
          { main.doCommand (CommandIds::closeTab); },
          "Save changes?", 2 },
        { "quit", [&]
          { main.confirmQuit ([] {}); },
          "Unsaved changes", 1 },
    };
    int landed = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        doc.markClean();
        pressInside();
        {
            BoxAnswers boxes (c.cancel);
            c.leave();
            testsupport::pumpMessages (30);
            ASSERT_EQ (boxes.asked.size(), 1u) << "left without asking";
            EXPECT_EQ (boxes.asked[0].title, c.asks);
        }
        ASSERT_EQ (main.activeDoc(), &doc);
        editing.queueFileFromEditor (c.what);
        plugin.takeEditsBeforeLeaving();
        EXPECT_EQ (doc.history.getNumSteps(), steps + ++landed);
        EXPECT_EQ (fileIn (plugin.stateBlob), c.what);
    }

    // Input that has long made no change is none on its way.
    doc.markClean();
    pressInside();
    testsupport::pumpMessages (PluginEditorWatch::inputHoldMs + 200);
    BoxAnswers boxes (2);
    main.doCommand (CommandIds::closeTab);
    testsupport::pumpMessages (30);
    EXPECT_TRUE (boxes.asked.empty());
}

// A tab closed while its save runs closes once the save ends, also when another tab is in front
// by then: an edit made meanwhile in its open editor is taken first, and keeps the tab open as
// any change made meanwhile does.
TEST_F (MainQueuedEditorEditsTest, ATabClosedBehindOnceItsSaveEndsTakesItsEditorsEditsFirst)
{
    auto& main = start();
    openNow (main, writeWav ("a.wav", 0.25));
    auto& doc = *main.activeDoc();
    auto& plugin = placeAndOpen (main, "Loader");
    auto& editing = editingInstance (plugin);
    auto* window = openWindow();
    ASSERT_NE (window, nullptr);
    window->takeEditsWhileOpen ({}); // no look comes between the edit and the save's end
    doc.file = folder.getChildFile ("loaded.qel");
    const auto steps = doc.history.getNumSteps();
    {
        apptest::HeldSaveWorker held (main);
        main.saveProject();
        main.doCommand (CommandIds::closeTab);
        openNow (main, writeWav ("b.wav", 0.25));
        ASSERT_NE (main.activeDoc(), &doc);
        pressInside();
        editing.queueFileFromEditor ("room.wav");
    }
    apptest::finishSaves (main);
    testsupport::pumpMessages (30);
    ASSERT_EQ (main.getTabs().getNumTabs(), 2) << "the tab closed with the edit untaken";
    EXPECT_EQ (doc.history.getNumSteps(), steps + 1);
    EXPECT_EQ (fileIn (plugin.stateBlob), "room.wav");
    EXPECT_TRUE (doc.dirty);
}

// An editor that writes a parameter itself (here at every block), left open: its changes are the
// plug-in's own, which make no undo step and start no render, however long the window stays.
TEST_F (MainQueuedEditorEditsTest, AParameterThatMovesByItselfMakesNoStepAndNoRender)
{
    slowRenders();
    auto& main = start();
    openNow (main, writeWav ("a.wav", 2.0));
    auto& doc = *main.activeDoc();
    doc.setRenderTiming (AudioDocument::RenderTiming::background);
    auto& plugin = placeAndOpen (main, "Wanderer");
    const auto steps = doc.history.getNumSteps();
    ASSERT_TRUE (pumpUntil ([&]
                            { return doc.isRenderCurrent() && ! doc.isRenderBusy(); },
                            10000))
        << "the placement's render never landed";

    const auto version = plugin.stateVersion.load();
    const auto generation = doc.getRenderPipeline().getGeneration();
    for (int waited = 0; waited < 3000; waited += 100)
    {
        testsupport::pumpMessages (100);
        ASSERT_TRUE (doc.isRenderCurrent() && ! doc.isRenderBusy()) << "a render started after " << waited << " ms";
    }
    EXPECT_EQ (doc.history.getNumSteps(), steps);
    EXPECT_EQ (doc.getRenderPipeline().getGeneration(), generation);
    EXPECT_GT (plugin.stateVersion.load(), version) << "the plug-in's own changes were not kept";
}

// The user's edit in the editor while a render runs is taken at once and restarts the render,
// where the plug-in's own changes meanwhile leave it alone.
TEST_F (MainQueuedEditorEditsTest, AnEditMadeWhileARenderRunsIsTakenAtOnce)
{
    slowRenders();
    auto& main = start();
    openNow (main, writeWav ("a.wav", 8.0));
    auto& doc = *main.activeDoc();
    doc.setRenderTiming (AudioDocument::RenderTiming::background);
    const auto sourceLevel = doc.copyRange (0, doc.getLength()).getMagnitude (0, 0, (int) doc.getLength());
    auto& plugin = placeAndOpen (main, "Wanderer");
    ASSERT_TRUE (pumpUntil ([&]
                            { return doc.isRenderCurrent() && ! doc.isRenderBusy(); },
                            20000));
    auto& editing = editingInstance (plugin);
    const auto steps = doc.history.getNumSteps();

    // A render of the whole document, under way for a second (each takes about two).
    doc.startAsyncRender();
    testsupport::pumpMessages (300);
    ASSERT_TRUE (doc.isRenderBusy());
    const auto generation = doc.getRenderPipeline().getGeneration();
    testsupport::pumpMessages (700);
    ASSERT_TRUE (doc.isRenderBusy());
    EXPECT_EQ (doc.getRenderPipeline().getGeneration(), generation) << "the plug-in's own moves restarted it";

    pressInside();
    editing.queueEditFromEditor (0.5f);
    EXPECT_TRUE (pumpUntil ([&]
                            { return doc.getRenderPipeline().getGeneration() != generation; },
                            500))
        << "the edit waited for the render under way";
    EXPECT_TRUE (pumpUntil ([&]
                            { return doc.history.getNumSteps() == steps + 1; },
                            500));
    ASSERT_TRUE (pumpUntil ([&]
                            { return doc.isRenderCurrent() && ! doc.isRenderBusy(); },
                            20000));
    EXPECT_NEAR (doc.getRendered().toBuffer().getMagnitude (0, 0, (int) doc.getLength()), 0.5f * sourceLevel, 1e-3f);
}
} // namespace
