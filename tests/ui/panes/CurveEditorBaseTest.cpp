// The curve editors' shared part: value and plot mappings on linear and logarithmic axes, and
// gestures that leave exactly one undo step with the values from before them.

#include "ui/panes/CurveEditorBase.h"
#include "effects/LadderFilter.h"
#include "tests/ui/panes/CurveEditorTestSupport.h"

namespace
{
class ProbeEditor : public CurveEditorBase
{
public:
    using CurveEditorBase::beginGesture;
    using CurveEditorBase::CurveEditorBase;
    using CurveEditorBase::endGesture;
    using CurveEditorBase::paramValue;
    using CurveEditorBase::setLive;
    int getPreferredHeight() const override { return 190; }
};

class CurveEditorBaseTest : public curvetest::CurveEditorTest
{
protected:
    void SetUp() override
    {
        CurveEditorTest::SetUp();
        LadderFilter filter;
        filter.cutoffHz = 800.0f;
        filter.resonance = 0.2f;
        filterId = place (filter);
        editor = std::make_unique<ProbeEditor> (document, filterId);
        editor->setSize (300, 190);
    }

    void TearDown() override
    {
        editor.reset();
        CurveEditorTest::TearDown();
    }

    int filterId = 0;
    std::unique_ptr<ProbeEditor> editor;
};
} // namespace

TEST_F (CurveEditorBaseTest, MapsValuesToThePlotAndBackOnLinearAndLogAxes)
{
    const auto p = editor->plotArea();
    EXPECT_EQ (p, juce::Rectangle<float> (34.0f, 10.0f, 254.0f, 164.0f));

    struct Case
    {
        float value, x, y;
    };
    // Axis -60..0 across and up; values beyond it land on its edges.
    for (const auto& c : { Case { -60.0f, 34.0f, 174.0f }, Case { -30.0f, 161.0f, 92.0f }, Case { 0.0f, 288.0f, 10.0f },
                           Case { -90.0f, 34.0f, 174.0f }, Case { 12.0f, 288.0f, 10.0f } })
    {
        EXPECT_FLOAT_EQ (editor->valueToX (c.value, -60.0f, 0.0f), c.x) << c.value;
        EXPECT_FLOAT_EQ (editor->valueToY (c.value, -60.0f, 0.0f), c.y) << c.value;
    }
    EXPECT_FLOAT_EQ (editor->xToValue (161.0f, -60.0f, 0.0f), -30.0f);
    EXPECT_FLOAT_EQ (editor->yToValue (92.0f, -60.0f, 0.0f), -30.0f);
    EXPECT_FLOAT_EQ (editor->xToValue (0.0f, -60.0f, 0.0f), -60.0f);    // left of the plot
    EXPECT_FLOAT_EQ (editor->yToValue (0.0f, -60.0f, 0.0f), 0.0f);      // above it
    EXPECT_FLOAT_EQ (editor->yToValue (400.0f, -36.0f, 12.0f), -36.0f); // below it
    EXPECT_FLOAT_EQ (editor->valueToX (5.0f, 5.0f, 5.0f), 34.0f);       // an empty axis divides by nothing

    // 20 Hz .. 20 kHz: three decades, 1 kHz two thirds across.
    EXPECT_FLOAT_EQ (editor->logToX (20.0f, 20.0f, 20000.0f), 34.0f);
    EXPECT_NEAR (editor->logToX (200.0f, 20.0f, 20000.0f), 34.0f + 254.0f / 3.0f, 1.0e-3f);
    EXPECT_FLOAT_EQ (editor->logToX (20000.0f, 20.0f, 20000.0f), 288.0f);
    EXPECT_FLOAT_EQ (editor->logToX (5.0f, 20.0f, 20000.0f), 34.0f);
    EXPECT_FLOAT_EQ (editor->xToLog (34.0f, 20.0f, 20000.0f), 20.0f);
    EXPECT_NEAR (editor->xToLog (288.0f, 20.0f, 20000.0f), 20000.0f, 0.05f);
    EXPECT_FLOAT_EQ (editor->xToLog (3.0f, 20.0f, 20000.0f), 20.0f);
    EXPECT_NEAR (editor->xToLog (editor->logToX (1234.0f, 20.0f, 20000.0f), 20.0f, 20000.0f), 1234.0f, 0.01f);

    editor->setSize (20, 10); // smaller than the margins: an empty plot, no negative size
    EXPECT_EQ (editor->plotArea().getWidth(), 0.0f);
    EXPECT_EQ (editor->plotArea().getHeight(), 0.0f);
}

TEST_F (CurveEditorBaseTest, AGestureOnTwoSettingsIsOneNamedStepThatRestoresBoth)
{
    markHistory();
    editor->beginGesture ("Move filter cutoff", { "cutoff_hz", "resonance" });
    for (const auto cutoff : { 900.0f, 1500.0f, 3000.0f })
    {
        editor->setLive ("cutoff_hz", cutoff);
        editor->setLive ("resonance", cutoff / 5000.0f);
    }
    EXPECT_EQ (newSteps(), 0); // live moves record nothing
    editor->endGesture();

    EXPECT_EQ (newSteps(), 1);
    EXPECT_EQ (document.history.getUndoName(), "Move filter cutoff");
    EXPECT_FLOAT_EQ (value (filterId, "cutoff_hz"), 3000.0f);
    document.undo();
    EXPECT_FLOAT_EQ (value (filterId, "cutoff_hz"), 800.0f); // from before the gesture, not a live step
    EXPECT_FLOAT_EQ (value (filterId, "resonance"), 0.2f);
}

TEST_F (CurveEditorBaseTest, AGestureOnOneSettingIsAStepNamedAfterTheEffect)
{
    markHistory();
    editor->beginGesture ("Move filter cutoff", { "cutoff_hz", "resonance" });
    editor->setLive ("cutoff_hz", 1500.0f);
    editor->setLive ("cutoff_hz", 2500.0f);
    editor->endGesture();
    EXPECT_EQ (newSteps(), 1);
    EXPECT_EQ (document.history.getUndoName(), "LadderFilter");
    document.undo();
    EXPECT_FLOAT_EQ (value (filterId, "cutoff_hz"), 800.0f);
}

TEST_F (CurveEditorBaseTest, NothingIsRecordedWithoutAGestureOrAChange)
{
    markHistory();
    editor->endGesture();                   // a release without a press
    editor->setLive ("cutoff_hz", 5000.0f); // a move outside a gesture is ignored
    EXPECT_FLOAT_EQ (value (filterId, "cutoff_hz"), 800.0f);

    editor->beginGesture ("Move filter cutoff", { "cutoff_hz" });
    editor->setLive ("cutoff_hz", 800.0f); // back where it started
    editor->endGesture();
    EXPECT_EQ (newSteps(), 0);

    // A setting the effect lacks reads 0 and moves nothing.
    EXPECT_EQ (editor->paramValue ("no_such_setting"), 0.0f);
    editor->beginGesture ("Move filter cutoff", { "no_such_setting" });
    editor->setLive ("no_such_setting", 3.0f);
    editor->endGesture();
    EXPECT_EQ (newSteps(), 0);
    EXPECT_EQ (editor->paramValue ("no_such_setting"), 0.0f);
}

TEST_F (CurveEditorBaseTest, TheDraggedSettingHoldsAgainstTheDocumentWhichNeverEchoesBack)
{
    markHistory();
    editor->beginGesture ("Move filter cutoff", { "cutoff_hz" });
    editor->setLive ("cutoff_hz", 2000.0f);
    // A change from elsewhere (the inspector's knob, the agent) mid-drag: the handle stays put.
    document.setEffectParameter (filterId, "cutoff_hz", 300.0f, false, 0.0f, true);
    editor->documentChanged();
    EXPECT_FLOAT_EQ (editor->paramValue ("cutoff_hz"), 2000.0f);
    EXPECT_FLOAT_EQ (editor->paramValue ("resonance"), 0.2f); // what it does not drag reads through
    editor->endGesture();
    EXPECT_FLOAT_EQ (editor->paramValue ("cutoff_hz"), 300.0f); // the document again once released

    // Updates between gestures only repaint.
    const auto steps = document.history.getPosition();
    document.setEffectParameter (filterId, "resonance", 0.7f, true, 0.2f, true);
    editor->documentChanged();
    document.undo();
    editor->documentChanged();
    EXPECT_EQ (document.history.getPosition(), steps);
    EXPECT_FLOAT_EQ (value (filterId, "resonance"), 0.2f);
}

TEST_F (CurveEditorBaseTest, AnEditorClosedMidDragStillLeavesItsStep)
{
    markHistory();
    editor->beginGesture ("Move filter cutoff", { "cutoff_hz" });
    editor->setLive ("cutoff_hz", 4000.0f);
    editor.reset();
    EXPECT_EQ (newSteps(), 1);
    document.undo();
    EXPECT_FLOAT_EQ (value (filterId, "cutoff_hz"), 800.0f);
}

TEST_F (CurveEditorBaseTest, AnEffectRemovedMidDragEndsTheGestureQuietly)
{
    editor->beginGesture ("Move filter cutoff", { "cutoff_hz" });
    editor->setLive ("cutoff_hz", 4000.0f);
    document.removeEffect (filterId);
    markHistory();
    editor->setLive ("cutoff_hz", 5000.0f);
    editor->endGesture();
    EXPECT_EQ (newSteps(), 0);
    EXPECT_EQ (editor->paramValue ("cutoff_hz"), 0.0f);
}
