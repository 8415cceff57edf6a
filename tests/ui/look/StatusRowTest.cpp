/*
 * Checks the geometry and phase of the moving progress bar and the state the status bar gives
 * back. The bar's width decides the track, the track decides the length of the segment, and the
 * phase from 0 to 1 decides where the segment lies, clipped to the track. The tests set the phase
 * or call advance() themselves, so no timer or painting is needed.
 */
#include "tests/ui/look/LookTestSupport.h"
#include "ui/look/RenderProgressBar.h"
#include "ui/look/StatusBar.h"

namespace
{
class RenderProgressBarTest : public looktest::ThemedTest
{
protected:
    RenderProgressBar bar;
};
} // namespace

TEST_F (RenderProgressBarTest, TrackNeedsRoomBesideTheWord)
{
    struct Case
    {
        int width;
        float track;
    };
    // The first 66 px belong to the word and the track gets the rest, up to 96: 67 - 66 = 1, 120 -
    // 66 = 54, and 400 is capped at 96.
    for (const auto& c : { Case { 40, 0.0f }, Case { 66, 0.0f }, Case { 67, 1.0f }, Case { 120, 54.0f }, Case { 162, 96.0f },
                           Case { 400, 96.0f } })
    {
        bar.setSize (c.width, 30);
        EXPECT_EQ (bar.trackArea().getWidth(), c.track) << c.width;
        if (c.track > 0.0f)
        {
            // The 12 px track is centred in the height of 30: (30 - 12) / 2 = 9.
            EXPECT_EQ (bar.trackArea(), juce::Rectangle<float> (66.0f, 9.0f, c.track, 12.0f));
        }
    }
}

TEST_F (RenderProgressBarTest, SegmentEntersCrossesAndLeavesOncePerCycle)
{
    bar.setSize (RenderProgressBar::preferredWidth, 30);
    bar.setPhase (0.0f);
    EXPECT_TRUE (bar.segmentArea().isEmpty());

    bar.setPhase (0.5f);
    const auto middle = bar.segmentArea();
    EXPECT_FLOAT_EQ (middle.getCentreX(), bar.trackArea().getCentreX());
    // 40 % of 96 is 38.4 px, so at phase 0.5 the segment runs from 94.8 to 133.2 around the centre
    // at 114.
    EXPECT_FLOAT_EQ (middle.getWidth(), 96.0f * 0.4f);

    bar.setPhase (0.05f);
    EXPECT_FLOAT_EQ (bar.segmentArea().getX(), 66.0f); // entering at the left, clipped to the track
    bar.setPhase (0.99f);
    EXPECT_FLOAT_EQ (bar.segmentArea().getRight(), 66.0f + 96.0f);

    // A short track keeps a 16 px segment.
    bar.setSize (100, 30);
    bar.setPhase (0.5f);
    // The track is 100 - 66 = 34 px and 40 % of it would be 13.6, below the minimum of 16.
    EXPECT_FLOAT_EQ (bar.segmentArea().getWidth(), 16.0f);
}

TEST_F (RenderProgressBarTest, TwentyTicksMakeOneCycle)
{
    bar.setSize (RenderProgressBar::preferredWidth, 30);
    bar.setPhase (0.0f);
    for (int i = 0; i < 10; ++i)
        bar.advance();
    EXPECT_NEAR (bar.getPhase(), 0.5f, 1.0e-4f);
    for (int i = 0; i < 10; ++i)
        bar.advance();
    // Twenty float steps of 0.05 may end just under 1 or just over 0, so the test checks the
    // hidden segment, which is the same at both ends, instead of the phase.
    EXPECT_LT (bar.segmentArea().getWidth(), 0.01f); // back where it started, the segment out of sight
    for (int i = 0; i < 100; ++i)
    {
        bar.advance();
        ASSERT_GE (bar.getPhase(), 0.0f);
        ASSERT_LE (bar.getPhase(), 1.0f);
    }
}

TEST (StatusBar, KeepsWhatItsOwnerSets)
{
    StatusBar status;
    EXPECT_FALSE (status.hasSelectionShown());
    status.setInfoText ("No file loaded");
    status.setSelection (true, "1.000 - 2.000 s", "1.000 s");
    EXPECT_EQ (status.getInfoText(), "No file loaded");
    EXPECT_TRUE (status.hasSelectionShown());
    // The flag alone decides whether a selection counts as shown.
    status.setSelection (false, {}, {});
    EXPECT_FALSE (status.hasSelectionShown());
}
