// The fade and LFO previews above the knobs: they draw from the document's current values.

#include "document/AudioDocument.h"
#include "effects/EffectCatalogue.h"
#include "tests/ui/look/LookTestSupport.h"
#include "ui/panes/EffectEditor.h"

#include <cmath>

namespace
{
// Tests two plots both by calling their static formulas and by measuring rendered images. A test
// places an effect in the document, hands the returned id to a display, takes a snapshot, then
// looks for accent-coloured pixels column by column. The pixel helpers turn a column into a row
// and a sequence of rows into a count of side changes, so expected values are rows of the plot.
// The display must get its size before the snapshot, because the expected rows and columns follow
// from that size.
class PreviewTest : public looktest::ThemedTest
{
protected:
    AudioDocument doc;

    void SetUp() override
    {
        looktest::ThemedTest::SetUp();
        // One second at 48 kHz, so sample positions convert directly: 12000 to 36000 reads as 0.25
        // s to 0.75 s.
        doc.setAudio (juce::AudioBuffer<float> (1, 48000), 48000.0, 24);
    }

    int place (const juce::String& name, std::initializer_list<std::pair<const char*, float>> values = {}, Selection range = { 0, 48000 })
    {
        auto effect = EffectSerialization::createEffectByName (name);
        // Values are set before the effect is applied; parameters not listed keep the effect's own
        // defaults.
        for (const auto& [id, value] : values)
            effect->setParameter (id, value);
        return doc.applyEffect (*effect, range, {});
    }

    // The mean row of the accent-coloured trace in a column, or -1 where it has none.
    static float traceRow (const juce::Image& image, int x, juce::Colour accent)
    {
        float sum = 0.0f;
        int count = 0;
        for (int y = 0; y < image.getHeight(); ++y)
        {
            const auto c = image.getPixelAt (x, y);
            // The three channel differences are summed, so strongly blended edge pixels drop out
            // while slight shading still counts.
            if (std::abs ((int) c.getRed() - (int) accent.getRed()) + std::abs ((int) c.getGreen() - (int) accent.getGreen()) + std::abs ((int) c.getBlue() - (int) accent.getBlue()) < 30)
            {
                sum += (float) y;
                ++count;
            }
        }
        return count > 0 ? sum / (float) count : -1.0f;
    }

    // How often the trace crosses the plot's middle row from left to right.
    static int crossings (const juce::Image& image, float middle, juce::Colour accent)
    {
        int count = 0, side = 0;
        for (int x = 10; x < image.getWidth() - 10; ++x)
        {
            const auto row = traceRow (image, x, accent);
            // Columns without a trace or within 3 rows of the middle keep the previous side, so
            // wobble around the middle adds no crossings.
            if (row < 0.0f || std::abs (row - middle) < 3.0f)
                continue;
            const int now = row < middle ? 1 : -1;
            // side is 0 until the first clear column, which therefore sets a side without being
            // counted.
            count += side != 0 && now != side ? 1 : 0;
            side = now;
        }
        return count;
    }
};
} // namespace

TEST_F (PreviewTest, AnExponentialFadeOutFallsAsTheSquareFromTheTopLeft)
{
    EXPECT_FLOAT_EQ (FadeEnvelopeDisplay::gainAt (0.0f, true, true), 1.0f);
    EXPECT_FLOAT_EQ (FadeEnvelopeDisplay::gainAt (0.5f, true, true), 0.25f);
    EXPECT_FLOAT_EQ (FadeEnvelopeDisplay::gainAt (0.5f, true, false), 0.5f);
    // A fade in squares the position itself: 0.25² = 0.0625.
    EXPECT_FLOAT_EQ (FadeEnvelopeDisplay::gainAt (0.25f, false, true), 0.0625f);

    for (const bool dark : { true, false })
    {
        // The theme is switched before the snapshot and before palette() is read, so the search
        // uses the accent the trace was drawn in.
        useTheme (dark);
        FadeEnvelopeDisplay display (doc, place ("Fade Out", { { "curve", 1.0f } }, { 12000, 36000 }));
        display.setSize (208, 120); // plot (8, 10, 192, 100)
        EXPECT_EQ (display.regionText(), juce::String (juce::CharPointer_UTF8 ("0.25s \xe2\x80\x93 0.75s")));
        const auto image = looktest::snapshot (display, "fade_out_exponential_" + looktest::themeName());
        EXPECT_NEAR (traceRow (image, 9, palette().accent), 10.0f, 2.0f);
        EXPECT_NEAR (traceRow (image, 8 + 96, palette().accent), 110.0f - 25.0f, 2.0f); // (1 - 0.5)² = 0.25
        // A quarter of the way across, the gain is 0.75² = 0.5625, which is 56.25 of the plot's
        // 100 rows above its bottom at 110.
        EXPECT_NEAR (traceRow (image, 8 + 48, palette().accent), 110.0f - 56.25f, 2.0f);
    }

    FadeEnvelopeDisplay whole (doc, place ("Fade In"));
    EXPECT_EQ (whole.regionText(), "full file");
    // No effect was placed under this id, and the text must then be empty rather than "full file".
    FadeEnvelopeDisplay gone (doc, 999);
    EXPECT_EQ (gone.regionText(), "");
}

TEST_F (PreviewTest, TheLfoPlotShowsTwoSecondsBetweenHalfAndTwelvePeriods)
{
    // Two seconds at 0.2 Hz would be 0.4 periods, raised to 0.5; at 10 Hz they would be 20, cut to
    // 12.
    EXPECT_FLOAT_EQ (LfoPreview::cyclesShown (0.2f), 0.5f);
    EXPECT_FLOAT_EQ (LfoPreview::cyclesShown (1.0f), 2.0f);
    EXPECT_FLOAT_EQ (LfoPreview::cyclesShown (10.0f), 12.0f);
    EXPECT_FLOAT_EQ (LfoPreview::cyclesShown (0.0f), 0.5f);
    // A zero rate has no finite period, so the caption shows 0.00 s.
    EXPECT_EQ (LfoPreview::caption (0.0f), juce::String (juce::CharPointer_UTF8 ("0.00 Hz  \xe2\x80\xa2  0.00 s")));
    EXPECT_EQ (LfoPreview::caption (4.0f), juce::String (juce::CharPointer_UTF8 ("4.00 Hz  \xe2\x80\xa2  0.25 s")));

    // (plot 8..88 below the caption; the trace runs from row 27 to row 85, middle 56)
    const auto draw = [this] (const char* name, std::initializer_list<std::pair<const char*, float>> values, LfoPreview::Style style)
    {
        LfoPreview preview (doc, place (name, values), style);
        preview.setSize (216, 96);
        return looktest::snapshot (preview, juce::String ("lfo_") + name + "_" + looktest::themeName());
    };
    const auto accent = palette().accent;

    // Half a sine period starts at the middle, peaks at the plot's centre and comes back without
    // changing side, hence no crossings.
    const auto slow = draw ("Tremolo", { { "rate_hz", 0.2f }, { "depth", 1.0f } }, LfoPreview::tremolo);
    EXPECT_NEAR (traceRow (slow, 8 + 100, accent), 27.0f, 2.0f); // the top of the one half period
    EXPECT_NEAR (traceRow (slow, 9, accent), 56.0f, 2.0f);
    EXPECT_EQ (crossings (slow, 56.0f, accent), 0);

    const auto fast = draw ("Tremolo", { { "rate_hz", 10.0f }, { "depth", 1.0f }, { "waveform", 2.0f } }, LfoPreview::tremolo);
    // Twelve periods make 24 half periods with 23 changes between them; the tolerance allows for
    // one lost or gained at the edges.
    EXPECT_NEAR (crossings (fast, 56.0f, accent), 23, 1); // twelve square periods

    // With no depth tremolo stays at full level, so the trace lies along the top row instead of
    // the middle.
    const auto flat = draw ("Tremolo", { { "depth", 0.0f } }, LfoPreview::tremolo);
    for (const int x : { 20, 100, 190 })
        EXPECT_NEAR (traceRow (flat, x, accent), 27.0f, 2.0f);

    // The sweep effects draw a sine whatever the waveform says; tremolo and auto-pan follow it.
    EXPECT_NEAR (LfoPreview::levelAt (LfoPreview::sweep, 2, 1.0f, 0.125f), 0.5f + 0.5f * std::sqrt (0.5f), 1e-5f);
    EXPECT_FLOAT_EQ (LfoPreview::levelAt (LfoPreview::autoPan, 2, 1.0f, 0.125f), 1.0f);
    EXPECT_FLOAT_EQ (LfoPreview::levelAt (LfoPreview::autoPan, 1, 1.0f, 0.0f), 1.0f);
    EXPECT_FLOAT_EQ (LfoPreview::levelAt (LfoPreview::tremolo, 2, 1.0f, 0.75f), 0.0f);
    // The sine is at its lowest at phase 0.75, where tremolo loses the whole depth: 1 - 0.4 = 0.6.
    EXPECT_FLOAT_EQ (LfoPreview::levelAt (LfoPreview::tremolo, 0, 0.4f, 0.75f), 0.6f);
    // Auto-pan rests at 0.5, and with zero depth the waveform number has no influence.
    EXPECT_FLOAT_EQ (LfoPreview::levelAt (LfoPreview::autoPan, 7, 0.0f, 0.3f), 0.5f);

    draw ("Chorus", {}, LfoPreview::sweep);
    LfoPreview orphan (doc, 999, LfoPreview::sweep); // defaults: 1 Hz, depth 0.5
    orphan.setSize (216, 96);
    const auto image = looktest::snapshot (orphan, "lfo_defaults_" + looktest::themeName());
    // Two periods are four half waves, with three side changes between them.
    EXPECT_EQ (crossings (image, 56.0f, accent), 3); // two periods
}
