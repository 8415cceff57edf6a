// The editor tab: its layout, the view switch, the scroll bar kept in step with the time line's
// view in both directions, and the tab's file.

#include "app/EditorTab.h"
#include "effects/Compressor.h"
#include "effects/Fade.h"
#include "effects/Normalize.h"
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

TEST_F (EditorTabTest, LayoutStacksNotesTimeLineEffectsAndScrollBar)
{
    struct Case
    {
        int width, height, gutter, channels;
        juce::Rectangle<int> notes, timeline, effects, scroll, viewSwitch;
    };
    // Never-dragged drawers ask for their lanes: the notes lane's one row plus header and grip
    // (70), the effect lane's "All" and one row per channel plus header (64 mono, 120 stereo,
    // 232 for six channels). The switch is the gutter less 12 for mono and stereo, less 38 for
    // surround, kept to 50..110.
    const Case cases[] = {
        { 800, 400, 150, 2, { 0, 0, 800, 70 }, { 0, 70, 800, 198 }, { 0, 268, 800, 120 }, { 150, 388, 650, 12 }, { 6, 73, 110, 20 } },
        { 800, 400, 100, 1, { 0, 0, 800, 70 }, { 0, 70, 800, 254 }, { 0, 324, 800, 64 }, { 100, 388, 700, 12 }, { 6, 73, 88, 20 } },
        { 800, 400, 100, 6, { 0, 0, 800, 70 }, { 0, 70, 800, 86 }, { 0, 156, 800, 232 }, { 100, 388, 700, 12 }, { 6, 73, 62, 20 } },
        // Too little room for both: minimums first, half the spare to the notes (which need
        // only 70), the rest to the effects.
        { 800, 300, 60, 6, { 0, 0, 800, 70 }, { 0, 70, 800, 70 }, { 0, 140, 800, 148 }, { 60, 288, 740, 12 }, { 6, 73, 50, 20 } },
        // Shorter than the time line's 82 px: the drawers get nothing.
        { 100, 8, 150, 2, { 0, 0, 100, 0 }, { 0, 0, 100, 0 }, { 0, 0, 100, 0 }, { 150, 0, 0, 8 }, { 6, 3, 110, 20 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + "x" + juce::String (c.height) + ", gutter " + juce::String (c.gutter) + ", " + juce::String (c.channels) + " channels");
        EditorTab page;
        timelinetest::load (page.document, timelinetest::sine (c.channels, 4800));
        page.timeline.gutterWidth = c.gutter;
        page.setSize (c.width, c.height);
        EXPECT_EQ (page.notesDrawer.getBounds(), c.notes);
        EXPECT_EQ (page.timeline.getBounds(), c.timeline);
        EXPECT_EQ (page.effectsDrawer.getBounds(), c.effects);
        EXPECT_EQ (page.hScroll.getBounds(), c.scroll);
        EXPECT_EQ (page.viewSwitch.getBounds(), c.viewSwitch);
        EXPECT_EQ (page.surroundButton.isVisible(), c.channels > 2);
        EXPECT_EQ (page.surroundButton.getBounds(), c.viewSwitch.withX (c.viewSwitch.getRight() + 4).withWidth (20));
    }
}

TEST (EditorTabBudget, SplitBudgetSharesTheRoomBesideTheTimeLine)
{
    struct Case
    {
        int budget;
        EditorTab::DrawerHeights top, bottom;
        int topHeight, bottomHeight;
    };
    const Case cases[] = {
        { 300, { 70, 97 }, { 120, 91 }, 70, 120 },   // both desired heights fit
        { 190, { 70, 97 }, { 120, 91 }, 70, 120 },   // exactly
        { 150, { 200, 97 }, { 200, 91 }, 97, 53 },   // not even the minimums: the top first
        { 50, { 200, 97 }, { 200, 91 }, 50, 0 },     // ... up to the whole budget
        { 0, { 200, 97 }, { 200, 91 }, 0, 0 },       // a tab shorter than the time line's reserve
        { 300, { 400, 97 }, { 400, 91 }, 153, 147 }, // the spare: half to the top, the rest below
        { 300, { 120, 97 }, { 400, 91 }, 120, 180 }, // the top wants less than its half
        { 300, { 400, 97 }, { 100, 91 }, 200, 100 }, // the bottom wants less: the top takes the rest
        { 200, { 70, 97 }, { 400, 91 }, 70, 130 },   // desired below minimum shrinks to desired
        { 100, { 0, 0 }, { 400, 91 }, 0, 100 },      // the notes drawer hidden
        { 72, { 36, 36 }, { 36, 36 }, 36, 36 },      // both collapsed
        { 301, { 400, 97 }, { 400, 91 }, 153, 148 }, // an odd spare: the bottom gets the extra pixel
    };
    for (const auto& c : cases)
    {
        const auto split = EditorTab::splitBudget (c.budget, c.top, c.bottom);
        EXPECT_EQ (split.top, c.topHeight) << "budget " << c.budget << ", top " << c.top.desired << "/" << c.top.minimum << ", bottom " << c.bottom.desired << "/" << c.bottom.minimum;
        EXPECT_EQ (split.bottom, c.bottomHeight) << "budget " << c.budget << ", top " << c.top.desired << "/" << c.top.minimum << ", bottom " << c.bottom.desired << "/" << c.bottom.minimum;
    }
}

TEST_F (EditorTabTest, CollapsedDrawersLeaveTwoHeadersAroundTheTimeLine)
{
    timelinetest::load (tab.document, timelinetest::sine (2, 4800));
    tab.setSize (800, 154);
    tab.notesDrawer.setExpanded (false);
    tab.effectsDrawer.setExpanded (false);
    EXPECT_EQ (tab.notesDrawer.getBounds(), juce::Rectangle<int> (0, 0, 800, 36));
    EXPECT_EQ (tab.timeline.getBounds(), juce::Rectangle<int> (0, 36, 800, 70));
    EXPECT_EQ (tab.effectsDrawer.getBounds(), juce::Rectangle<int> (0, 106, 800, 36));
    EXPECT_EQ (tab.hScroll.getBounds().getY(), 142);
}

TEST_F (EditorTabTest, TheEffectLanesPickReachesTheTab)
{
    timelinetest::load (tab.document, timelinetest::sine (2, 48000));
    tab.setSize (900, 500);
    std::vector<int> picked;
    tab.onEffectSelected = [&picked] (int id)
    {
        picked.push_back (id);
    };
    tab.effectsDrawer.lane.selectAt (7);
    tab.effectsDrawer.lane.setSelected (8); // a selection from outside reports nothing
    EXPECT_EQ (picked, std::vector<int> { 7 });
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

// A document with the user's and the assistant's notes above the time line, "WAV|Spec" over its
// gutter and three effects on the "All", "L" and "R" lanes below it.
TEST_P (EditorTabScreens, NotesTimeLineAndEffects)
{
    useTheme (GetParam());
    auto& doc = tab.document;
    timelinetest::load (doc, timelinetest::sine (2, 6 * 48000, 0.7f, 3.0));
    tab.setFile (juce::File ("/tmp/take.wav"));
    doc.addAnnotation (24000, 96000, "Breath before the phrase", "user");
    doc.addAnnotation (72000, 168000, "Clipped peak here, try a limiter", "agent");
    doc.addAnnotation (200000, 204000, "", "user");
    Fade fadeIn (0);
    Compressor compressor;
    Normalize normalize;
    doc.applyEffect (fadeIn, { 0, 60000 }, {});
    doc.applyEffect (compressor, { 48000, 200000 }, { 0 });
    doc.applyEffect (normalize, { 100000, 270000 }, { 1 });
    timelinetest::flush (doc);
    tab.setSize (1100, 600);
    tab.timeline.zoomToFit();
    tab.notesDrawer.lane.setSelected (doc.annotations[1].id);
    testsupport::pumpMessages (5);

    const auto image = looktest::snapshot (tab, "editor-tab-drawers-" + looktest::themeName());
    EXPECT_EQ (tab.effectsDrawer.lane.groupCount, 3);
    EXPECT_EQ (tab.notesDrawer.lane.items.size(), 3u);
    // The notes drawer's "U" filter is on (accent) and the "AI" filter in the assistant's violet.
    const int a = tab.notesDrawer.controlsX();
    EXPECT_TRUE (pixelIs (image, a + 2, 18, palette().accent, 40));
    EXPECT_TRUE (pixelIs (image, a + 23, 18, juce::Colour (0xff9b6bff), 40));
    // The time line's gutter carries the view switch; the effects drawer sits above the bar.
    EXPECT_EQ (tab.viewSwitch.getY(), tab.timeline.getY() + 3);
    EXPECT_EQ (tab.effectsDrawer.getBottom(), tab.hScroll.getY());
    const auto thumb = tab.hScroll.getBounds();
    EXPECT_TRUE (pixelIs (image, thumb.getCentreX(), thumb.getCentreY(), palette().accent, 60));
}

INSTANTIATE_TEST_SUITE_P (Themes, EditorTabScreens, ::testing::Bool(), timelinetest::themeLabel);
