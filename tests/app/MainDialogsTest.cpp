// The main component's dialog commands: the surround mix window belongs to its document and
// closes with its tab; About opens the about box; both go when the program quits.
#include "tests/app/MainTestSupport.h"
#include "tests/support/MessagePump.h"
#include "ui/dialogs/AboutDialog.h"
#include "ui/dialogs/DialogLauncher.h"
#include "ui/dialogs/FloatingWindow.h"
#include "ui/dialogs/SurroundMixDialog.h"

namespace
{
using apptest::BoxAnswers;
using apptest::MainTest;
using apptest::openNow;
using apptest::tabAt;

TEST_F (MainTest, TheSurroundMixWindowClosesWithItsTab)
{
    auto& main = start();
    BoxAnswers boxes (1); // "Discard", should a tab ask
    openNow (main, writeWav ("film.wav", 0.25, 48000.0, 6));
    openNow (main, writeWav ("other.wav", 0.25, 48000.0, 6));
    auto* film = &tabAt (main, 0)->document;
    auto* other = &tabAt (main, 1)->document;

    for (int index : { 0, 1 })
    {
        main.getTabs().setCurrentTabIndex (index);
        main.doCommand (CommandIds::surroundMix);
    }
    main.doCommand (CommandIds::surroundMix); // the open one comes forward
    ASSERT_EQ (FloatingWindow::registry().size(), 2);
    EXPECT_EQ (FloatingWindow::registry()[0]->owner, film);
    EXPECT_EQ (FloatingWindow::registry()[0]->getName(), juce::String::fromUTF8 ("Surround Mix \xe2\x80\x94 film.wav"));
    EXPECT_NE (dynamic_cast<SurroundMixDialog*> (FloatingWindow::registry()[1]->getContentComponent()), nullptr);

    main.getTabs().setCurrentTabIndex (0);
    main.doCommand (CommandIds::closeTab);
    testsupport::pumpMessages (30);
    ASSERT_EQ (FloatingWindow::registry().size(), 1);
    EXPECT_EQ (FloatingWindow::registry()[0]->owner, other);

    // Quitting takes the rest.
    stop();
    EXPECT_TRUE (FloatingWindow::registry().isEmpty());
}

TEST_F (MainTest, AboutOpensTheAboutBoxWhichGoesWithTheProgram)
{
    auto& main = start();
    main.doCommand (CommandIds::about);
    auto* window = dialoglauncher::findOpen (AboutDialog::title);
    ASSERT_NE (window, nullptr);
    auto* about = dynamic_cast<AboutDialog*> (window->getContentComponent());
    ASSERT_NE (about, nullptr);
    EXPECT_TRUE (about->getVersionLabel().getText().startsWith ("Version "));
    window->exitModalState (0);
    EXPECT_TRUE (looktest::runUntil ([]
                                     { return dialoglauncher::findOpen (AboutDialog::title) == nullptr; }));

    // Still open when the program quits, it goes at once with the main component.
    main.doCommand (CommandIds::about);
    ASSERT_NE (dialoglauncher::findOpen (AboutDialog::title), nullptr);
    stop();
    EXPECT_EQ (dialoglauncher::findOpen (AboutDialog::title), nullptr);
}
} // namespace
