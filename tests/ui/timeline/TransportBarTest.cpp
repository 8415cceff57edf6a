/*
 * Drives a TransportBar with no document or audio behind it and checks its layout, callbacks,
 * shown values and painted pixels. The fixture gives each test a fresh bar 1200 wide; tests push
 * state in through setters such as setMeter and setRecording, then read it back from the bar, its
 * child controls or a snapshot image. Clicks and device choices arrive through the message loop,
 * so those tests run looktest::runUntil before they look at what was called. A second,
 * parameterised fixture repeats the painting checks in both themes.
 */
#include "ui/timeline/TransportBar.h"
#include "tests/ui/timeline/TimelineTestSupport.h"
#include "ui/look/ComboLookAndFeel.h"

#include <limits>

using looktest::pixelIs;

namespace
{
class TransportBarTest : public looktest::ThemedTest
{
protected:
    void SetUp() override
    {
        // The bar is a member, so it is built before SetUp runs. Its width is fixed here because
        // the bounds and pixel checks below count from a bar 1200 wide.
        looktest::ThemedTest::SetUp();
        bar.setSize (1200, TransportBar::barHeight);
    }

    TransportBar bar;
};

class TransportBarScreens : public TransportBarTest, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        TransportBarTest::SetUp();
        // The theme is set once the bar exists and has its size, so the bar has to paint with a
        // theme chosen after it was built.
        useTheme (GetParam());
    }
};
} // namespace

TEST_F (TransportBarTest, NarrowingHidesTheDeviceBoxThenZoomThenMeter)
{
    struct Case
    {
        int width;
        bool device, zoom, meter;
    };
    // One bar goes through these widths in order, so each row also tests the step from the row
    // before. The pairs 798/797, 610/609 and 522/521 stand one pixel apart on either side of a
    // threshold.
    const Case cases[] = {
        { 1200, true, true, true },
        { 798, true, true, true },
        { 797, false, true, true },
        { 610, false, true, true },
        { 609, false, false, true },
        { 522, false, false, true },
        { 521, false, true, false }, // the meter's room lets the zoom group back in
        { 493, false, false, false },
        { 100, false, false, false },
        { 1200, true, true, true }, // widening brings everything back
    };
    for (const auto& c : cases)
    {
        bar.setSize (c.width, TransportBar::barHeight);
        EXPECT_EQ (bar.isDeviceBoxShown(), c.device) << c.width;
        EXPECT_EQ (bar.isZoomGroupShown(), c.zoom) << c.width;
        EXPECT_EQ (bar.isMeterShown(), c.meter) << c.width;
        // The bar's own answer and the child's visible flag are checked separately, so a layout
        // that updates one without the other fails.
        EXPECT_EQ (bar.deviceBox.isVisible(), c.device) << c.width;
        EXPECT_EQ (bar.fitPill.isVisible(), c.zoom) << c.width;
        EXPECT_TRUE (bar.recordButton.isVisible());
    }
}

TEST_F (TransportBarTest, ControlsSitWhereTheLayoutPutsThem)
{
    // The transport buttons are centred in height: 9 above, 38 for the button and 9 below make 56.
    EXPECT_EQ (bar.playButton.getBounds(), juce::Rectangle<int> (16, 9, 46, 38));
    EXPECT_EQ (bar.goToStartButton.getBounds(), juce::Rectangle<int> (66, 9, 38, 38));
    EXPECT_EQ (bar.recordButton.getBounds(), juce::Rectangle<int> (192, 9, 38, 38));
    // The zoom controls touch: 983 + 24 = 1007 and 1007 + 34 = 1041, so the group ends at 1065.
    // The device box ends at 792 + 170 = 962, which leaves 21 pixels before the group.
    EXPECT_EQ (bar.zoomOutButton.getBounds(), juce::Rectangle<int> (983, 16, 24, 24));
    EXPECT_EQ (bar.fitPill.getBounds(), juce::Rectangle<int> (1007, 16, 34, 24));
    EXPECT_EQ (bar.zoomInButton.getBounds(), juce::Rectangle<int> (1041, 16, 24, 24));
    EXPECT_EQ (bar.deviceBox.getBounds(), juce::Rectangle<int> (792, 14, 170, 28));
    EXPECT_EQ (bar.deviceBox.getTooltip(), "Audio output device");
    EXPECT_EQ (bar.fitPill.getName(), "Fit");
}

TEST_F (TransportBarTest, ButtonsCallTheirCallbacks)
{
    std::vector<juce::String> calls;
    const auto log = [&] (const char* name)
    {
        // The name is captured by value because the parameter is gone when the click arrives; the
        // string literal it points to lives on.
        return [&calls, name]
        {
            calls.push_back (name);
        };
    };
    bar.onPlay = log ("play");
    bar.onPause = log ("pause");
    bar.onGoToStart = log ("start");
    bar.onGoToEnd = log ("end");
    bar.onToggleLoop = log ("loop");
    bar.onRecord = log ("record");
    bar.onZoomIn = log ("in");
    bar.onZoomOut = log ("out");
    bar.onZoomToFit = log ("fit");

    for (juce::Button* button : std::initializer_list<juce::Button*> { &bar.playButton, &bar.goToStartButton, &bar.goToEndButton, &bar.loopButton,
                                                                       &bar.recordButton, &bar.zoomOutButton, &bar.fitPill, &bar.zoomInButton })
        button->triggerClick();
    // triggerClick only posts the click, so nothing is logged until the message loop runs. The
    // expected order is that of the button list, not of the assignments above.
    looktest::runUntil ([&]
                        { return calls.size() == 8; });
    EXPECT_EQ (calls, (std::vector<juce::String> { "play", "start", "end", "loop", "record", "out", "fit", "in" }));

    // While the bar shows playing, the button pauses; its glyph waits for the owner.
    calls.clear();
    const auto playGlyph = bar.playButton.glyph;
    bar.setPlaying (true);
    EXPECT_NE (bar.playButton.glyph.getBounds(), playGlyph.getBounds());
    bar.playButton.triggerClick();
    looktest::runUntil ([&]
                        { return ! calls.empty(); });
    EXPECT_EQ (calls, (std::vector<juce::String> { "pause" }));
    EXPECT_TRUE (bar.isPlaying());

    // Unset callbacks are skipped.
    TransportBar bare;
    bare.playButton.triggerClick();
    bare.zoomInButton.triggerClick();
    // The predicate is never true, so the loop runs for its whole time limit and both clicks are
    // delivered.
    looktest::runUntil ([]
                        { return false; },
                        30);
}

TEST_F (TransportBarTest, TimesReadAsMinutesAndSeconds)
{
    // Rounding to whole milliseconds has to come before the split into minutes and seconds:
    // 59.9996 s is 60000 ms and reads 1:00.000, where splitting first would give 0:60.000. Minutes
    // run past 59 with no hours field, so 3725.25 s is 62 × 60 + 5.25. Negative times and NaN read
    // as zero.
    const std::pair<double, const char*> cases[] = {
        { 0.0, "0:00.000" },
        { 61.5, "1:01.500" },
        { 3725.25, "62:05.250" },
        { -3.0, "0:00.000" },
        { 59.9996, "1:00.000" },
        { 119.9999, "2:00.000" },
        { 59.9994, "0:59.999" },
        { 0.0005, "0:00.001" },
        { std::nan (""), "0:00.000" },
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ (TransportBar::formatTime (seconds), text) << seconds;
}

TEST_F (TransportBarTest, MeterLevelsAreClamped)
{
    bar.setMeter (1.7f, -0.2f);
    EXPECT_FLOAT_EQ (bar.getLeftLevel(), 1.0f);
    EXPECT_FLOAT_EQ (bar.getRightLevel(), 0.0f);

    for (bool dark : { true, false })
    {
        useTheme (dark);
        SCOPED_TRACE (looktest::themeName());
        const auto image = looktest::snapshot (bar, "transport-meter-" + looktest::themeName());
        // The two meter rows are 8 pixels apart: upper is 28 - 6 + 2 = 24 and lower is 32. At x =
        // 1112 the full left channel shows the accent and the empty right one does not.
        const int upper = 56 / 2 - 6 + 2, lower = upper + 8;
        EXPECT_TRUE (pixelIs (image, 1200 - 114 + 26, upper, palette().accent, 2));
        // The wide tolerance makes this negative check stricter: the empty row must be far from
        // the accent, not merely a shade off.
        EXPECT_FALSE (pixelIs (image, 1200 - 114 + 26, lower, palette().accent, 40));
    }
}

// What a float file of NaN and infinities sends the meter: a full bar, never a NaN length.
TEST_F (TransportBarTest, NonFiniteLevelsFillTheMeter)
{
    // A plain std::clamp would let NaN through, because every comparison with NaN is false.
    for (const auto level : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        bar.setMeter (0.0f, level);
        EXPECT_EQ (bar.getLeftLevel(), 0.0f) << level;
        EXPECT_EQ (bar.getRightLevel(), 1.0f) << level;
    }
    bar.setMeter (std::numeric_limits<float>::quiet_NaN(), 0.0f);
    const auto image = looktest::snapshot (bar, "transport-meter-nonfinite");
    EXPECT_TRUE (pixelIs (image, 1200 - 114 + 50, 56 / 2 - 6 + 2, palette().accent, 2));
}

TEST_F (TransportBarTest, DeviceListSelectsWithoutReporting)
{
    juce::StringArray chosen;
    bar.onOutputDeviceChosen = [&] (const juce::String& name)
    {
        chosen.add (name);
    };

    // Item ids are positions counted from 1, and the match is case-sensitive: the third name is
    // selected although the second differs only in case.
    bar.setOutputDevices ({ "Built-in", "USB Interface", "usb interface" }, "usb interface");
    EXPECT_EQ (bar.deviceBox.getSelectedId(), 3);
    // A current device missing from the list falls back to the first entry, still without a
    // report.
    bar.setOutputDevices ({ "Built-in", "USB Interface" }, "Gone");
    EXPECT_EQ (bar.deviceBox.getSelectedId(), 1);
    EXPECT_EQ (bar.deviceBox.getText(), "Built-in");
    bar.setOutputDevices ({}, "Gone");
    EXPECT_EQ (bar.deviceBox.getNumItems(), 0);
    EXPECT_EQ (bar.deviceBox.getSelectedId(), 0);
    // A ComboBox can report its changes asynchronously, so the loop runs for a while before the
    // list of choices is taken to be empty.
    looktest::runUntil ([]
                        { return false; },
                        30);
    EXPECT_TRUE (chosen.isEmpty());

    bar.setOutputDevices ({ "Built-in", "USB Interface" }, "Built-in");
    bar.deviceBox.setSelectedId (2); // as the user's choice arrives
    looktest::runUntil ([&]
                        { return ! chosen.isEmpty(); });
    EXPECT_EQ (chosen, juce::StringArray ("USB Interface"));
}

TEST_F (TransportBarTest, RecordButtonBlinksWhileRecording)
{
    const auto colour = [this]
    {
        return bar.recordButton.customColour;
    };
    EXPECT_EQ (colour(), juce::Colour (TransportBar::restingRecordColour));
    EXPECT_FALSE (bar.isBlinking());

    bar.setRecording (true);
    EXPECT_TRUE (bar.isBlinking());
    EXPECT_EQ (colour(), juce::Colour (TransportBar::restingRecordColour));
    // Blinking starts from the resting colour. Waiting for dark, bright and dark again shows that
    // it alternates rather than changing once.
    ASSERT_TRUE (looktest::runUntil ([&]
                                     { return colour() == juce::Colour (TransportBar::darkBlinkColour); },
                                     1500));
    ASSERT_TRUE (looktest::runUntil ([&]
                                     { return colour() == juce::Colour (TransportBar::brightBlinkColour); },
                                     1500));
    ASSERT_TRUE (looktest::runUntil ([&]
                                     { return colour() == juce::Colour (TransportBar::darkBlinkColour); },
                                     1500));

    bar.setRecording (false); // in the dark phase: back to rest at once, and it stays there
    EXPECT_EQ (colour(), juce::Colour (TransportBar::restingRecordColour));
    EXPECT_FALSE (bar.isBlinking());
    // Long enough for a timer still running to repaint the button, which the check after it would
    // catch.
    looktest::runUntil ([]
                        { return false; },
                        600);
    EXPECT_EQ (colour(), juce::Colour (TransportBar::restingRecordColour));
}

TEST_P (TransportBarScreens, ThreeWidths)
{
    bar.setTime (61.5, 3725.25);
    bar.setMeter (0.6f, 0.35f);
    bar.setLoop (true);
    bar.setOutputDevices ({ "Built-in Output", "USB Interface" }, "Built-in Output");
    const auto& p = palette();
    // By the table of widths above, 700 drops the device box, and 420 is below 493, where the zoom
    // group and the meter had gone too. The pixels checked lie at the left end, so they exist at
    // every width.
    for (const int width : { 1200, 700, 420 })
    {
        bar.setSize (width, TransportBar::barHeight);
        const auto image = looktest::snapshot (bar, "transport-" + juce::String (width) + "-" + looktest::themeName());
        EXPECT_TRUE (pixelIs (image, 5, 5, p.surface));
        // Row 55 is the last of the 56. The hairline is blended over the surface, so the expected
        // colour is the mix of the two.
        EXPECT_TRUE (pixelIs (image, 5, 55, p.surface.overlaidWith (p.hairline), 1));
        EXPECT_TRUE (pixelIs (image, 20, 28, p.accent, 2));                             // the play button's fill
        EXPECT_TRUE (pixelIs (image, 248, 20, p.surface.overlaidWith (p.hairline), 1)); // the separator after record
    }
}

// The values go to useTheme, where true is the dark theme.
INSTANTIATE_TEST_SUITE_P (Themes, TransportBarScreens, ::testing::Values (true, false), timelinetest::themeLabel);
