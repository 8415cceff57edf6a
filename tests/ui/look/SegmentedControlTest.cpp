/*
 * Drives the control with made-up mouse events and checks which segment is chosen, hovered or
 * reported. A press is turned into a segment index by its x position, and onChange fires when that
 * index differs from the chosen one. A new control starts with segment 0 chosen and none hovered.
 */
#include "ui/look/SegmentedControl.h"
#include "tests/ui/look/LookTestSupport.h"

namespace
{
class SegmentedControlTest : public looktest::ThemedTest
{
protected:
    // Collects the reports of every control passed to track() in one test, in order.
    std::vector<int> reported;

    void track (SegmentedControl& control)
    {
        // The callback writes into the fixture, so a tracked control must not report after the
        // fixture is gone.
        control.onChange = [this] (int index)
        {
            reported.push_back (index);
        };
    }
};
} // namespace

TEST_F (SegmentedControlTest, ClicksReportOnlyANewSegment)
{
    SegmentedControl control ({ "WAV", "Spec" });
    control.setSize (90, 22);
    track (control);

    // Each segment is 90 / 2 = 45 px wide, so the presses hit 0, 1, 1, 1 and 0. The press at 90
    // would be index 2 and is held at 1.
    control.mouseDown (looktest::mouseAt (control, { 10.0f, 10.0f })); // already chosen
    control.mouseDown (looktest::mouseAt (control, { 60.0f, 10.0f }));
    control.mouseDown (looktest::mouseAt (control, { 80.0f, 10.0f })); // same segment again
    control.mouseDown (looktest::mouseAt (control, { 90.0f, 10.0f })); // the very right edge
    control.mouseDown (looktest::mouseAt (control, { 44.0f, 10.0f }));

    EXPECT_EQ (reported, (std::vector<int> { 1, 0 }));
    EXPECT_EQ (control.getSelected(), 0);
}

TEST_F (SegmentedControlTest, SegmentUnderTheMouseIsClampedToTheSegments)
{
    SegmentedControl control ({ "Box", "Lasso", "Brush" });
    control.setSize (90, 22);
    struct Case
    {
        float x;
        int segment;
    };
    // Segments are 30 px wide: 29.9 is still 0, 30 starts 1, and 90 / 30 = 3 is held at 2.
    for (const auto& c : { Case { -5.0f, 0 }, Case { 0.0f, 0 }, Case { 29.9f, 0 }, Case { 30.0f, 1 }, Case { 60.0f, 2 },
                           Case { 90.0f, 2 }, Case { 400.0f, 2 } })
        EXPECT_EQ (control.segmentAt (c.x), c.segment) << c.x;
}

TEST_F (SegmentedControlTest, SetSelectedClampsAndReportsChangesOnly)
{
    SegmentedControl control ({ "A", "B", "C" });
    track (control);
    // 7 is cut to 2 before it is compared and reported, so the following setSelected (2) is no
    // change.
    control.setSelected (7);
    control.setSelected (2);
    control.setSelected (0);
    control.setSelected (0);
    EXPECT_EQ (reported, (std::vector<int> { 2, 0 }));

    SegmentedControl single ({ "Only" });
    single.setSize (40, 20);
    track (single);
    single.mouseDown (looktest::mouseAt (single, { 39.0f, 5.0f }));
    // The count is still 2 because both controls report into the same vector.
    EXPECT_EQ (reported.size(), 2u); // the one segment is already chosen
}

TEST_F (SegmentedControlTest, HoverFollowsTheSegmentUnderTheMouse)
{
    SegmentedControl control ({ "WAV", "Spec" });
    control.setSize (100, 22);
    EXPECT_EQ (control.getHovered(), -1);
    control.mouseMove (looktest::mouseAt (control, { 10.0f, 5.0f }));
    EXPECT_EQ (control.getHovered(), 0);
    control.mouseMove (looktest::mouseAt (control, { 60.0f, 5.0f }));
    EXPECT_EQ (control.getHovered(), 1);
    // Leaving resets the hover to -1; x = 120 is not clamped to the last segment.
    control.mouseExit (looktest::mouseAt (control, { 120.0f, 5.0f }));
    EXPECT_EQ (control.getHovered(), -1);
}
