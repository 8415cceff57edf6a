// The application's window as it starts: empty, with a file from the command line, and the
// desktop's open requests.
#include "app/DorEZApplication.h"
#include "app/NoteEditor.h"
#include "tests/app/MainTestSupport.h"
#include "tests/support/MessagePump.h"
#include "ui/look/ThemeManager.h"

#include <atomic>
#include <thread>

namespace
{
using apptest::MainTest;
using apptest::openNow;
using apptest::waitForOpens;

// Here the component lives inside a real window, so the base class's start(), restart() and
// component stay unused and the tests go through window instead.
class MainWindowTest : public MainTest
{
protected:
    void TearDown() override
    {
        // The window must go first: the base TearDown deletes the home folder and restores the
        // environment that the main component in it was started with.
        window.reset();
        MainTest::TearDown();
    }

    MainComponent& openWindow()
    {
        window = std::make_unique<DorEZApplication::MainWindow> ("DOR EZ");
        // Lets the messages posted by the window's construction run, so that callers see a window
        // that has been shown and laid out.
        testsupport::pumpMessages (50);
        return *dynamic_cast<MainComponent*> (window->getContentComponent());
    }

    // The reference openWindow() returns is to this window's content, so it may be used only while
    // the window lives.
    std::unique_ptr<DorEZApplication::MainWindow> window;
};

TEST_F (MainWindowTest, StartsEmptyWithTheAgentDockAtTheRightInTheDarkTheme)
{
    auto& main = openWindow();
    EXPECT_EQ (window->getName(), "DOR EZ");
    EXPECT_EQ (main.getWidth(), MainComponent::defaultWidth);
    EXPECT_EQ (main.getHeight(), MainComponent::defaultHeight);
    EXPECT_TRUE (window->isVisible());

    EXPECT_EQ (main.getTabs().getNumTabs(), 0);
    EXPECT_TRUE (main.getOpenDocuments().empty());
    EXPECT_EQ (main.getStatusBar().getInfoText(), "No file loaded");
    // The suffix is the part of the title that names the file, so it is empty until a document is
    // open.
    EXPECT_TRUE (main.getTitleBar().layoutTitle().suffix.isEmpty());
    EXPECT_TRUE (ThemeManager::getInstance().palette.isDark);

    auto& right = main.getDocks().dock (SidePanel::Side::right);
    auto& left = main.getDocks().dock (SidePanel::Side::left);
    EXPECT_TRUE (right.isVisible());
    EXPECT_FALSE (left.isVisible());
    EXPECT_EQ (right.getWidth(), 376);
    EXPECT_EQ (right.getRight(), main.getWidth());
    EXPECT_EQ (right.getActivePaneName(), "Agent");
    EXPECT_EQ (right.getPanes().size(), 3u);

    // Title bar, transport, then the documents beside the dock and its handle, the status row
    // at the bottom.
    EXPECT_EQ (main.getTitleBar().getBounds(), juce::Rectangle<int> (0, 0, 1360, 44));
    EXPECT_EQ (main.getTransportBar().getBounds(), juce::Rectangle<int> (0, 44, 1360, 56));
    // The width is 978: the window's 1360 less the dock's 376 and 6 for its handle. The height is
    // 734, which ends at y = 834, where the status row begins.
    EXPECT_EQ (main.getTabs().getBounds(), juce::Rectangle<int> (0, 100, 1360 - 376 - 6, 864 - 100 - 30));
    EXPECT_EQ (main.getStatusBar().getBounds(), juce::Rectangle<int> (0, 834, 1360 - 376 - 6, 30));

    // The menu bar at the left end of the title bar, clear of the centred title.
    auto& menuBar = main.getMenuBar();
    EXPECT_EQ (menuBar.getParentComponent(), &main.getTitleBar());
    EXPECT_GT (menuBar.getWidth(), 150);
    // The reserve is the dividing line: the menu bar ends at or before it and the title starts at
    // or after it, so the two cannot overlap.
    EXPECT_LE (menuBar.getRight(), main.getTitleBar().getLeftReserve());
    EXPECT_GE (main.getTitleBar().layoutTitle().x, main.getTitleBar().getLeftReserve());

    for (auto dark : { true, false })
    {
        useTheme (dark);
        const auto image = looktest::snapshot (main, "main-empty-" + looktest::themeName());
        // With the layout above, (200, 400) lies in the empty documents area and (1200, 600) in
        // the dock, whose left edge is at 1360 - 376 = 984.
        EXPECT_TRUE (looktest::pixelIs (image, 200, 400, palette().canvas));
        EXPECT_TRUE (looktest::pixelIs (image, 1200, 600, palette().surface));
    }
}

TEST_F (MainWindowTest, AFileOnTheCommandLineOpensInOneTab)
{
    const auto wav = writeWav ("sine tone.wav", 3.0);
    auto& main = openWindow();
    // The path is quoted because the file name has a space, which would otherwise split it into
    // two arguments.
    DorEZApplication::handleOpenRequest (window.get(), wav.getFullPathName().quoted());
    waitForOpens (main);
    // The opens have told their result, but title, status and chat may still follow through posted
    // messages.
    testsupport::pumpMessages (100);

    ASSERT_EQ (main.getTabs().getNumTabs(), 1);
    EXPECT_EQ (main.getTabs().getTabNames()[0], "sine tone.wav");
    EXPECT_EQ (main.getStatusBar().getInfoText(), "44.1 kHz  |  16-bit  |  Stereo  |  3.000 s");
    EXPECT_EQ (main.getTitleBar().layoutTitle().suffix, juce::String::fromUTF8 ("  —  sine tone.wav"));
    // The observed document and the chat's document must both be the active tab's; a stale pointer
    // in either would make it work on another document.
    EXPECT_EQ (main.getObservedDocument(), main.activeDoc());
    EXPECT_EQ (main.getChat().document, main.activeDoc());

    for (auto dark : { true, false })
    {
        useTheme (dark);
        looktest::snapshot (main, "main-one-file-" + looktest::themeName());
    }
}

TEST_F (MainWindowTest, TheStartsFilesOpenOnlyAfterTheWindowHasPainted)
{
    const auto wav = writeWav ("long.wav", 2.0);
    window = std::make_unique<DorEZApplication::MainWindow> ("DOR EZ");
    auto& main = *dynamic_cast<MainComponent*> (window->getContentComponent());
    DorEZApplication::handleOpenRequestOncePainted (*window, wav.getFullPathName().quoted());
    // No message has been pumped since the window was made, so it has not painted and the request
    // must still be waiting.
    EXPECT_EQ (main.getTabs().getNumTabs(), 0);
    EXPECT_FALSE (window->hasPainted());

    // The open is never seen before the paint.
    for (int i = 0; i < 2000 && main.getTabs().getNumTabs() == 0; ++i)
    {
        // Small steps keep the moment between paint and open observable. The limit is 2000 rounds
        // of 10 ms, about 20 seconds, after which the check of the tab names fails.
        testsupport::pumpMessages (10);
        // Holds while there is no tab, and afterwards only if the paint came first. A tab in an
        // unpainted window ends the test here.
        ASSERT_TRUE (main.getTabs().getNumTabs() == 0 || window->hasPainted());
    }
    ASSERT_EQ (main.getTabs().getTabNames(), juce::StringArray ({ "long.wav" }));

    // A later request does not wait for another paint.
    const auto second = writeWav ("second.wav", 0.5);
    DorEZApplication::handleOpenRequestOncePainted (*window, second.getFullPathName());
    // The request may start its open from a posted message; until then isOpeningFiles() is false
    // and waitForOpens() would return at once.
    testsupport::pumpMessages (50);
    waitForOpens (main);
    EXPECT_EQ (main.getTabs().getNumTabs(), 2);
}

TEST_F (MainWindowTest, OpenRequestsOpenExistingFilesInTheirOrderAndBringTheWindowForward)
{
    const auto first = writeWav ("first.wav", 0.5);
    const auto spaced = writeWav ("with space.wav", 0.25);
    const auto missing = folder.getChildFile ("gone.wav");
    // One request holds the four kinds of argument: a plain path, a quoted path with a space, a
    // file that does not exist and a folder.
    const auto request = first.getFullPathName() + " " + spaced.getFullPathName().quoted() + " " + missing.getFullPathName() + " " + folder.getFullPathName();

    // The missing file and the folder are dropped without disturbing the order of the other two.
    EXPECT_EQ (DorEZApplication::filesInOpenRequest (request), juce::Array<juce::File> ({ first, spaced }));
    EXPECT_TRUE (DorEZApplication::filesInOpenRequest ({}).isEmpty());

    // No window yet: nothing happens.
    DorEZApplication::handleOpenRequest (nullptr, request);

    auto& main = openWindow();
    DorEZApplication::handleOpenRequest (window.get(), request);
    waitForOpens (main);
    EXPECT_EQ (main.getTabs().getTabNames(), juce::StringArray ({ "first.wav", "with space.wav" }));
    // The last file opened becomes the current tab, here index 1 of 0 and 1.
    EXPECT_EQ (main.getTabs().getCurrentTabIndex(), 1);

    // A request that names nothing opens nothing.
    DorEZApplication::handleOpenRequest (window.get(), missing.getFullPathName());
    EXPECT_EQ (main.getTabs().getNumTabs(), 2);
}

TEST_F (MainWindowTest, ShortcutsWorkWithTheFocusWhereTheWindowLeavesIt)
{
    // Started as a launcher starts it: a file on the command line, no click, no focus set by
    // hand. The peer hands a key to the focused component, or to the window with none.
    const auto wav = writeWav ("opened.wav", 1.0);
    window = std::make_unique<DorEZApplication::MainWindow> ("DOR EZ");
    DorEZApplication::handleOpenRequest (window.get(), wav.getFullPathName().quoted());
    auto& main = *dynamic_cast<MainComponent*> (window->getContentComponent());
    waitForOpens (main);
    testsupport::pumpMessages (200);
    // Keys go in at the peer, where the system delivers them, so the path from there to the
    // shortcut is tested too. Calling the main component's own key handler would pass even if the
    // focus were wrong.
    auto* peer = window->getPeer();
    ASSERT_NE (peer, nullptr);
    ASSERT_EQ (main.getTabs().getNumTabs(), 1);

    const juce::KeyPress ctrlN ('n', juce::ModifierKeys::ctrlModifier, 0);
    const juce::KeyPress ctrlW ('w', juce::ModifierKeys::ctrlModifier, 0);
    const juce::KeyPress space (juce::KeyPress::spaceKey, {}, ' ');
    // Opens a tab and closes it again, so each call leaves the single tab it began with and can be
    // repeated after another focus change. Ctrl+W must hit the new tab, which shows that Ctrl+N
    // made it current.
    const auto newAndClose = [&] (const char* when)
    {
        SCOPED_TRACE (when);
        EXPECT_TRUE (peer->handleKeyPress (ctrlN));
        EXPECT_EQ (main.getTabs().getTabNames(), juce::StringArray ({ "opened.wav", "Untitled" }));
        EXPECT_TRUE (peer->handleKeyPress (ctrlW));
        testsupport::pumpMessages (20);
        EXPECT_EQ (main.getTabs().getTabNames(), juce::StringArray ({ "opened.wav" }));
    };

    newAndClose ("after the command line's file");
    // The space bar toggles: the first press starts playback and the second stops it. The flag is
    // read with no pump in between, so it must change within the key press itself.
    EXPECT_TRUE (peer->handleKeyPress (space));
    EXPECT_TRUE (main.getAudioEngine().playing.load());
    EXPECT_TRUE (peer->handleKeyPress (space));
    EXPECT_FALSE (main.getAudioEngine().playing.load());

    // A click on the menu bar opens a menu; once it is gone, the keys still work.
    const auto onMenuBar = window->getLocalPoint (&main.getMenuBar(), juce::Point<float> (16.0f, 14.0f));
    // The peer compares the buttons passed with those of the previous event. Passing the left
    // button is therefore a press, and passing none afterwards is its release.
    const auto click = [&] (juce::ModifierKeys buttons)
    {
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, onMenuBar, buttons,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                juce::Time::currentTimeMillis());
    };
    click (juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
    click ({});
    // dismissAllActiveMenus() returns true only if a menu was open, so polling it both waits for
    // the menu to appear and closes it.
    EXPECT_TRUE (looktest::runUntil ([]
                                     { return juce::PopupMenu::dismissAllActiveMenus(); }));
    testsupport::pumpMessages (50);
    newAndClose ("after a click on the menu bar");

    juce::Component::unfocusAllComponents();
    newAndClose ("with nothing focused");

    // Given the focus, the window hands it to the main component.
    EXPECT_TRUE (looktest::runUntil ([&]
                                     {
                                         // Both calls are repeated on each round because the
                                         // window system may grant the focus late. The false
                                         // argument asks for the main component itself to hold it,
                                         // not one of its children.
                                         window->toFront (true);
                                         window->grabKeyboardFocus();
                                         return main.hasKeyboardFocus (false); }));
}

TEST_F (MainWindowTest, AMenuOverTheWindowIsDrawnEdgeToEdge)
{
    auto& main = openWindow();
    // Finds the popup among the desktop's top-level components: it is the visible one that stays
    // on top and already has a height. Null means that no menu is showing, which the end of each
    // round below waits for.
    const auto menuWindow = []() -> juce::Component*
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = desktop.getComponent (i); c->isVisible() && c->isAlwaysOnTop() && c->getHeight() > 0)
                return c;
        return nullptr;
    };

    for (auto dark : { true, false })
    {
        useTheme (dark);
        SCOPED_TRACE (looktest::themeName());
        // The popup does not have to exist when this returns, so the wait below looks for it
        // repeatedly and keeps the pointer from the round that found it.
        main.getMenuBar().showMenu (0);
        juce::Component* menu = nullptr;
        ASSERT_TRUE (looktest::runUntil ([&]
                                         { return (menu = menuWindow()) != nullptr; }));

        // The screen as the user sees it: the menu's own pixels over the window's.
        auto screen = main.createComponentSnapshot (main.getLocalBounds(), true, 1.0f);
        const auto menuImage = menu->createComponentSnapshot (menu->getLocalBounds(), true, 1.0f);
        // Both positions are on the screen, so their difference is the menu's place in the main
        // component's image. A menu at (110, 144) over a component at (100, 100) is drawn at (10,
        // 44).
        const auto at = menu->getScreenPosition() - main.getScreenPosition();
        {
            // The inner block destroys the graphics context, which finishes the drawing before the
            // image is kept.
            juce::Graphics g (screen);
            g.drawImageAt (menuImage, at.x, at.y);
        }
        looktest::keep (screen, "menu-over-window-" + looktest::themeName());

        // Without a compositor the menu window is opaque: every pixel up to its corners is
        // the menu's own, with no light frame where JUCE's white fill would show.
        ASSERT_FALSE (juce::Desktop::canUseSemiTransparentWindows());
        // The border is the hairline colour composited over the menu's surface, so the expected
        // pixel is the blend of both and not the hairline alone.
        const auto edge = palette().surface.overlaidWith (palette().hairline);
        const auto w = menuImage.getWidth(), h = menuImage.getHeight();
        // The four corners and the middles of the left and top sides. Pixels count from zero, so
        // an image 200 wide and 300 high has its last corner at (199, 299).
        for (const auto& corner : { juce::Point<int> (0, 0), { w - 1, 0 }, { 0, h - 1 }, { w - 1, h - 1 }, { 0, h / 2 }, { w / 2, 0 } })
            EXPECT_TRUE (looktest::pixelIs (menuImage, corner.x, corner.y, edge, 2)) << corner.toString();
        // Three pixels down is inside the border, where the plain surface must show.
        EXPECT_TRUE (looktest::pixelIs (menuImage, w / 2, 3, palette().surface, 8));

        juce::PopupMenu::dismissAllActiveMenus();
        // The old menu must be gone before the next theme's round, or menuWindow() would find it
        // in place of the new one.
        looktest::runUntil ([&]
                            { return menuWindow() == nullptr; });
        testsupport::pumpMessages (50); // the menu bar hears of the dismissal
    }
}

TEST_F (MainWindowTest, SpaceTypedIntoATextFieldDoesNotPlay)
{
    auto& main = openWindow();
    openNow (main, writeWav ("a.wav", 1.0));
    auto& engine = main.getAudioEngine();
    auto* peer = window->getPeer();
    ASSERT_NE (peer, nullptr);
    // The key carries the character ' ' as well as its key code; a text editor inserts the
    // character, so without it the field would stay empty.
    const juce::KeyPress space (juce::KeyPress::spaceKey, {}, ' ');

    // Other test programs share the display and may hold its focus for a moment.
    const auto focus = [this] (juce::Component& target)
    {
        // Repeated until the target itself has the focus, since one request can be lost to another
        // program.
        return looktest::runUntil ([&]
                                   {
                                       window->toFront (true);
                                       target.grabKeyboardFocus();
                                       return target.hasKeyboardFocus (false); });
    };

    // With the focus on the window's own components, the space bar plays and pauses.
    ASSERT_TRUE (focus (main));
    EXPECT_TRUE (peer->handleKeyPress (space));
    EXPECT_TRUE (engine.playing.load());
    EXPECT_TRUE (peer->handleKeyPress (space));
    EXPECT_FALSE (engine.playing.load());

    // Declared in the test body, so it is destroyed before TearDown destroys the chat that is its
    // parent. The parent does not own it.
    juce::TextEditor field;
    main.getChat().addAndMakeVisible (field);
    field.setBounds (0, 40, 200, 24);
    ASSERT_TRUE (focus (field));
    // A key counts as handled whether the field or the shortcut took it, so the text and the
    // playing flag below tell which of them did.
    EXPECT_TRUE (peer->handleKeyPress (space));
    EXPECT_EQ (field.getText(), " ");
    EXPECT_FALSE (engine.playing.load());
}

TEST_F (MainWindowTest, ClosingTheOnlyTabWhileAudioRunsLetsTheDocumentGoFirst)
{
    const auto wav = writeWav ("long.wav", 2.0);
    auto& main = openWindow();
    openNow (main, wav);
    main.getAudioEngine().play();
    ASSERT_TRUE (main.getAudioEngine().playing.load());

    // The device's thread keeps asking for blocks: closing the tab stops playback and lets the
    // engine go of the document before the tab destroys it.
    std::atomic<bool> running { true };
    auto& engine = main.getAudioEngine();
    // From here to join() nothing may leave the test early: destroying a thread that can still be
    // joined ends the whole program. That is why no ASSERT stands in between.
    std::thread audio ([&]
                       {
                           juce::AudioBuffer<float> block (2, 256);
                           while (running.load())
                               engine.getNextAudioBlock (juce::AudioSourceChannelInfo (block)); });
    // Gives the audio thread time to be reading the document when the tab is closed.
    testsupport::pumpMessages (30);
    main.closeTabAt (0);
    running = false;
    audio.join();
    EXPECT_FALSE (engine.playing.load());
    EXPECT_EQ (main.getTabs().getNumTabs(), 0);
    EXPECT_EQ (main.getStatusBar().getInfoText(), "No file loaded");
    EXPECT_TRUE (main.getTitleBar().layoutTitle().suffix.isEmpty());
}

TEST_F (MainWindowTest, EveryWindowItOpenedGoesBeforeTheMainComponentDoes)
{
    // Counts visible top-level components: 1 for the main window alone, 2 once a case has opened
    // something, and 0 when all have gone.
    const auto shownWindows = []
    {
        int count = 0;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            count += desktop.getComponent (i)->isVisible() ? 1 : 0;
        return count;
    };
    struct Case
    {
        const char* what;
        // Takes the main component as an argument because each case runs on a window of its own,
        // made after this table.
        std::function<void (MainComponent&)> open;
    };
    const Case cases[] = {
        { "settings", [] (MainComponent& main)
          {
              main.doCommand (CommandIds::settings);
          } },
        { "about", [] (MainComponent& main)
          {
              main.doCommand (CommandIds::about);
          } },
        { "record", [] (MainComponent& main)
          {
              main.openRecordDialog();
          } },
        { "export", [] (MainComponent& main)
          {
              main.doCommand (CommandIds::exportAudio);
          } },
        { "surround mix", [] (MainComponent& main)
          {
              main.doCommand (CommandIds::surroundMix);
          } },
        { "sample rate", [] (MainComponent& main)
          {
              main.doCommand (CommandIds::sampleRate);
          } },
        { "feedback", [] (MainComponent& main)
          {
              main.accountMenuChosen (MainComponent::accountMenuSendFeedback);
          } },
        { "note", [] (MainComponent& main)
          {
              // Needs an open document, which the loop provides before it calls open. The note
              // must be added first, since the editor is launched on its id.
              auto& doc = *main.activeDoc();
              const auto id = doc.addAnnotation (0, 100, "a note", "user");
              noteeditor::launch (doc, id, false, main.getScreenBounds().withSizeKeepingCentre (10, 10));
          } },
        { "menu", [] (MainComponent& main)
          {
              main.getMenuBar().showMenu (0);
          } },
        { "message box", [] (MainComponent& main)
          {
              MessageBoxes::showWarning ("Warning", "Still open at the end", &main);
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto& main = openWindow();
        // Six channels, because the surround mix works on more than stereo. The other cases do not
        // depend on the count.
        openNow (main, writeWav ("film.wav", 0.25, 48000.0, 6));
        c.open (main);
        // Exactly two, so a case that opened nothing, or more than one window, fails here and not
        // in the checks after the reset.
        ASSERT_TRUE (looktest::runUntil ([&]
                                         { return shownWindows() == 2; }));

        // However the program ends, the main window goes the same way: nothing it opened may be
        // left to go later, after what it works on.
        window.reset();
        // Checked before a message is pumped: the windows must go within the reset itself, not
        // through a posted call. The reference main is dangling by now, so the desktop is asked
        // instead.
        EXPECT_EQ (shownWindows(), 0);
        EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
        testsupport::pumpMessages (30);
        // This counts hidden components too, and after a pump, so a window that was only made
        // invisible or put back by a late message is found.
        EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), 0);
    }
}
} // namespace
