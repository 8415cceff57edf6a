/*
 * Tests the tabbed side panel by itself, then the pair of docks that places two such panels beside
 * the documents and remembers their state. The panel tests drive a panel directly and compare the
 * names and flags its callbacks recorded. The dock tests write settings, call start() to build
 * docks from them, act, and often call start() again to see what survived. A reference taken from
 * the docks lasts only until the next start(). Expected bounds are absolute pixels, so a changed
 * strip, handle or default width breaks several tests at once.
 */
#include "services/AppSettings.h"
#include "tests/support/MessagePump.h"
#include "tests/ui/look/LookTestSupport.h"
#include "ui/look/SideDocks.h"

namespace
{
using Side = SidePanel::Side;

// One panel for each side, with callbacks that only append to lists, so a test can check the order
// of the reports and also that none came.
class SidePanelTest : public looktest::ThemedTest
{
protected:
    void SetUp() override
    {
        looktest::ThemedTest::SetUp();
        for (auto* panel : { &left, &right })
        {
            panel->setSize (360, 500);
            panel->onCollapsedChanged = [this] (bool c)
            {
                collapsedReports.push_back (c);
            };
            panel->onActivePaneChanged = [this] (const juce::String& name)
            {
                activeReports.add (name);
            };
            panel->onMovePane = [this] (const juce::String& name)
            {
                moveReports.add (name);
            };
        }
    }

    // The first `count` of the three panes, the first one current, nothing reported yet.
    void addPanes (SidePanel& panel, int count)
    {
        const std::pair<const char*, juce::Component*> panes[] = { { "Agent", &agent }, { "Effect", &effect }, { "Snippets", &snippets } };
        for (int i = 0; i < count; ++i)
            panel.addPane (panes[i].first, panes[i].second);
        // Adding a pane makes it current, so the first one is selected afterwards. The lists are
        // cleared last because that selection may itself report. moveReports is left as it is.
        panel.setActiveIndex (0);
        collapsedReports.clear();
        activeReports.clear();
    }

    // The panes are declared before the panels and so are destroyed after them.
    juce::Component agent, effect, snippets;
    SidePanel left { Side::left }, right { Side::right };
    std::vector<bool> collapsedReports;
    juce::StringArray activeReports, moveReports;
};

// Docks over a settings file of the test's own, laid out in a window of a given size.
class SideDocksTest : public looktest::ThemedTest
{
protected:
    // A fresh start: new settings read from the file, new docks restored from them.
    void start()
    {
        // The docks were built on *settings, so they go before that object is replaced. References
        // a test took from the old docks are dead from here on.
        docks.reset();
        settings = file.open();
        docks = std::make_unique<SideDocks> (*settings);
        docks->registerPane ("Agent", agent);
        docks->registerPane ("Effect", effect);
        docks->registerPane ("Snippets", snippets);
        // Set before restore(), so a layout change reported while restoring would count too. The
        // counter is not reset between starts.
        docks->onLayoutChanged = [this]
        {
            ++layouts;
        };
        docks->restore();
    }

    // The fallback tells a key that was never written from one saved as an empty string.
    juce::String saved (const juce::String& name) { return settings->getLayoutString (name, "<absent>"); }

    looktest::TempSettingsFile file { "docks" };
    // Opened at construction so that a test can write values before its first start().
    std::unique_ptr<AppSettings> settings = file.open();
    juce::Component agent, effect, snippets;
    std::unique_ptr<SideDocks> docks;
    int layouts = 0;
};
} // namespace

TEST_F (SidePanelTest, AddRemoveAndActivePaneWithoutCallbacks)
{
    right.addPane ("Agent", &agent);
    right.addPane ("Effect", &effect);
    // The pane added last is the current one. Its content starts below the 36 px tab strip, which
    // leaves 500 - 36 = 464 px.
    EXPECT_EQ (right.getActiveIndex(), 1);
    EXPECT_FALSE (agent.isVisible());
    EXPECT_TRUE (effect.isVisible());
    EXPECT_EQ (effect.getBounds(), juce::Rectangle<int> (0, 36, 360, 464));

    // An unknown name is ignored. Removing the current last pane selects the one before it and
    // detaches the component; an emptied panel has index -1.
    right.removePane ("Nobody");
    right.removePane ("Effect");
    EXPECT_EQ (right.getActiveIndex(), 0);
    EXPECT_EQ (effect.getParentComponent(), nullptr);
    EXPECT_TRUE (agent.isVisible());
    right.removePane ("Agent");
    EXPECT_EQ (right.getActiveIndex(), -1);

    EXPECT_TRUE (collapsedReports.empty());
    EXPECT_TRUE (activeReports.isEmpty());
}

TEST_F (SidePanelTest, SetActiveIndexClampsExpandsAndReports)
{
    left.setActiveIndex (3);
    EXPECT_EQ (activeReports, juce::StringArray { "" }); // no panes: an empty name

    addPanes (left, 2);
    left.setActiveIndex (1);
    left.setActiveIndex (1); // already current and expanded
    left.setActiveIndex (9); // clamped to the current last pane
    EXPECT_EQ (activeReports, juce::StringArray { "Effect" });

    // Collapsing hides the pane but keeps it current, so choosing index 0 afterwards is a real
    // change and is reported. Choosing a pane also expands the panel, which gives the second
    // collapsed report.
    left.setCollapsed (true);
    EXPECT_FALSE (effect.isVisible());
    EXPECT_FALSE (left.getMoveButton().isVisible());
    EXPECT_TRUE (left.getExpandButton().isVisible());

    left.setActiveIndex (0);
    EXPECT_FALSE (left.isCollapsed());
    EXPECT_TRUE (agent.isVisible());
    EXPECT_EQ (collapsedReports, (std::vector<bool> { true, false }));
    EXPECT_EQ (activeReports, (juce::StringArray { "Effect", "Agent" }));
}

TEST_F (SidePanelTest, CollapseAndExpandButtonsKeepThePane)
{
    addPanes (right, 2);
    // triggerClick() posts a message instead of clicking at once, so the queue has to run before
    // the result can be checked.
    right.getCollapseButton().triggerClick();
    testsupport::pumpMessages (20);
    EXPECT_TRUE (right.isCollapsed());
    right.setCollapsed (true); // unchanged: no report
    EXPECT_EQ (right.tabAt ({ 10, 10 }), -1);

    right.getExpandButton().triggerClick();
    testsupport::pumpMessages (20);
    EXPECT_FALSE (right.isCollapsed());
    EXPECT_TRUE (agent.isVisible());
    EXPECT_EQ (collapsedReports, (std::vector<bool> { true, false }));
    EXPECT_TRUE (activeReports.isEmpty());
}

TEST_F (SidePanelTest, TabsShareTheStripLeftOfTheButtons)
{
    // The last 60 px of the 360 px strip belong to the buttons, so three tabs share 300 px, 100 px
    // each. A tab owns its left edge but not its right: x = 99 is tab 0, x = 100 is tab 1 and x =
    // 300 is none. y = 36 is the first row under the strip.
    addPanes (right, 3);
    struct Case
    {
        juce::Point<int> at;
        int tab;
    };
    for (const auto& c : { Case { { 0, 5 }, 0 }, Case { { 99, 5 }, 0 }, Case { { 100, 5 }, 1 }, Case { { 299, 35 }, 2 },
                           Case { { 300, 5 }, -1 }, Case { { 50, 36 }, -1 } })
        EXPECT_EQ (right.tabAt (c.at), c.tab) << c.at.toString();

    // The 24 px buttons are centred in the strip, (36 - 24) / 2 = 6, with 4 px after each: 304 +
    // 24 + 4 = 332 and 332 + 24 + 4 = 360.
    EXPECT_EQ (right.getMoveButton().getBounds(), juce::Rectangle<int> (304, 6, 24, 24));
    EXPECT_EQ (right.getCollapseButton().getBounds(), juce::Rectangle<int> (332, 6, 24, 24));

    right.mouseDown (looktest::mouseAt (right, { 150.0f, 10.0f }));
    right.mouseDown (looktest::mouseAt (right, { 150.0f, 10.0f })); // the active tab again
    EXPECT_EQ (activeReports, juce::StringArray { "Effect" });

    right.mouseMove (looktest::mouseAt (right, { 250.0f, 10.0f }));
    EXPECT_EQ (right.getHoveredTab(), 2);
    right.mouseExit (looktest::mouseAt (right, { 250.0f, 100.0f }));
    EXPECT_EQ (right.getHoveredTab(), -1);
}

TEST_F (SidePanelTest, MoveButtonReportsTheActivePaneOnly)
{
    // Without a pane there is no name to report, so the click has no effect.
    left.getMoveButton().triggerClick();
    testsupport::pumpMessages (20);
    EXPECT_TRUE (moveReports.isEmpty());

    addPanes (left, 1);
    left.getMoveButton().triggerClick();
    testsupport::pumpMessages (20);
    EXPECT_EQ (moveReports, juce::StringArray { "Agent" });
    EXPECT_EQ (left.getMoveButton().getTooltip(), "Move this tab to the right");
    EXPECT_EQ (right.getMoveButton().getTooltip(), "Move this tab to the left");
}

TEST_F (SideDocksTest, EmptySettingsPutEveryPaneRightWithAgentCurrent)
{
    start();
    EXPECT_TRUE (docks->dock (Side::left).getPanes().empty());
    ASSERT_EQ (docks->dock (Side::right).getPanes().size(), 3u);
    EXPECT_EQ (docks->dock (Side::right).getActivePaneName(), "Agent");

    // The right dock starts out 376 px wide with its 6 px handle on its left, so the documents end
    // at 1360 - 376 - 6 = 978. The empty left dock takes no width at all.
    const auto documents = docks->layout ({ 0, 100, 1360, 700 });
    EXPECT_FALSE (docks->dock (Side::left).isVisible());
    EXPECT_FALSE (docks->resizer (Side::left).isVisible());
    EXPECT_EQ (docks->dock (Side::right).getBounds(), juce::Rectangle<int> (1360 - 376, 100, 376, 700));
    EXPECT_EQ (docks->resizer (Side::right).getBounds(), juce::Rectangle<int> (1360 - 382, 100, 6, 700));
    EXPECT_EQ (documents, juce::Rectangle<int> (0, 100, 1360 - 382, 700));
    // Restoring wrote nothing.
    EXPECT_EQ (saved ("dockPane.right"), "<absent>");
    EXPECT_EQ (saved ("paneSide.Agent"), "<absent>");
}

TEST_F (SideDocksTest, SavedWidthsAreClampedOnReadAndByTheWorkArea)
{
    // Both widths lie outside the accepted range of 240 to 900. A pane is sent left because an
    // empty dock would be hidden and take no space.
    settings->setLayoutInt ("dockWidth.left", 2000);
    settings->setLayoutInt ("dockWidth.right", 100);
    settings->setLayoutString ("paneSide.Agent", "left");
    start();
    EXPECT_EQ (docks->getWidth (Side::left), 900);
    EXPECT_EQ (docks->getWidth (Side::right), 240);

    // 700 px of work area: a dock is at most 700 - 306 wide; the right dock is laid out
    // first, and the left dock's bound comes from what it left.
    settings->setLayoutInt ("dockWidth.right", 2000);
    start();
    auto documents = docks->layout ({ 0, 0, 700, 500 });
    EXPECT_EQ (docks->getWidth (Side::right), 394);
    EXPECT_EQ (docks->getWidth (Side::left), 240); // max (240, 300 - 306)
    EXPECT_EQ (docks->dock (Side::right).getBounds(), juce::Rectangle<int> (306, 0, 394, 500));
    EXPECT_EQ (docks->dock (Side::left).getBounds(), juce::Rectangle<int> (0, 0, 240, 500));
    EXPECT_EQ (docks->resizer (Side::left).getBounds(), juce::Rectangle<int> (240, 0, 6, 500));
    // The right dock covers 306 to 700 and its handle 300 to 306; the left dock covers 0 to 240
    // and its handle 240 to 246. That leaves 246 to 300.
    EXPECT_EQ (documents, juce::Rectangle<int> (246, 0, 54, 500)); // the docks win in a window this narrow

    // The clamp is kept in memory, not in the settings.
    EXPECT_EQ (settings->getLayoutInt ("dockWidth.right", 0), 2000);
    // A wider area does not give the lost width back to docks that are already running.
    documents = docks->layout ({ 0, 0, 2000, 500 });
    EXPECT_EQ (docks->getWidth (Side::right), 394);
}

TEST_F (SideDocksTest, DraggingAHandleSetsAndSavesTheWidth)
{
    settings->setLayoutString ("paneSide.Effect", "left");
    start();
    auto& leftHandle = docks->resizer (Side::left);
    auto& rightHandle = docks->resizer (Side::right);

    // The left dock starts at 300 px. 300 - 500 is clamped to 240, and the next call gives 300 +
    // 40 = 340 rather than 240 + 40 = 280, because offsets count from onDragStart().
    leftHandle.onDragStart();
    leftHandle.onDrag (-500);
    EXPECT_EQ (docks->getWidth (Side::left), 240);
    EXPECT_EQ (settings->getLayoutInt ("dockWidth.left", 0), 240);
    leftHandle.onDrag (40); // still measured from the drag's start
    EXPECT_EQ (docks->getWidth (Side::left), 340);

    rightHandle.onDragStart();
    rightHandle.onDrag (-100); // dragging left widens the right dock
    EXPECT_EQ (docks->getWidth (Side::right), 476);
    EXPECT_EQ (settings->getLayoutInt ("dockWidth.right", 0), 476);

    // leftHandle and rightHandle belong to the old docks and must not be used after this call.
    start();
    EXPECT_EQ (docks->getWidth (Side::left), 340);
    EXPECT_EQ (docks->getWidth (Side::right), 476);
}

TEST_F (SideDocksTest, CollapseAndCurrentPanePersistAcrossAStart)
{
    start();
    auto& right = docks->dock (Side::right);
    right.setActiveIndex (right.indexOf ("Snippets"));
    right.setCollapsed (true);
    // Both changes are in the settings at once, before any layout.
    EXPECT_EQ (saved ("dockPane.right"), "Snippets");
    EXPECT_EQ (settings->getLayoutInt ("dockCollapsed.right", -1), 1);

    // A collapsed dock keeps a 30 px strip and loses its handle, so the documents are 1000 - 30 =
    // 970 px wide.
    const auto documents = docks->layout ({ 0, 0, 1000, 600 });
    EXPECT_EQ (right.getBounds(), juce::Rectangle<int> (970, 0, 30, 600));
    EXPECT_FALSE (docks->resizer (Side::right).isVisible());
    EXPECT_EQ (documents.getWidth(), 970);

    start();
    auto& restored = docks->dock (Side::right);
    EXPECT_TRUE (restored.isCollapsed());
    EXPECT_FALSE (snippets.isVisible());
    restored.getExpandButton().triggerClick();
    testsupport::pumpMessages (20);
    EXPECT_EQ (restored.getActivePaneName(), "Snippets");
    EXPECT_TRUE (snippets.isVisible());
    EXPECT_EQ (settings->getLayoutInt ("dockCollapsed.right", -1), 0);
}

TEST_F (SideDocksTest, MovingPanesBetweenDocksIsRemembered)
{
    start();
    // Index 0 is Agent, the first pane registered. onMovePane is called directly, as a panel does
    // when its move button is clicked; the docks supply the handler that moves the pane across and
    // saves its side.
    docks->dock (Side::right).setActiveIndex (0);
    docks->dock (Side::right).onMovePane ("Agent");
    EXPECT_EQ (saved ("paneSide.Agent"), "left");
    EXPECT_EQ (docks->dock (Side::left).getActivePaneName(), "Agent");
    EXPECT_EQ (docks->dock (Side::right).indexOf ("Agent"), -1);

    docks->assignPane ("Console", Side::left, true); // no such pane
    EXPECT_EQ (saved ("paneSide.Console"), "<absent>");

    start();
    EXPECT_EQ (docks->dock (Side::left).getActivePaneName(), "Agent");
    docks->layout ({ 0, 0, 1400, 600 });
    EXPECT_TRUE (docks->dock (Side::left).isVisible());

    // The last pane leaving a dock hides it and its handle.
    docks->assignPane ("Agent", Side::right, true);
    // The check follows a fresh layout, in which the documents start at x = 0 again instead of
    // after a left dock and its handle.
    const auto documents = docks->layout ({ 0, 0, 1400, 600 });
    EXPECT_FALSE (docks->dock (Side::left).isVisible());
    EXPECT_FALSE (docks->resizer (Side::left).isVisible());
    EXPECT_EQ (documents.getX(), 0);
}

TEST_F (SideDocksTest, RevealingAPaneExpandsItsDock)
{
    settings->setLayoutInt ("dockCollapsed.right", 1);
    start();
    EXPECT_TRUE (docks->isCollapsed (Side::right));
    // One call both expands the dock and makes the pane current, and each change is saved under
    // its own key.
    docks->revealPane ("Effect");
    EXPECT_FALSE (docks->isCollapsed (Side::right));
    EXPECT_EQ (docks->dock (Side::right).getActivePaneName(), "Effect");
    EXPECT_EQ (settings->getLayoutInt ("dockCollapsed.right", -1), 0);
    EXPECT_EQ (saved ("dockPane.right"), "Effect");
    EXPECT_GT (layouts, 0);
}
