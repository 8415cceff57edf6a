// The drawn curves against what the effects render: steady levels through the dynamics effects,
// every sample value through the waveshapers, and quiet sines through the ladder filter.

#include "effects/Bitcrusher.h"
#include "effects/Compressor.h"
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

namespace
{
constexpr double rate = 48000.0;

// The sign is dropped, so a negative sample has a level too. A gain of 0 gives minus infinity.
float db (float gain)
{
    return 20.0f * std::log10 (std::abs (gain));
}

// The settled output level of a steady (DC) input: a second at the level, after an optional
// tenth of a second at full scale.
float settledOutputDb (Effect& effect, float inputDb, bool fullScaleFirst)
{
    // At 48 kHz the lead is 4800 samples and is added to the full second, so the steady part has
    // the same length either way.
    const int lead = fullScaleFirst ? (int) rate / 10 : 0;
    juce::AudioBuffer<float> audio (1, lead + (int) rate);
    audio.clear();
    for (int i = 0; i < audio.getNumSamples(); ++i)
        audio.setSample (0, i, i < lead ? 1.0f : juce::Decibels::decibelsToGain (inputDb));
    effect.apply (audio, { 0, audio.getNumSamples() }, rate);
    // The input is constant, so one sample is already the level and no averaging is needed. The
    // last one is read because the effect has had a whole second to settle by then.
    return db (audio.getSample (0, audio.getNumSamples() - 1));
}

class CurvesMatchEffects : public curvetest::CurveEditorTest
{
};
} // namespace

TEST_F (CurvesMatchEffects, DynamicsCurvesAreTheSettledLevelsTheEffectsRender)
{
    struct Case
    {
        float threshold, ratio, makeup;
    };
    // Each threshold has inputs on both sides of it. For -20, the inputs -50, -30 and -21 lie
    // below and -12 and -3 above, so both parts of the curve are compared.
    for (const auto c : { Case { -20.0f, 4.0f, 0.0f }, Case { -36.0f, 10.0f, 6.0f }, Case { -6.0f, 1.5f, 0.0f } })
        for (const auto input : { -50.0f, -30.0f, -21.0f, -12.0f, -3.0f })
        {
            Compressor compressor;
            compressor.thresholdDb = c.threshold;
            compressor.ratio = c.ratio;
            compressor.makeupDb = c.makeup;
            // The four levels are threshold, ratio, ceiling and makeup, in that order. The ceiling
            // plays no part here and is left at 0.
            const DynamicsCurveEditor::Levels levels { c.threshold, c.ratio, 0.0f, c.makeup };
            EXPECT_NEAR (settledOutputDb (compressor, input, false), DynamicsCurveEditor::outDb (Dynamics::compressor, input, levels), 0.05f)
                << "compressor " << c.threshold << "/" << c.ratio << " at " << input;

            NoiseGate gate;
            gate.thresholdDb = c.threshold;
            gate.ratio = c.ratio;
            // The gate is given no makeup, even in the case where the compressor has 6 dB.
            const DynamicsCurveEditor::Levels gateLevels { c.threshold, c.ratio, 0.0f, 0.0f };
            EXPECT_NEAR (settledOutputDb (gate, input, false), DynamicsCurveEditor::outDb (Dynamics::gate, input, gateLevels), 0.05f)
                << "gate " << c.threshold << "/" << c.ratio << " at " << input;
        }

    // The limiter, for material whose onsets reach its wall.
    for (const auto ceiling : { -1.0f, -6.0f, -18.0f })
        for (const auto input : { -40.0f, -20.0f, -12.0f, -6.0f, -2.0f })
        {
            Limiter limiter;
            limiter.ceilingDb = ceiling;
            const DynamicsCurveEditor::Levels levels { 0.0f, 1.0f, ceiling, 0.0f };
            // The full-scale start drives the limiter before the steady level arrives, so the
            // value compared is the one it settles to after a loud onset. The tolerance is twice
            // that of the other two effects.
            EXPECT_NEAR (settledOutputDb (limiter, input, true), DynamicsCurveEditor::outDb (Dynamics::limiter, input, levels), 0.1f)
                << "limiter at " << ceiling << ", input " << input;
        }
}

TEST_F (CurvesMatchEffects, WaveshaperCurvesAreTheSamplesTheEffectsRender)
{
    // The ramp runs from -1 to 1 in steps of 0.001, with sample 1000 at 0, so each sample's value
    // is also an input on the curve's axis.
    juce::AudioBuffer<float> ramp (1, 2001);
    for (int i = 0; i < ramp.getNumSamples(); ++i)
        ramp.setSample (0, i, -1.0f + (float) i / 1000.0f);

    // The editor reads its settings from the placed effect, while the samples come from running
    // the same effect on a copy of the ramp, which keeps the inputs for the comparison. A mismatch
    // ends only this call, at the first bad sample, and not the whole test.
    const auto check = [&] (Effect& effect, WaveshaperEditor::Kind kind)
    {
        const auto id = place (effect);
        WaveshaperEditor editor (document, id, kind);
        auto rendered = ramp;
        effect.apply (rendered, { 0, rendered.getNumSamples() }, rate);
        for (int i = 0; i < ramp.getNumSamples(); ++i)
            ASSERT_NEAR (editor.transfer (ramp.getSample (0, i)), rendered.getSample (0, i), 1.0e-6f) << effect.getName() << " at " << ramp.getSample (0, i);
    };
    for (const int mode : { 0, 1 })
    {
        Saturation saturation;
        saturation.driveDb = 14.0f;
        saturation.mode = mode;
        check (saturation, WaveshaperEditor::Kind::saturation);
    }
    Bitcrusher crusher;
    crusher.sampleRateHz = (float) rate; // no holding: the curve is the quantiser
    // Three bits make coarse steps, and a mix of 0.6 blends them with the straight input, so the
    // curve must get both right.
    crusher.bitDepth = 3.0f;
    crusher.mix = 0.6f;
    check (crusher, WaveshaperEditor::Kind::bitcrusher);
}

TEST_F (CurvesMatchEffects, TheFilterCurveIsTheLevelOfQuietSinesThroughTheFilter)
{
    // Six modes, two resonances and five frequencies give 60 comparisons, with points below, at
    // and above the 1 kHz cutoff.
    for (int mode = 0; mode < 6; ++mode)
        for (const auto resonance : { 0.0f, 0.6f })
            for (const auto hz : { 150.0f, 700.0f, 1000.0f, 1400.0f, 6000.0f })
            {
                LadderFilter filter;
                filter.cutoffHz = 1000.0f;
                filter.resonance = resonance;
                filter.mode = mode;
                LadderFilterEditor::Settings s { 1000.0f, resonance, 1.0f, mode, rate };
                const auto expected = LadderFilterEditor::responseDb (hz, s);

                // The sine peaks at 0.001, 60 dB below full scale, so parts of the filter that
                // depend on level hardly change its shape.
                juce::AudioBuffer<float> audio (1, (int) rate);
                for (int i = 0; i < audio.getNumSamples(); ++i)
                    audio.setSample (0, i, 0.001f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / rate));
                filter.apply (audio, { 0, audio.getNumSamples() }, rate);
                // Only the second half is measured, which leaves out the filter's start. It lasts
                // half a second, and each frequency used fits a whole number of cycles into it,
                // such as 75 at 150 Hz, so the average is not skewed by a partial cycle.
                const auto half = audio.getNumSamples() / 2;
                // A sine's RMS is its peak divided by the square root of 2. Dividing by that turns
                // the measured level into the filter's gain, where 0 dB means unchanged.
                const auto measured = db (audio.getRMSLevel (0, half, half) / (0.001f / std::sqrt (2.0f)));
                // Far down the skirts the float ladder's own rounding sets the floor.
                if (expected > -40.0f)
                    EXPECT_NEAR (measured, expected, 0.25f) << "mode " << mode << ", resonance " << resonance << ", " << hz << " Hz";
                else
                    EXPECT_LT (measured, -35.0f) << "mode " << mode << ", resonance " << resonance << ", " << hz << " Hz";
            }
}
