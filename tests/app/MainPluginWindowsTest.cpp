// Plug-in editor windows: one per document and effect, closed by their button after the click
// has been handled, and gone with their effect or their tab.
#include "plugins/PluginEffect.h"
#include "tests/app/MainTestSupport.h"
#include "tests/support/MessagePump.h"
#include "tests/support/plugins/TestHost.h"

namespace
{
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
} // namespace
