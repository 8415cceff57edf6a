// The document tabs: the "+" button's place, the tab widths, the close cross (posted, never
// inline), the unsaved-changes dot and removal that lets every user of a page's document let go
// before the page is deleted.

#include "app/DocumentTabs.h"
#include "app/EditorTab.h"
#include "document/AudioEngine.h"
#include "tests/support/MessagePump.h"
#include "tests/ui/timeline/TimelineTestSupport.h"
#include "ui/panes/EffectInspector.h"

using looktest::pixelIs;

namespace
{
class DocumentTabsTest : public looktest::ThemedTest
{
protected:
    void SetUp() override
    {
        looktest::ThemedTest::SetUp();
        tabs.setSize (900, 300);
    }

    // A tab like the main component makes one: an owned EditorTab with the next stable id.
    EditorTab& addTab (const juce::String& name, juce::int64 samples = 4800)
    {
        auto* page = new EditorTab();
        page->tabId = tabs.nextTabId++;
        if (samples > 0)
        {
            timelinetest::load (page->document, timelinetest::sine (2, samples));
            page->document.markClean();
        }
        tabs.addTab (name, palette().background, page, true, -1);
        return *page;
    }

    EditorTab* page (int index) { return dynamic_cast<EditorTab*> (tabs.getTabContentComponent (index)); }
    juce::TabBarButton& button (int index) { return *tabs.getTabbedButtonBar().getTabButton (index); }
    juce::Button& cross (int index) { return *dynamic_cast<juce::Button*> (button (index).getExtraComponent()); }

    DocumentTabs tabs;
};

class DocumentTabsThemes : public DocumentTabsTest, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        DocumentTabsTest::SetUp();
        useTheme (GetParam());
    }
};
} // namespace

TEST_F (DocumentTabsTest, WithoutTabsThePlusButtonStartsTheBarOverTheCanvas)
{
    EXPECT_EQ (tabs.getNewTabButton().getBounds(), juce::Rectangle<int> (6, 8, 26, 26));
    EXPECT_EQ (tabs.getTabbedButtonBar().getHeight(), DocumentTabs::tabBarDepth);

    for (bool dark : { true, false })
    {
        useTheme (dark);
        SCOPED_TRACE (looktest::themeName());
        const auto image = looktest::snapshot (tabs, "tabs-empty-" + looktest::themeName());
        EXPECT_TRUE (pixelIs (image, 450, 200, palette().canvas));
        EXPECT_TRUE (pixelIs (image, 450, 20, palette().chrome));
        EXPECT_TRUE (pixelIs (image, 450, DocumentTabs::tabBarDepth - 1, palette().chrome.overlaidWith (palette().hairline), 1));
    }

    int clicks = 0;
    tabs.onNewTab = [&]
    {
        ++clicks;
    };
    tabs.getNewTabButton().onClick();
    EXPECT_EQ (clicks, 1);
}

TEST_F (DocumentTabsTest, TabWidthsFollowTheNameWithinLimitsAndThePlusFollowsTheLastTab)
{
    addTab ("a.wav");
    addTab (juce::String::repeatedString ("long name ", 12) + ".wav");

    EXPECT_EQ (button (0).getWidth(), TabsLookAndFeel::minTabWidth);
    EXPECT_EQ (button (1).getWidth(), TabsLookAndFeel::maxTabWidth);
    EXPECT_EQ (tabs.getNewTabButton().getX(), button (1).getRight() + 4);
    EXPECT_EQ (tabs.getNewTabButton().getY(), 8);

    // The cross sits 4 px from the tab's right end, vertically centred.
    const auto crossBounds = cross (0).getBounds();
    EXPECT_EQ (crossBounds.getWidth(), 18);
    EXPECT_EQ (button (0).getWidth() - crossBounds.getRight(), 4);
    EXPECT_NEAR (crossBounds.getCentreY(), button (0).getHeight() / 2, 1);

    tabs.removeTabSafely (1);
    EXPECT_EQ (tabs.getNewTabButton().getX(), button (0).getRight() + 4);
    tabs.removeTabSafely (0);
    EXPECT_EQ (tabs.getNewTabButton().getX(), 6);
}

TEST_P (DocumentTabsThemes, TheDotShowsUnsavedChangesAndTheFrontTab)
{
    auto& first = addTab ("interview-take-3.wav");
    addTab ("Untitled");
    tabs.setCurrentTabIndex (0);

    auto dotCentre = [&] (int index)
    {
        const auto b = button (index).getBoundsInParent() + tabs.getTabbedButtonBar().getPosition();
        return juce::Point<int> (b.getX() + 15, b.getY() + b.getHeight() / 2);
    };

    auto image = looktest::snapshot (tabs, "tabs-clean-" + looktest::themeName());
    EXPECT_TRUE (pixelIs (image, dotCentre (0).x, dotCentre (0).y, palette().accent, 8));
    EXPECT_TRUE (pixelIs (image, dotCentre (1).x, dotCentre (1).y, palette().textDim, 8));

    first.document.dirty = true;
    EXPECT_TRUE (tabs.getTabsLook().isTabDirty (0));
    EXPECT_FALSE (tabs.getTabsLook().isTabDirty (1));
    EXPECT_FALSE (tabs.getTabsLook().isTabDirty (5));

    image = looktest::snapshot (tabs, "tabs-dirty-" + looktest::themeName());
    EXPECT_TRUE (pixelIs (image, dotCentre (0).x, dotCentre (0).y, palette().text, 8));

    first.document.markClean();
    tabs.setCurrentTabIndex (1);
    image = looktest::snapshot (tabs, "tabs-saved-" + looktest::themeName());
    EXPECT_TRUE (pixelIs (image, dotCentre (0).x, dotCentre (0).y, palette().textDim, 8));
    EXPECT_TRUE (pixelIs (image, dotCentre (1).x, dotCentre (1).y, palette().accent, 8));
}

TEST_F (DocumentTabsTest, TheCrossIsPostedAndReportsItsTabsIndex)
{
    addTab ("one.wav");
    addTab ("two.wav");
    addTab ("three.wav");
    tabs.setCurrentTabIndex (2);

    std::vector<int> closes;
    tabs.onCloseTab = [&] (int index)
    {
        closes.push_back (index);
    };

    cross (1).onClick();
    EXPECT_TRUE (closes.empty()) << "a tab never goes inside its cross's own click";
    looktest::runUntil ([&]
                        { return ! closes.empty(); });
    EXPECT_EQ (closes, std::vector<int> { 1 });

    // A close posted for a tab removed meanwhile does nothing.
    cross (0).onClick();
    tabs.removeTabSafely (0);
    testsupport::pumpMessages (50);
    EXPECT_EQ (closes, std::vector<int> { 1 });
    EXPECT_EQ (tabs.getNumTabs(), 2);
}

TEST_F (DocumentTabsTest, WithoutACloseHandlerTheCrossRemovesItsTab)
{
    addTab ("one.wav");
    addTab ("two.wav");
    const int secondId = page (1)->tabId;
    cross (0).onClick();
    looktest::runUntil ([&]
                        { return tabs.getNumTabs() == 1; });
    ASSERT_EQ (tabs.getNumTabs(), 1);
    EXPECT_EQ (page (0)->tabId, secondId);
}

// The main component's part of a removal, in miniature: the engine plays the current tab's
// document and the inspector listens to it; both follow the current tab. The only tab goes either
// as a loaded document closed while playing, or as a failed open into an empty window (a first
// tab becomes current as it is added, so the engine already points at its empty document).
class OnlyTabRemoval : public DocumentTabsTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P (OnlyTabRemoval, LetsEveryUserGoBeforeTheDocument)
{
    const bool failedOpen = GetParam();
    AudioEngine engine;
    EffectInspector inspector;
    std::vector<std::string> events;
    juce::Component::SafePointer<EditorTab> watched;

    tabs.onCurrentTabChanged = [&]
    {
        auto* current = page (tabs.getCurrentTabIndex());
        events.push_back (current != nullptr ? "current tab" : watched == nullptr ? "no current tab, page deleted"
                                                                                  : "no current tab, page alive");
        engine.setDocument (current != nullptr ? &current->document : nullptr);
        if (current != nullptr)
            inspector.setTarget (&current->document, 1);
        else
            inspector.clear();
    };
    tabs.onAboutToRemoveTab = [&] (int index)
    {
        events.push_back (watched != nullptr && page (index) == watched.getComponent() ? "detach, page alive" : "detach, page gone");
        engine.stop();
        engine.setDocument (nullptr);
        inspector.clear();
    };

    watched = &addTab ("only.wav", failedOpen ? 0 : 48000);
    if (! failedOpen)
        engine.play();
    tabs.removeTabSafely (0);

    EXPECT_EQ (events, (std::vector<std::string> { "current tab", "detach, page alive", "no current tab, page deleted" }));
    EXPECT_EQ (tabs.getNumTabs(), 0);
    EXPECT_EQ (inspector.getDocument(), nullptr);
    EXPECT_EQ (tabs.getNewTabButton().getX(), 6);
    // Nothing left points at the deleted document: the engine takes a new one and the
    // inspector goes without touching the old (ASan checks both).
    EditorTab next;
    engine.setDocument (&next.document);
    engine.setDocument (nullptr);
}

INSTANTIATE_TEST_SUITE_P (Tabs, OnlyTabRemoval, ::testing::Values (false, true),
                          [] (const ::testing::TestParamInfo<bool>& test)
                          { return test.param ? "FailedOpenIntoAnEmptyWindow" : "PlayingTabClosed"; });

TEST_F (DocumentTabsTest, RemovingOutOfRangeDoesNothingAndIdsAreNeverReused)
{
    bool asked = false;
    tabs.onAboutToRemoveTab = [&] (int)
    {
        asked = true;
    };
    tabs.removeTabSafely (0);
    tabs.removeTabSafely (-1);
    EXPECT_FALSE (asked);

    addTab ("one.wav");
    tabs.removeTabSafely (0);
    const int id = addTab ("two.wav").tabId;
    EXPECT_EQ (id, 2);
    EXPECT_EQ (tabs.nextTabId, 3);
}

INSTANTIATE_TEST_SUITE_P (Themes, DocumentTabsThemes, ::testing::Bool(), timelinetest::themeLabel);
