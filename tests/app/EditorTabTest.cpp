// The editor tab: its layout, the view switch, the scroll bar kept in step with the time line's
// view in both directions, and the tab's file.

#include "app/EditorTab.h"
#include "tests/support/MessagePump.h"
#include "tests/ui/timeline/TimelineTestSupport.h"

using looktest::pixelIs;

namespace
{
class EditorTabTest : public looktest::ThemedTest
{
protected:
    EditorTab tab;
};
} // namespace

TEST_F (EditorTabTest, LayoutGivesTheTimeLineAllButTheScrollBar)
{
    struct Case
    {
        int width, height, gutter, channels;
        juce::Rectangle<int> timeline, scroll, viewSwitch;
    };
    // The switch is the gutter less 12 for mono and stereo, less 38 for surround, kept to 50..110.
    const Case cases[] = {
        { 800, 400, 150, 2, { 0, 0, 800, 388 }, { 150, 388, 650, 12 }, { 6, 3, 110, 20 } },
        { 800, 400, 100, 1, { 0, 0, 800, 388 }, { 100, 388, 700, 12 }, { 6, 3, 88, 20 } },
        { 800, 400, 100, 6, { 0, 0, 800, 388 }, { 100, 388, 700, 12 }, { 6, 3, 62, 20 } },
        { 800, 400, 60, 6, { 0, 0, 800, 388 }, { 60, 388, 740, 12 }, { 6, 3, 50, 20 } },
        { 100, 8, 150, 2, { 0, 0, 100, 0 }, { 150, 0, 0, 8 }, { 6, 3, 110, 20 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + "x" + juce::String (c.height) + ", gutter " + juce::String (c.gutter) + ", " + juce::String (c.channels) + " channels");
        EditorTab page;
        timelinetest::load (page.document, timelinetest::sine (c.channels, 4800));
        page.timeline.gutterWidth = c.gutter;
        page.setSize (c.width, c.height);
        EXPECT_EQ (page.timeline.getBounds(), c.timeline);
        EXPECT_EQ (page.hScroll.getBounds(), c.scroll);
        EXPECT_EQ (page.viewSwitch.getBounds(), c.viewSwitch);
        EXPECT_EQ (page.surroundButton.isVisible(), c.channels > 2);
        EXPECT_EQ (page.surroundButton.getBounds(), c.viewSwitch.withX (c.viewSwitch.getRight() + 4).withWidth (20));
    }
}

TEST_F (EditorTabTest, AChannelConversionShowsTheSurroundButton)
{
    timelinetest::load (tab.document, timelinetest::sine (2, 4800));
    tab.setSize (800, 300);
    EXPECT_FALSE (tab.surroundButton.isVisible());
    timelinetest::load (tab.document, timelinetest::sine (6, 4800));
    EXPECT_TRUE (tab.surroundButton.isVisible());
    timelinetest::load (tab.document, timelinetest::sine (1, 4800));
    EXPECT_FALSE (tab.surroundButton.isVisible());
}

TEST_F (EditorTabTest, TheScrollBarShowsOnlyForADocumentWithSamples)
{
    tab.setSize (800, 300);
    EXPECT_FALSE (tab.hScroll.isVisible());

    timelinetest::load (tab.document, timelinetest::sine (2, 48000));
    EXPECT_TRUE (tab.hScroll.isVisible());
    EXPECT_EQ (tab.hScroll.getMaximumRangeLimit(), 48000.0);
}

TEST_F (EditorTabTest, ScrollBarAndViewStayInStep)
{
    timelinetest::load (tab.document, timelinetest::sine (2, 5 * 48000));
    tab.setSize (1000, 300);
    tab.timeline.zoomToFit();
    const double visibleAtFit = tab.timeline.samplesPerPixel * (double) tab.timeline.contentWidth();
    EXPECT_NEAR (tab.hScroll.getCurrentRangeSize(), visibleAtFit, 1.0);

    // Zooming in (which reports a view change) narrows the thumb and keeps its start at the view's.
    for (int i = 0; i < 4; ++i)
        tab.timeline.zoomIn();
    const double visible = tab.timeline.samplesPerPixel * (double) tab.timeline.contentWidth();
    EXPECT_NEAR (tab.hScroll.getCurrentRangeSize(), visible, 1.0);
    EXPECT_NEAR (tab.hScroll.getCurrentRangeStart(), tab.timeline.viewStart, 1.0);
    EXPECT_EQ (tab.hScroll.getMaximumRangeLimit(), 5.0 * 48000);

    // Dragging the bar moves the view without reporting a view change of the time line.
    int viewChanges = 0;
    auto previous = tab.timeline.onViewChanged;
    tab.timeline.onViewChanged = [&]
    {
        ++viewChanges;
        previous();
    };
    tab.hScroll.setCurrentRangeStart (100000.0, juce::sendNotificationSync);
    EXPECT_NEAR (tab.timeline.viewStart, 100000.0, 1.0);
    EXPECT_EQ (viewChanges, 0);

    // Past the end the view is clamped to the document, as the bar is.
    tab.hScroll.setCurrentRangeStart (1.0e9, juce::sendNotificationSync);
    EXPECT_NEAR (tab.timeline.viewStart, 5.0 * 48000 - visible, 1.0);
    EXPECT_NEAR (tab.hScroll.getCurrentRangeStart(), tab.timeline.viewStart, 1.0);

    // Setting the bar from the view does not echo back into the view.
    tab.timeline.viewStart = 0.0;
    tab.updateScrollBar();
    testsupport::pumpMessages (20);
    EXPECT_EQ (tab.timeline.viewStart, 0.0);
}

TEST_F (EditorTabTest, TheViewSwitchChoosesTheTimeLinesContent)
{
    EXPECT_EQ (tab.viewSwitch.getSelected(), 0);
    EXPECT_EQ (tab.timeline.content, &tab.waveform);
    tab.viewSwitch.setSelected (1);
    EXPECT_EQ (tab.timeline.content, &tab.spectrogram);
    tab.viewSwitch.setSelected (0);
    EXPECT_EQ (tab.timeline.content, &tab.waveform);
}

TEST_F (EditorTabTest, SetFileNamesTheDocument)
{
    tab.setFile (juce::File ("/music/take 2.flac"));
    EXPECT_EQ (tab.getFile(), juce::File ("/music/take 2.flac"));
    EXPECT_EQ (tab.document.displayName, "take 2.flac");
    tab.setFile ({});
    EXPECT_EQ (tab.document.displayName, "");
}

TEST_F (EditorTabTest, ThemeChangeRecoloursTheThumb)
{
    useTheme (false);
    EXPECT_EQ (tab.hScroll.findColour (juce::ScrollBar::thumbColourId), palette().accent);
}

class EditorTabScreens : public EditorTabTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P (EditorTabScreens, FiveSecondSine)
{
    useTheme (GetParam());
    timelinetest::load (tab.document, timelinetest::sine (2, 5 * 48000, 0.8f, 2.0));
    tab.setFile (juce::File ("/tmp/sine.wav"));
    tab.setSize (1000, 420);
    tab.timeline.zoomToFit();
    tab.timeline.zoomIn();
    const auto image = looktest::snapshot (tab, "editor-tab-sine-" + looktest::themeName());
    const auto thumb = tab.hScroll.getBounds();
    EXPECT_TRUE (pixelIs (image, thumb.getCentreX(), thumb.getCentreY(), palette().accent, 60));
}

INSTANTIATE_TEST_SUITE_P (Themes, EditorTabScreens, ::testing::Bool(), timelinetest::themeLabel);
