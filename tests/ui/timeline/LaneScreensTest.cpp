// Renders the effect lane (three channel groups, every bar state) and the note lane (the user's
// and the assistant's notes) in both themes into screens/ beside the test program, and checks a
// few pixels against the palette. The images are for a reviewer.

#include "effects/Compressor.h"
#include "effects/Fade.h"
#include "effects/Gain.h"
#include "effects/Reverb.h"
#include "effects/UnresolvedEffect.h"
#include "tests/ui/timeline/LaneTestSupport.h"
#include "ui/timeline/AnnotationLaneView.h"
#include "ui/timeline/EffectLaneView.h"

using looktest::pixelIs;

namespace
{
// The bool parameter picks the theme, so each test here runs once per theme on a document and time
// line of its own.
class LaneScreens : public lanetest::LaneTest, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        LaneTest::SetUp();
        useTheme (GetParam());
        loadAudio (2);
        // Sample 52000 is drawn at x = 150 + 520 = 670, the column where the effect test looks for
        // the play position.
        view.setPlayheadSample (52000);
    }

    // The theme's name is part of the file name, so the second run does not overwrite the images
    // of the first.
    juce::String named (const char* screen) const { return juce::String (screen) + "-" + looktest::themeName(); }
};
} // namespace

TEST_P (LaneScreens, EffectLaneWithThreeGroups)
{
    // An empty channel list puts an effect in the first group, { 0 } in the second and { 1 } in
    // the third. In the first group the gain overlaps the fade between 10000 and 20000 and needs a
    // second row, while the reverb starts after both have ended; hence the row counts 2, 1, 1
    // below.
    lanetest::place (document, Fade (0), { 0, 20000 }, {});
    const auto gainId = lanetest::place (document, Gain(), { 10000, 45000 }, {});
    const auto reverbId = lanetest::place (document, Reverb(), { 46000, 80000 }, {});
    lanetest::place (document, Compressor(), { 5000, 30000 }, { 0 });
    lanetest::place (document, Fade (1), { 35000, 70000 }, { 0 });
    const auto orphanId = lanetest::place (document, Gain(), { 75000, 76000 }, { 0 });
    lanetest::place (document, UnresolvedEffect ({}, "Warp", "warp", "No effect named \"warp\" exists in this version."), { 20000, 60000 }, { 1 });
    lanetest::place (document, Gain(), { 62000, 65000 }, { 1 }); // too narrow for its check box
    document.setEffectEnabled (reverbId, false, false);
    // Start and end are both 75000, which leaves this gain an empty range: the bar state without
    // any samples.
    document.setEffectRegion (orphanId, 75000, 75000, true, document.find (orphanId)->region, false);
    timelinetest::flush (document);

    EffectLaneView lane (document, view);
    // The lane knows its contentHeight once it is built; using it as the height brings all rows
    // into the picture.
    lane.setSize (1000, lane.contentHeight);
    lane.setSelected (gainId);
    const auto image = looktest::snapshot (lane, named ("lanes-effects"));

    const auto& p = palette();
    EXPECT_EQ (lane.groupRows, (std::vector<int> { 2, 1, 1 }));                                       // the gain lies below the fade it overlaps
    EXPECT_TRUE (pixelIs (image, 5, 5, p.inset));                                                     // gutter
    // Sample 0 lies at x = 150, so 149 is the gutter's last column.
    EXPECT_TRUE (pixelIs (image, 149, 5, p.inset.overlaidWith (p.hairline), 1));                      // gutter edge
    // No region reaches past sample 80000 (x = 950), so x = 990 shows bare lane.
    EXPECT_TRUE (pixelIs (image, 990, 40, p.background));                                             // free lane
    EXPECT_TRUE (pixelIs (image, 670, 40, p.background.overlaidWith (p.accent.withAlpha (0.4f)), 2)); // play position
    const auto gain = lane.itemBounds (gainId);
    // The gain is the selected item, yet its fill is still the effect's hue at 15 % over the
    // background.
    EXPECT_TRUE (pixelIs (image, gain.getRight() - 12, gain.getCentreY(), p.background.overlaidWith (p.laneHue ("Gain").withAlpha (0.15f)), 2));
    EXPECT_TRUE (pixelIs (image, gain.getX() + 40, gain.getY(), p.text, 12)); // selection outline
}

TEST_P (LaneScreens, NoteLaneWithUserAndAssistantNotes)
{
    document.addAnnotation (8000, 30000, "Intro starts here\nwith a second line", "user");
    const auto agentId = document.addAnnotation (20000, 52000, "Breath noise around 0:00.6", "agent");
    // Twenty samples are a fifth of a pixel, so this bar is drawn at the minimum width of 64 px,
    // from x = 710 to 774. The next note starts at x = 750 and therefore has to take the second
    // row.
    document.addAnnotation (56000, 56020, "", "user");
    document.addAnnotation (60000, 82000, "Clipping in the chorus", "agent");
    timelinetest::flush (document);

    AnnotationLaneView lane (document, view);
    lane.setSize (1000, lane.contentHeight);
    const auto image = looktest::snapshot (lane, named ("lanes-notes"));

    const auto& p = palette();
    // Two rows of 28 px.
    EXPECT_EQ (lane.contentHeight, 56);
    EXPECT_TRUE (pixelIs (image, 5, 5, p.inset));
    const auto agent = lane.itemBounds (agentId);
    const auto violet = juce::Colour (AnnotationLaneView::agentColour);
    EXPECT_TRUE (pixelIs (image, agent.getRight() - 8, agent.getY() + 3, p.background.overlaidWith (violet.withAlpha (0.16f)), 2));
    // The badge is painted over the bar, so the expected colour is blended twice: the 16 % fill
    // first, then violet at 85 %.
    EXPECT_TRUE (pixelIs (image, agent.getX() + 7, agent.getCentreY(), p.background.overlaidWith (violet.withAlpha (0.16f)).overlaidWith (violet.withAlpha (0.85f)), 3)); // badge
}

INSTANTIATE_TEST_SUITE_P (Themes, LaneScreens, ::testing::Bool(), timelinetest::themeLabel);
