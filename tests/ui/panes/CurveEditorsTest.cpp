// The dynamics, waveshaper and ladder filter editors: where their handles sit, what a drag sets,
// and that each drag is one undo step named as the history shows it.

#include "effects/Bitcrusher.h"
#include "effects/Compressor.h"
#include "effects/Distortion.h"
#include "effects/LadderFilter.h"
#include "effects/Limiter.h"
#include "effects/NoiseGate.h"
#include "effects/Saturation.h"
#include "tests/ui/panes/CurveEditorTestSupport.h"
#include "ui/panes/DynamicsCurveEditor.h"
#include "ui/panes/LadderFilterEditor.h"
#include "ui/panes/WaveshaperEditor.h"

#include <cmath>

using Dynamics = DynamicsCurveEditor::Kind;
using Shaper = WaveshaperEditor::Kind;

namespace
{
// Plot positions of the dynamics axes at 300 × 190: -60..0 (compressor, limiter), -80..0 (gate).
float compressorX (float db) { return 34.0f + (db + 60.0f) / 60.0f * 254.0f; }
float compressorY (float db) { return 174.0f - (db + 60.0f) / 60.0f * 164.0f; }
float gateX (float db) { return 34.0f + (db + 80.0f) / 80.0f * 254.0f; }
float gateY (float db) { return 174.0f - (db + 80.0f) / 80.0f * 164.0f; }

void expectAt (juce::Point<float> actual, juce::Point<float> expected)
{
    EXPECT_NEAR (actual.x, expected.x, 1.0e-3f);
    EXPECT_NEAR (actual.y, expected.y, 1.0e-3f);
}

class CurveEditors : public curvetest::CurveEditorTest
{
protected:
    template <typename Editor, typename... Args>
    std::unique_ptr<Editor> open (int id, Args... args)
    {
        auto editor = std::make_unique<Editor> (document, id, args...);
        editor->setSize (300, editor->getPreferredHeight());
        return editor;
    }

    int compressor (float threshold, float ratio, float makeup)
    {
        Compressor c;
        c.thresholdDb = threshold;
        c.ratio = ratio;
        c.makeupDb = makeup;
        return place (c);
    }
};
} // namespace

// Dynamics ---------------------------------------------------------------------------------------

TEST_F (CurveEditors, CompressorHandlesSitOnTheCurveAndTheRatioHandleSetsOneToTwenty)
{
    const auto id = compressor (-20.0f, 4.0f, 0.0f);
    auto editor = open<DynamicsCurveEditor> (id, Dynamics::compressor);
    expectAt (editor->kneeNode(), { compressorX (-20.0f), compressorY (-20.0f) });
    expectAt (editor->ratioHandle(), { 288.0f, compressorY (-15.0f) });

    struct Case
    {
        float pointerDb, ratio;
    };
    // 0 dB: unity; -10 dB: 2:1; the threshold's level and below it: the steepest ratio.
    for (const auto c : { Case { 0.0f, 1.0f }, Case { -10.0f, 2.0f }, Case { -20.0f, 20.0f }, Case { -30.0f, 20.0f }, Case { -60.0f, 20.0f } })
    {
        markHistory();
        const auto from = editor->ratioHandle();
        press (*editor, from);
        drag (*editor, from, { 288.0f, compressorY (c.pointerDb) });
        EXPECT_NEAR (value (id, "ratio"), c.ratio, 1.0e-3f) << c.pointerDb;
        release (*editor, { 288.0f, compressorY (c.pointerDb) });
        document.undo();
        EXPECT_FLOAT_EQ (value (id, "ratio"), 4.0f);
    }
}

TEST_F (CurveEditors, DraggingTheThresholdIsOneStepThatUndoesToTheValueBeforeThePress)
{
    const auto id = compressor (-20.0f, 4.0f, 0.0f);
    auto editor = open<DynamicsCurveEditor> (id, Dynamics::compressor);
    markHistory();
    gesture (*editor, { editor->kneeNode(), { compressorX (-30.0f), 100.0f }, { compressorX (-36.0f), 120.0f } });
    EXPECT_NEAR (value (id, "threshold_db"), -36.0f, 1.0e-3f);
    EXPECT_FLOAT_EQ (value (id, "ratio"), 4.0f);
    EXPECT_EQ (newSteps(), 1);
    EXPECT_EQ (document.history.getUndoName(), "Compressor"); // one setting: named after the effect
    document.undo();
    EXPECT_FLOAT_EQ (value (id, "threshold_db"), -20.0f);

    // Dragged past the plot's ends the threshold stops at -60 and 0 dB.
    gesture (*editor, { editor->kneeNode(), { -50.0f, 60.0f } });
    EXPECT_FLOAT_EQ (value (id, "threshold_db"), -60.0f);
    gesture (*editor, { editor->kneeNode(), { 400.0f, 60.0f } });
    EXPECT_FLOAT_EQ (value (id, "threshold_db"), 0.0f);
}

TEST_F (CurveEditors, MakeupRaisesTheKneeAndTheRatioHandle)
{
    auto editor = open<DynamicsCurveEditor> (compressor (-20.0f, 4.0f, 6.0f), Dynamics::compressor);
    expectAt (editor->kneeNode(), { compressorX (-20.0f), compressorY (-14.0f) });
    expectAt (editor->ratioHandle(), { 288.0f, compressorY (-9.0f) });
    EXPECT_FLOAT_EQ (DynamicsCurveEditor::outDb (Dynamics::compressor, -40.0f, editor->live()), -34.0f);

    // Dragging the ratio handle reads the level less the make-up.
    const auto from = editor->ratioHandle();
    press (*editor, from);
    drag (*editor, from, { 288.0f, compressorY (-4.0f) }); // -10 dB before make-up
    EXPECT_NEAR (editor->live().ratio, 2.0f, 1.0e-3f);
    release (*editor, from);
}

TEST_F (CurveEditors, APressThatMissesBothHandlesMovesAndRecordsNothing)
{
    const auto id = compressor (-20.0f, 4.0f, 0.0f);
    auto editor = open<DynamicsCurveEditor> (id, Dynamics::compressor);
    markHistory();
    gesture (*editor, { { 60.0f, 30.0f }, { 120.0f, 60.0f } });
    EXPECT_EQ (newSteps(), 0);
    EXPECT_FLOAT_EQ (value (id, "threshold_db"), -20.0f);
    EXPECT_FLOAT_EQ (value (id, "ratio"), 4.0f);
    EXPECT_FALSE (editor->isGestureActive());
}

TEST_F (CurveEditors, APressInTheLimiterMovesTheCeilingThereAtOnce)
{
    Limiter limiter;
    limiter.ceilingDb = -1.0f;
    const auto id = place (limiter);
    auto editor = open<DynamicsCurveEditor> (id, Dynamics::limiter);
    expectAt (editor->ceilingNode(), { 161.0f, compressorY (-1.0f) });

    struct Case
    {
        float y, ceiling;
    };
    for (const auto c : { Case { compressorY (-12.0f), -12.0f }, Case { compressorY (-40.0f), -24.0f }, Case { 2.0f, 0.0f } })
    {
        markHistory();
        press (*editor, { 250.0f, c.y });
        EXPECT_NEAR (value (id, "ceiling_db"), c.ceiling, 1.0e-3f); // before any drag
        release (*editor, { 250.0f, c.y });
        EXPECT_EQ (newSteps(), 1);
        EXPECT_EQ (document.history.getUndoName(), "Limiter");
        document.undo();
        EXPECT_FLOAT_EQ (value (id, "ceiling_db"), -1.0f);
    }
}

TEST_F (CurveEditors, TheGatesRatioHandleRidesTheBottomEdgeWhereTheCurveLeavesThePlot)
{
    NoiseGate gate;
    gate.thresholdDb = -40.0f;
    gate.ratio = 2.0f;
    const auto id = place (gate);
    auto editor = open<DynamicsCurveEditor> (id, Dynamics::gate);
    const auto l = editor->live();
    EXPECT_FLOAT_EQ (DynamicsCurveEditor::outDb (Dynamics::gate, -30.0f, l), -30.0f); // unity above the threshold
    EXPECT_FLOAT_EQ (DynamicsCurveEditor::outDb (Dynamics::gate, -50.0f, l), -60.0f); // twice as steep below
    expectAt (editor->kneeNode(), { gateX (-40.0f), gateY (-40.0f) });
    expectAt (editor->ratioHandle(), { gateX (-60.0f), 174.0f }); // -60 dB in leaves at -80 dB out

    markHistory();
    const auto from = editor->ratioHandle();
    press (*editor, from);
    struct Case
    {
        float pointerDb, ratio;
    };
    // Toward the threshold: steeper; at the left edge: unity; at or past the threshold: the most.
    for (const auto c : { Case { -50.0f, 4.0f }, Case { -80.0f, 1.0f }, Case { -35.0f, 100.0f }, Case { -70.0f, 4.0f / 3.0f } })
    {
        drag (*editor, from, { gateX (c.pointerDb), 150.0f });
        EXPECT_NEAR (value (id, "ratio"), c.ratio, 1.0e-3f) << c.pointerDb;
        if (c.ratio < 100.0f)
        {
            EXPECT_NEAR (editor->ratioHandle().x, gateX (c.pointerDb), 1.0e-2f); // the handle follows the pointer
        }
    }
    release (*editor, { gateX (-70.0f), 150.0f });
    EXPECT_EQ (newSteps(), 1);
    EXPECT_EQ (document.history.getUndoName(), "NoiseGate");
    document.undo();
    EXPECT_FLOAT_EQ (value (id, "ratio"), 2.0f);
    EXPECT_FLOAT_EQ (value (id, "threshold_db"), -40.0f);
}

TEST_F (CurveEditors, AGateAtTheLowestThresholdKeepsItsRatioHandleInTheCorner)
{
    NoiseGate gate;
    gate.thresholdDb = -80.0f;
    gate.ratio = 10.0f;
    auto editor = open<DynamicsCurveEditor> (place (gate), Dynamics::gate);
    expectAt (editor->ratioHandle(), { 34.0f, 174.0f });
    // The threshold node shares the corner and wins the press.
    press (*editor, { 34.0f, 174.0f });
    drag (*editor, { 34.0f, 174.0f }, { gateX (-60.0f), 174.0f });
    EXPECT_NEAR (editor->live().threshold, -60.0f, 1.0e-3f);
    EXPECT_FLOAT_EQ (editor->live().ratio, 10.0f);
    release (*editor, { gateX (-60.0f), 174.0f });
}

// Waveshaper -------------------------------------------------------------------------------------

TEST_F (CurveEditors, SaturationDrawsTanhSoftAndUnityHardAtZeroDrive)
{
    Saturation saturation;
    saturation.driveDb = 0.0f;
    const auto id = place (saturation);
    auto editor = open<WaveshaperEditor> (id, Shaper::saturation);
    EXPECT_NEAR (editor->transfer (1.0f), 0.7616f, 1.0e-4f);
    EXPECT_NEAR (editor->transfer (-1.0f), -0.7616f, 1.0e-4f);
    document.setEffectParameter (id, "mode", 1.0f, false, 0.0f, false);
    EXPECT_FLOAT_EQ (editor->transfer (0.5f), 0.5f);
    EXPECT_FLOAT_EQ (editor->transfer (1.0f), 1.0f);
    document.setEffectParameter (id, "drive_db", 12.0f, false, 0.0f, false);
    EXPECT_NEAR (editor->transfer (1.0f), 1.0f / 3.981f, 1.0e-3f); // held below 1 / drive
}

TEST_F (CurveEditors, DriveDragsAreRelativeAndStopAtTheirLimits)
{
    Distortion distortion;
    distortion.driveDb = 18.0f;
    const auto id = place (distortion);
    auto editor = open<WaveshaperEditor> (id, Shaper::distortion);
    ASSERT_EQ (editor->plotArea().getHeight(), 144.0f);

    markHistory();
    press (*editor, { 150.0f, 100.0f });
    EXPECT_FLOAT_EQ (value (id, "drive_db"), 18.0f);       // the press alone moves nothing
    drag (*editor, { 150.0f, 100.0f }, { 150.0f, 28.0f }); // half the plot up: half of 60 dB
    EXPECT_NEAR (value (id, "drive_db"), 48.0f, 1.0e-3f);
    drag (*editor, { 150.0f, 100.0f }, { 150.0f, -200.0f });
    EXPECT_FLOAT_EQ (value (id, "drive_db"), 60.0f);
    drag (*editor, { 150.0f, 100.0f }, { 150.0f, 400.0f });
    EXPECT_FLOAT_EQ (value (id, "drive_db"), 0.0f);
    drag (*editor, { 150.0f, 100.0f }, { 150.0f, 124.0f });
    release (*editor, { 150.0f, 124.0f });
    EXPECT_NEAR (value (id, "drive_db"), 8.0f, 1.0e-3f);
    EXPECT_EQ (newSteps(), 1);
    EXPECT_EQ (document.history.getUndoName(), "Distortion");
    document.undo();
    EXPECT_FLOAT_EQ (value (id, "drive_db"), 18.0f);

    // A press beside the plot, in the label margin, starts nothing.
    markHistory();
    gesture (*editor, { { 10.0f, 100.0f }, { 10.0f, 20.0f } });
    EXPECT_EQ (newSteps(), 0);
    EXPECT_FLOAT_EQ (value (id, "drive_db"), 18.0f);
}

TEST_F (CurveEditors, SaturationDriveSpansThirtySixDecibels)
{
    Saturation saturation;
    saturation.driveDb = 6.0f;
    const auto id = place (saturation);
    auto editor = open<WaveshaperEditor> (id, Shaper::saturation);
    gesture (*editor, { { 150.0f, 100.0f }, { 150.0f, 64.0f } }); // a quarter of the plot up
    EXPECT_NEAR (value (id, "drive_db"), 15.0f, 1.0e-3f);
}

TEST_F (CurveEditors, TheBitcrusherQuantisesAsItsEffectAndHasNothingToDrag)
{
    Bitcrusher crusher;
    crusher.bitDepth = 1.0f;
    const auto id = place (crusher);
    auto editor = open<WaveshaperEditor> (id, Shaper::bitcrusher);
    struct Case
    {
        float bits, in, out;
    };
    // One bit: three levels; three bits: 2^3 - 1 = 7 steps above zero, as the effect rounds.
    for (const auto c : { Case { 1.0f, -0.9f, -1.0f }, Case { 1.0f, 0.3f, 0.0f }, Case { 1.0f, 0.6f, 1.0f },
                          Case { 3.0f, 0.3f, 2.0f / 7.0f }, Case { 3.0f, -1.0f, -1.0f }, Case { 3.0f, 0.5f / 7.0f, 1.0f / 7.0f } })
    {
        document.setEffectParameter (id, "bit_depth", c.bits, false, 0.0f, false);
        EXPECT_FLOAT_EQ (editor->transfer (c.in), c.out) << c.bits << " bits, " << c.in;
    }
    markHistory();
    gesture (*editor, { { 150.0f, 100.0f }, { 150.0f, 20.0f } });
    EXPECT_EQ (newSteps(), 0);
    EXPECT_FALSE (editor->isGestureActive());
}

// Ladder filter ----------------------------------------------------------------------------------

// A press changes nothing; a drag moves the node by its own movement along the axes it moved on
// (from the node, the node follows the pointer), and the whole gesture is one step that undo
// takes back.
TEST_F (CurveEditors, AFilterDragSetsWhatItMovesAsOneStep)
{
    LadderFilter filter;
    filter.cutoffHz = 800.0f;
    filter.resonance = 0.2f;
    const auto id = place (filter);
    auto editor = open<LadderFilterEditor> (id);

    markHistory();
    const auto pressed = editor->cutoffNode();
    press (*editor, pressed);
    EXPECT_FLOAT_EQ (value (id, "cutoff_hz"), 800.0f);
    EXPECT_FLOAT_EQ (value (id, "resonance"), 0.2f);

    const auto target = juce::Point<float> (pressed.x, editor->valueToY (0.0f, -36.0f, 12.0f));
    drag (*editor, pressed, target); // straight up: the resonance only
    EXPECT_FLOAT_EQ (value (id, "cutoff_hz"), 800.0f);
    auto settings = editor->live();
    EXPECT_NEAR (LadderFilterEditor::responseDb (settings.cutoffHz, settings), 0.0f, 0.01f);
    drag (*editor, pressed, { 200.0f, target.y }); // then across as well: the resonance stays
    EXPECT_NEAR (editor->cutoffNode().x, 200.0f, 1.0e-2f);
    EXPECT_FLOAT_EQ (value (id, "resonance"), settings.resonance);
    drag (*editor, pressed, { 120.0f, 120.0f });
    release (*editor, { 120.0f, 120.0f });

    EXPECT_EQ (newSteps(), 1);
    EXPECT_EQ (document.history.getUndoName(), "Move filter cutoff");
    document.undo();
    EXPECT_FLOAT_EQ (value (id, "cutoff_hz"), 800.0f);
    EXPECT_FLOAT_EQ (value (id, "resonance"), 0.2f);

    // Pressed beside the node, the node moves as far as the pointer does, never to the pointer:
    // 30 px to the left, and 10 px up at the cutoff it started from.
    const auto beside = pressed + juce::Point<float> (40.0f, 25.0f);
    press (*editor, beside);
    drag (*editor, beside, beside + juce::Point<float> (-30.0f, -10.0f));
    EXPECT_NEAR (editor->cutoffNode().x, pressed.x - 30.0f, 1.0e-2f);
    settings = editor->live();
    settings.cutoffHz = 800.0f;
    EXPECT_NEAR (editor->valueToY (LadderFilterEditor::responseDb (800.0f, settings), -36.0f, 12.0f), pressed.y - 10.0f, 0.05f);
    release (*editor, beside + juce::Point<float> (-30.0f, -10.0f));
    document.undo();

    // A click records nothing.
    markHistory();
    gesture (*editor, { pressed });
    EXPECT_EQ (newSteps(), 0);
}

// A node whose level lies above the scale is pinned to the plot's top edge: pressing it, or
// dragging it sideways with a pixel of jitter either way, keeps its resonance.
TEST_F (CurveEditors, APinnedFilterNodeKeepsItsResonanceThroughASidewaysDrag)
{
    LadderFilter filter;
    filter.cutoffHz = 1000.0f;
    filter.resonance = 0.95f;
    const auto id = place (filter);
    auto editor = open<LadderFilterEditor> (id);
    auto settings = editor->live();
    ASSERT_GT (LadderFilterEditor::responseDb (settings.cutoffHz, settings), 12.0f);
    const auto node = editor->cutoffNode();
    ASSERT_FLOAT_EQ (node.y, editor->plotArea().getY());

    markHistory();
    const auto pressed = node + juce::Point<float> (3.0f, 5.0f);
    press (*editor, pressed);
    EXPECT_FLOAT_EQ (value (id, "resonance"), 0.95f);
    EXPECT_FLOAT_EQ (value (id, "cutoff_hz"), 1000.0f);
    drag (*editor, pressed, pressed + juce::Point<float> (40.0f, 0.0f));
    EXPECT_FLOAT_EQ (value (id, "resonance"), 0.95f);
    EXPECT_GT (value (id, "cutoff_hz"), 1000.0f);
    for (const auto jitter : { 1.0f, -1.0f, 0.0f })
    {
        drag (*editor, pressed, pressed + juce::Point<float> (60.0f, jitter));
        EXPECT_NEAR (value (id, "resonance"), 0.95f, 0.01f) << jitter;
        EXPECT_FLOAT_EQ (editor->cutoffNode().y, editor->plotArea().getY()) << jitter;
    }
    release (*editor, pressed + juce::Point<float> (60.0f, 0.0f));
    EXPECT_EQ (newSteps(), 1);
    document.undo();
    EXPECT_FLOAT_EQ (value (id, "cutoff_hz"), 1000.0f);
}

TEST_F (CurveEditors, TheFilterNodeStopsAtTheAxisEndsAndTheMarginsIgnorePresses)
{
    LadderFilter filter;
    const auto id = place (filter);
    auto editor = open<LadderFilterEditor> (id);

    press (*editor, { 150.0f, 100.0f });
    drag (*editor, { 150.0f, 100.0f }, { 500.0f, 100.0f });
    EXPECT_FLOAT_EQ (value (id, "cutoff_hz"), 20000.0f);
    drag (*editor, { 150.0f, 100.0f }, { -50.0f, 100.0f });
    EXPECT_FLOAT_EQ (value (id, "cutoff_hz"), 20.0f);
    drag (*editor, { 150.0f, 100.0f }, { 150.0f, -400.0f }); // far over the top: the most resonance
    EXPECT_FLOAT_EQ (value (id, "resonance"), 1.0f);
    drag (*editor, { 150.0f, 100.0f }, { 150.0f, 400.0f }); // under the bottom: none
    EXPECT_FLOAT_EQ (value (id, "resonance"), 0.0f);
    release (*editor, { 150.0f, 400.0f });

    markHistory();
    gesture (*editor, { { 10.0f, 60.0f }, { 150.0f, 60.0f } });   // the level labels' margin
    gesture (*editor, { { 150.0f, 185.0f }, { 150.0f, 60.0f } }); // the frequency labels' margin
    EXPECT_EQ (newSteps(), 0);
}

TEST_F (CurveEditors, TheLevelAtTheCutoffRisesWithResonanceInEveryMode)
{
    for (int mode = 0; mode < 6; ++mode)
        for (const auto cutoff : { 20.0f, 1000.0f, 19000.0f })
        {
            LadderFilterEditor::Settings s;
            s.cutoffHz = cutoff;
            s.mode = mode;
            s.sampleRate = 48000.0;
            auto previous = -1000.0f;
            for (int step = 0; step <= 20; ++step)
            {
                s.resonance = (float) step / 20.0f;
                const auto level = LadderFilterEditor::responseDb (cutoff, s);
                EXPECT_GT (level, previous) << "mode " << mode << " at " << cutoff << " Hz";
                previous = level;
            }
            // and the drag's inverse finds the resonance back
            const auto wanted = 0.37f;
            s.resonance = wanted;
            EXPECT_NEAR (LadderFilterEditor::resonanceForLevel (LadderFilterEditor::responseDb (cutoff, s), s), wanted, 1.0e-4f);
        }
}
