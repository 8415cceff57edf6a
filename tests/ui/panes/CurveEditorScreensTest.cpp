// The curve editors at the inspector's width in both themes, kept in screens/ for a reviewer,
// with a few pixels checked against the palette.

#include "effects/Bitcrusher.h"
#include "effects/Compressor.h"
#include "effects/Distortion.h"
#include "effects/LadderFilter.h"
#include "effects/Limiter.h"
#include "effects/NoiseGate.h"
#include "effects/Saturation.h"
#include "tests/ui/panes/CurveEditorTestSupport.h"
#include "ui/panes/DynamicsCurveEditor.h"
#include "ui/panes/EffectEditor.h"
#include "ui/panes/LadderFilterEditor.h"
#include "ui/panes/WaveshaperEditor.h"

using looktest::pixelIs;

namespace
{
// Each test places an effect in the document, opens its editor, saves a picture and compares a few
// pixels with the palette. The bool parameter chooses the theme, so each test runs once per theme.
class CurveEditorScreens : public curvetest::CurveEditorTest, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        CurveEditorTest::SetUp();
        // The theme is set before an editor is built or drawn, so the picture and the palette used
        // in the checks belong together.
        useTheme (GetParam());
    }

    // The editor the inspector would open for the effect, at 300 px wide.
    template <typename AnyEffect>
    std::unique_ptr<EffectEditor> editorFor (AnyEffect&& effect)
    {
        // The effect is placed in the document first because the editor is made for the stored
        // instance, not for the local object.
        auto editor = makeEffectEditor (*document.find (place (effect)), document, nullptr, nullptr);
        // The factory may return null. The editor is then passed on without a size, and tests that
        // check its type fail there.
        if (editor != nullptr)
            editor->setSize (300, editor->getPreferredHeight());
        return editor;
    }

    // The theme's name is part of the picture's name, so the second run does not overwrite the
    // first.
    juce::Image shoot (EffectEditor& editor, const char* name)
    {
        return looktest::snapshot (editor, juce::String ("curve-") + name + "-" + looktest::themeName());
    }

    // Every editor: the plot's inset and the accent at a handle's or curve point's centre.
    void expectPlotAndAccentAt (const juce::Image& image, juce::Point<float> accentPoint, juce::Point<int> insetPoint = { 280, 160 })
    {
        // The default inset point lies 8 px left of the plot's right edge and 14 px above its
        // bottom at a height of 190. A caller passes another point where the curve or a lower
        // editor rules this one out.
        const auto& p = palette();
        EXPECT_TRUE (pixelIs (image, insetPoint.x, insetPoint.y, p.inset, 2));
        // This pixel is in the margin, which must stay see-through. Checking alpha as well matters
        // because a fully transparent pixel may carry any colour values.
        EXPECT_TRUE (pixelIs (image, 2, 2, juce::Colours::transparentBlack) || image.getPixelAt (2, 2).getAlpha() == 0);
        // Handles and curves are drawn shapes, so the tolerance is 12 here against 2 for the flat
        // inset.
        EXPECT_TRUE (pixelIs (image, juce::roundToInt (accentPoint.x), juce::roundToInt (accentPoint.y), p.accent, 12));
    }
};
} // namespace

TEST_P (CurveEditorScreens, Compressor)
{
    Compressor compressor;
    compressor.thresholdDb = -24.0f;
    compressor.ratio = 4.0f;
    compressor.makeupDb = 4.0f;
    auto editor = editorFor (compressor);
    // This shows that the factory chose the right editor, and it guards the static cast further
    // down.
    ASSERT_NE (dynamic_cast<DynamicsCurveEditor*> (editor.get()), nullptr);
    EXPECT_FALSE (editor->showsAllParameters());
    EXPECT_EQ (editor->getHeight(), 190);
    const auto image = shoot (*editor, "compressor");
    auto& dynamics = static_cast<DynamicsCurveEditor&> (*editor);
    expectPlotAndAccentAt (image, dynamics.kneeNode());
    // The pixel is taken 2 px left of the handle's centre, while the knee node above is checked at
    // its centre.
    EXPECT_TRUE (pixelIs (image, juce::roundToInt (dynamics.ratioHandle().x) - 2, juce::roundToInt (dynamics.ratioHandle().y), palette().accentBright, 12));
}

TEST_P (CurveEditorScreens, NoiseGate)
{
    NoiseGate gate;
    gate.thresholdDb = -40.0f;
    gate.ratio = 3.0f;
    auto editor = editorFor (gate);
    const auto image = shoot (*editor, "noise-gate");
    auto& dynamics = static_cast<DynamicsCurveEditor&> (*editor);
    expectPlotAndAccentAt (image, dynamics.kneeNode());
    // The ratio handle on the bottom edge, where the curve leaves the plot.
    EXPECT_TRUE (pixelIs (image, juce::roundToInt (dynamics.ratioHandle().x), juce::roundToInt (dynamics.ratioHandle().y) - 3, palette().accentBright, 12));
}

TEST_P (CurveEditorScreens, Limiter)
{
    Limiter limiter;
    limiter.ceilingDb = -6.0f;
    auto editor = editorFor (limiter);
    const auto image = shoot (*editor, "limiter");
    // For the limiter the accent is looked for at the ceiling node, not at the knee used for the
    // other dynamics effects.
    expectPlotAndAccentAt (image, static_cast<DynamicsCurveEditor&> (*editor).ceilingNode());
}

TEST_P (CurveEditorScreens, Distortion)
{
    Distortion distortion;
    distortion.driveDb = 12.0f;
    distortion.mode = 1;
    distortion.bias = 0.1f;
    auto editor = editorFor (distortion);
    ASSERT_NE (dynamic_cast<WaveshaperEditor*> (editor.get()), nullptr);
    EXPECT_EQ (editor->getHeight(), 170);
    const auto image = shoot (*editor, "distortion");
    auto& shaper = static_cast<WaveshaperEditor&> (*editor);
    // The accent point is on the curve itself: input 0.5 on an axis from -1 to 1 is three quarters
    // across, and its height comes from the editor's own transfer function. This editor is 20 px
    // lower, so its plot ends near y 154 and the default inset point at y 160 would fall below it.
    const auto x = shaper.valueToX (0.5f, -1.0f, 1.0f);
    expectPlotAndAccentAt (image, { x, shaper.valueToY (shaper.transfer (0.5f), -1.0f, 1.0f) }, { 270, 120 });
}

// These two editors are only drawn and saved; no pixel is compared.
TEST_P (CurveEditorScreens, SaturationAndBitcrusher)
{
    Saturation saturation;
    saturation.driveDb = 12.0f;
    auto saturationEditor = editorFor (saturation);
    shoot (*saturationEditor, "saturation");
    Bitcrusher crusher;
    crusher.bitDepth = 3.0f;
    auto crusherEditor = editorFor (crusher);
    shoot (*crusherEditor, "bitcrusher");
}

TEST_P (CurveEditorScreens, LadderFilter)
{
    LadderFilter filter;
    filter.cutoffHz = 1200.0f;
    filter.resonance = 0.35f;
    filter.mode = 3;
    auto editor = editorFor (filter);
    ASSERT_NE (dynamic_cast<LadderFilterEditor*> (editor.get()), nullptr);
    EXPECT_EQ (editor->getHeight(), 190);
    const auto image = shoot (*editor, "ladder-filter");
    // The inset is checked in the lower left corner, 6 px in from the plot's left edge and 4 px
    // above its bottom.
    expectPlotAndAccentAt (image, static_cast<LadderFilterEditor&> (*editor).cutoffNode(), { 40, 170 });
}

namespace
{
// The label becomes the end of the test's name, as in Themes/CurveEditorScreens.Limiter/Dark.
// GoogleTest needs labels that are unique and free of spaces.
std::string themeLabel (const ::testing::TestParamInfo<bool>& theme)
{
    return theme.param ? "Dark" : "Light";
}
} // namespace

INSTANTIATE_TEST_SUITE_P (Themes, CurveEditorScreens, ::testing::Bool(), themeLabel);
