// The parameter knob: live values while dragged and one commit per gesture with the value it
// replaces, typed values, its read-out and its frequency skew.

#include "ui/panes/ParamKnob.h"
#include "tests/ui/look/LookTestSupport.h"
#include "tests/ui/panes/DesktopMouse.h"

#include <cmath>

namespace
{
// Drives one knob through synthetic mouse input, typed text and direct calls, and checks what it
// reports back. A fixture records the knob's two callbacks in two lists: the running values of a
// drag, and the commits paired with the value each one replaces. The tests configure the knob from
// a small parameter built here, whose id, unit and range decide its skew, its read-out and its
// clamping. They then compare the lists with the knob's own value and label. Configuring comes
// first in each test, since the range and unit come from the parameter.
Effect::Param numberParam (juce::String id, juce::String unit, float min, float max, float value)
{
    Effect::Param p;
    p.id = std::move (id);
    p.label = "Level";
    p.unit = std::move (unit);
    p.min = min;
    p.max = max;
    p.value = value;
    return p;
}

// Member order matters: the fixture fills this by position, new value first and replaced value
// second, matching the arguments of onCommit.
struct Commit
{
    float value, old;
};

class ParamKnobTest : public looktest::ThemedTest
{
protected:
    ParamKnob knob;
    // Collects across the whole test until cleared, so a check for emptiness at the end covers
    // everything before it.
    std::vector<float> live;
    std::vector<Commit> commits;

    void SetUp() override
    {
        looktest::ThemedTest::SetUp();
        // The layout test expects exact child bounds that follow from this 88 by 84 size, so
        // changing it here breaks those numbers.
        knob.setBounds (0, 0, 88, 84);
        knob.onLiveChange = [this] (float v)
        {
            live.push_back (v);
        };
        knob.onCommit = [this] (float v, float old)
        {
            commits.push_back ({ v, old });
        };
    }
};
} // namespace

TEST_F (ParamKnobTest, ADragSendsLiveValuesAndCommitsOnceWithTheValueBeforeIt)
{
    knob.configure (numberParam ("mix", "", 0.0f, 1.0f, 0.3f));
    DesktopMouse mouse (knob);

    mouse.dragUp (knob.getKnob(), 60);
    // Several entries are needed so that the first and last can differ, which shows the value
    // moved during the drag and not only at its end.
    ASSERT_GE (live.size(), 3u);
    EXPECT_GT (live.back(), live.front());
    ASSERT_EQ (commits.size(), 1u);
    EXPECT_FLOAT_EQ (commits[0].old, 0.3f);
    // The commit must carry the last live value, so an owner that previewed the drag has nothing
    // to jump to on release.
    EXPECT_FLOAT_EQ (commits[0].value, live.back());
    const auto afterFirst = commits[0].value;
    EXPECT_GT (afterFirst, 0.3f);
    EXPECT_FALSE (knob.isBusy());

    // The next drag replaces what the first one committed.
    live.clear();
    // A negative distance drags downwards, so the value falls.
    mouse.dragUp (knob.getKnob(), -30);
    ASSERT_EQ (commits.size(), 2u);
    EXPECT_FLOAT_EQ (commits[1].old, afterFirst);
    EXPECT_LT (commits[1].value, afterFirst);

    // A value set from outside is the old value of the next commit.
    knob.setValue (0.6f, juce::dontSendNotification);
    // Still two: a value set without notification is not a gesture and must not reach onCommit.
    EXPECT_EQ (commits.size(), 2u);
    mouse.dragUp (knob.getKnob(), 10);
    ASSERT_EQ (commits.size(), 3u);
    EXPECT_FLOAT_EQ (commits[2].old, 0.6f);
}

TEST_F (ParamKnobTest, IsBusyWhileTheButtonIsHeldAndFineDragsMoveInSmallContinuousSteps)
{
    knob.configure (numberParam ("mix", "", 0.0f, 1.0f, 0.5f));
    DesktopMouse mouse (knob);
    const auto centre = knob.getKnob().getLocalBounds().getCentre().toFloat();

    mouse.down (knob.getKnob(), centre);
    EXPECT_TRUE (knob.isBusy());
    // A pixel or two moves the value by a fraction of a percent: no steps, no snapping.
    mouse.drag (knob.getKnob(), centre.translated (0.0f, -1.0f));
    mouse.drag (knob.getKnob(), centre.translated (0.0f, -2.0f));
    ASSERT_FALSE (live.empty());
    EXPECT_GT (knob.getValue(), 0.5f);
    EXPECT_LT (knob.getValue(), 0.52f);
    EXPECT_TRUE (commits.empty());
    mouse.up (knob.getKnob(), centre.translated (0.0f, -2.0f));
    EXPECT_FALSE (knob.isBusy());
    ASSERT_EQ (commits.size(), 1u);
}

// The owner's value arriving while the knob is in the user's hands waits for them to let go;
// a press released where it began, or typing given up, commits nothing and then shows it.
TEST_F (ParamKnobTest, APressWithoutAMoveCommitsNothingAndShowsTheValueFollowedMeanwhile)
{
    knob.configure (numberParam ("mix", "", 0.0f, 1.0f, 0.3f));
    DesktopMouse mouse (knob);
    const auto centre = knob.getKnob().getLocalBounds().getCentre().toFloat();

    mouse.down (knob.getKnob(), centre);
    // Arrives between press and release, so it is held back: the knob still reads 0.3 here and
    // takes 0.6 only after the button is up.
    knob.follow (0.6f);
    EXPECT_FLOAT_EQ (knob.getValue(), 0.3f);
    mouse.up (knob.getKnob(), centre);
    EXPECT_TRUE (commits.empty());
    EXPECT_FLOAT_EQ (knob.getValue(), 0.6f);

    knob.getKnob().mouseDoubleClick (looktest::mouseAt (knob.getKnob(), centre));
    ASSERT_TRUE (knob.isBusy());
    knob.follow (0.2f);
    EXPECT_FLOAT_EQ (knob.getValue(), 0.6f);
    // Passing true discards the editor's contents, which is how typing is given up. The followed
    // 0.2 then replaces 0.6 in both the value and the label.
    knob.getValueLabel().hideEditor (true);
    EXPECT_TRUE (commits.empty());
    EXPECT_FLOAT_EQ (knob.getValue(), 0.2f);
    EXPECT_EQ (knob.getValueLabel().getText(), "0.20");

    // Followed while free, the value shows at once and is the old value of the next commit.
    knob.follow (0.4f);
    EXPECT_FLOAT_EQ (knob.getValue(), 0.4f);
    mouse.dragUp (knob.getKnob(), 20);
    // One commit in total also confirms that neither the bare press nor the abandoned edit left
    // one behind.
    ASSERT_EQ (commits.size(), 1u);
    EXPECT_FLOAT_EQ (commits[0].old, 0.4f);
}

TEST_F (ParamKnobTest, TypedValuesAreReadWithKiloAndClampedIntoTheRange)
{
    struct Case
    {
        const char* typed;
        float committed;
        const char* shown;
    };
    // "2.5k" becomes 2.5 x 1000 = 2500. "50000" is cut to the maximum of 20000, while "-5", "12.5
    // Hz" and text without a number all end at the minimum of 20.
    const Case cases[] = {
        { "2.5k", 2500.0f, "2.50 kHz" },
        { " 2.5 kHz ", 2500.0f, "2.50 kHz" },
        { "50000", 20000.0f, "20.00 kHz" },
        { "440", 440.0f, "440 Hz" },
        { "abc", 20.0f, "20.0 Hz" },
        { "-5", 20.0f, "20.0 Hz" },
        { "12.5 Hz", 20.0f, "20.0 Hz" },
    };
    for (const auto& c : cases)
    {
        // Configured afresh on each pass, so every case starts from 1000 and the old value can be
        // checked against it.
        knob.configure (numberParam ("freq_hz", "Hz", 20.0f, 20000.0f, 1000.0f));
        commits.clear();
        // Synchronous notification runs the label's listeners before setText returns, so the
        // commit can be checked on the next line.
        knob.getValueLabel().setText (c.typed, juce::sendNotificationSync);
        ASSERT_EQ (commits.size(), 1u) << c.typed;
        EXPECT_FLOAT_EQ (commits[0].value, c.committed) << c.typed;
        EXPECT_FLOAT_EQ (commits[0].old, 1000.0f) << c.typed;
        EXPECT_FLOAT_EQ (knob.getValue(), c.committed) << c.typed;
        EXPECT_EQ (knob.getValueLabel().getText(), c.shown) << c.typed;
    }
    // Typed values go straight to a commit, without a live change first. The list is not cleared
    // in the loop, so this covers all the cases.
    EXPECT_TRUE (live.empty());
}

TEST_F (ParamKnobTest, DoubleClickOpensTheValueEditorAndTheWheelChangesNothing)
{
    knob.configure (numberParam ("gain", "dB", -36.0f, 36.0f, 6.0f));
    DesktopMouse mouse (knob);
    const auto centre = knob.getKnob().getLocalBounds().getCentre().toFloat();

    juce::MouseWheelDetails wheel { 0.0f, 1.0f, false, false, false };
    knob.getKnob().mouseWheelMove (looktest::mouseAt (knob.getKnob(), centre), wheel);
    EXPECT_FLOAT_EQ (knob.getValue(), 6.0f);

    knob.getKnob().mouseDoubleClick (looktest::mouseAt (knob.getKnob(), centre));
    EXPECT_TRUE (knob.getValueLabel().isBeingEdited());
    EXPECT_TRUE (knob.isBusy());
    // The double click only opens the editor; it does not reset the value to a default.
    EXPECT_FLOAT_EQ (knob.getValue(), 6.0f);
    EXPECT_TRUE (commits.empty());
    knob.getValueLabel().hideEditor (true);
}

TEST_F (ParamKnobTest, FormatsValuesByMagnitudeAndUnit)
{
    struct Case
    {
        const char* unit;
        float value;
        const char* text;
    };
    // Decimals shrink as the magnitude grows: -3.456 keeps two, -12.34 keeps one and 250 ms none,
    // though a unitless 100.5 keeps one. Only "Hz" switches to kHz, judged without the sign, so
    // -1000 becomes "-1.00 kHz" while a unit already in "kHz" is left unscaled.
    const Case cases[] = {
        { "dB", -3.456f, "-3.46 dB" },
        { "dB", -12.34f, "-12.3 dB" },
        { "ms", 250.0f, "250 ms" },
        { "Hz", 1500.0f, "1.50 kHz" },
        { "Hz", -1000.0f, "-1.00 kHz" },
        { "Hz", 999.0f, "999 Hz" },
        { "", 100.5f, "100.5" },
        { "", 0.5f, "0.50" },
        { "kHz", 1500.0f, "1500 kHz" },
    };
    for (const auto& c : cases)
    {
        knob.configure (numberParam ("p", c.unit, -100000.0f, 100000.0f, 0.0f));
        // Formats the argument, not the knob's current value, which stays 0 here.
        EXPECT_EQ (knob.format (c.value), c.text) << c.value;
    }
}

TEST_F (ParamKnobTest, WideFrequencyRangesPutTheGeometricMeanMidTravel)
{
    knob.configure (numberParam ("cutoff_hz", "Hz", 20.0f, 20000.0f, 1000.0f));
    // sqrt (20 x 20000) is about 632.5, whereas a linear range would put 10010 at mid travel.
    EXPECT_NEAR (knob.getKnob().proportionOfLengthToValue (0.5), std::sqrt (20.0 * 20000.0), 1.0);
    EXPECT_NEAR (knob.getKnob().proportionOfLengthToValue (0.5), 632.0, 1.0);

    // A ratio of exactly 50, a range from zero, or an id without "hz" stay linear.
    knob.configure (numberParam ("rate_hz", "Hz", 0.1f, 5.0f, 1.0f));
    // Linear middle: (0.1 + 5) / 2 = 2.55. A geometric one would be about 0.71.
    EXPECT_NEAR (knob.getKnob().proportionOfLengthToValue (0.5), 2.55, 1e-4);
    knob.configure (numberParam ("FREQ_HZ", "Hz", 0.0f, 20000.0f, 1.0f));
    EXPECT_NEAR (knob.getKnob().proportionOfLengthToValue (0.5), 10000.0, 1e-2);
    knob.configure (numberParam ("time", "ms", 1.0f, 5000.0f, 1.0f));
    // The ratio of 5000 is wide enough, so the id alone keeps this linear: (1 + 5000) / 2 =
    // 2500.5.
    EXPECT_NEAR (knob.getKnob().proportionOfLengthToValue (0.5), 2500.5, 1e-2);
    knob.configure (numberParam ("Freq_Hz", "Hz", 20.0f, 20000.0f, 1.0f));
    // Mixed case still gets the skew, so the upper-case id above stayed linear because of its zero
    // minimum, not its spelling.
    EXPECT_NEAR (knob.getKnob().proportionOfLengthToValue (0.5), 632.0, 1.0);
}

TEST_F (ParamKnobTest, DrawsItsCaptionAndADimArcWhenDisabled)
{
    for (const bool dark : { true, false })
    {
        useTheme (dark);
        knob.configure (numberParam ("mix", "", 0.0f, 1.0f, 1.0f));
        // The knob outlives each theme switch, so it is told to take up the new palette before it
        // is drawn.
        knob.applyTheme();
        // Centred across the width: (88 - 46) / 2 = 21.
        EXPECT_EQ (knob.getKnob().getBounds(), juce::Rectangle<int> (21, 0, 46, 46));
        EXPECT_EQ (knob.getValueLabel().getBounds(), juce::Rectangle<int> (2, 59, 84, 16));
        looktest::snapshot (knob, "param_knob_" + looktest::themeName());

        knob.setEnabled (false);
        const auto image = looktest::snapshot (knob, "param_knob_disabled_" + looktest::themeName());
        // At full value the thumb sits at the arc's end, lower right of the knob.
        const auto& p = palette();
        bool anyAccent = false;
        // Scans exactly the knob's 46 by 46 bounds, x from 21 to 66, for a pixel of the undimmed
        // accent colour.
        for (int y = 0; y < 46; ++y)
            for (int x = 21; x < 67; ++x)
                anyAccent = anyAccent || image.getPixelAt (x, y) == p.accent;
        EXPECT_FALSE (anyAccent);
        // The same knob serves the next theme, whose first snapshot must show it enabled.
        knob.setEnabled (true);
    }
}
