// Renders the time line with the spectrogram of a chirp, a drawn box with its overlay and the
// agent's selection, in both themes, into screens/ beside the test program.

#include "tests/ui/timeline/TimelineTestSupport.h"
#include "ui/timeline/SpectrogramView.h"
#include "ui/timeline/TimelineView.h"

#include <cmath>

using looktest::pixelIs;

namespace
{
class SpectrogramScreens : public looktest::ThemedTest, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        looktest::ThemedTest::SetUp();
        useTheme (GetParam());
    }

    AudioDocument document;
    SpectrogramView spectrogram { document };
};

// A logarithmic sweep from 50 Hz to 15 kHz over the whole length.
juce::AudioBuffer<float> chirp (double rate, double seconds)
{
    const int samples = (int) (rate * seconds);
    juce::AudioBuffer<float> audio (2, samples);
    const double low = 50.0, high = 15000.0, k = std::log (high / low) / seconds;
    for (int i = 0; i < samples; ++i)
    {
        const double t = (double) i / rate;
        const double phase = juce::MathConstants<double>::twoPi * low * (std::exp (k * t) - 1.0) / k;
        const auto value = 0.4f * (float) std::sin (phase);
        audio.setSample (0, i, value);
        audio.setSample (1, i, value);
    }
    return audio;
}
} // namespace

TEST_P (SpectrogramScreens, ChirpWithADrawnBoxAndTheAgentsSelection)
{
    constexpr double rate = 44100.0;
    timelinetest::load (document, chirp (rate, 6.0), rate);
    TimelineView view (document);
    view.setSize (1000, 420);
    view.setContent (&spectrogram);
    view.zoomToFit();
    ASSERT_TRUE (looktest::runUntil ([&]
                                     { return spectrogram.image.isValid() && spectrogram.cacheCoversView (view); },
                                     10000));

    // A box over the sweep between 2 s and 3 s, drawn with the tool.
    spectrogram.setEditMode (true);
    const auto area = view.contentArea();
    const float x1 = view.sampleToX ((juce::int64) (2.0 * rate)), x2 = view.sampleToX ((juce::int64) (3.0 * rate));
    const float y1 = spectrogram.hzToY (3000.0, area, rate), y2 = spectrogram.hzToY (300.0, area, rate);
    view.mouseDown (timelinetest::mouse (view, { x1, y1 }));
    view.mouseDrag (timelinetest::mouse (view, { x2, y2 }, {}, { x1, y1 }, true));
    view.mouseUp (timelinetest::mouse (view, { x2, y2 }, {}, { x1, y1 }, true));
    timelinetest::flush (document);
    ASSERT_EQ (document.effects.size(), 1u);
    ASSERT_TRUE (looktest::runUntil ([&]
                                     { return spectrogram.image.isValid() && spectrogram.cacheCoversView (view); },
                                     10000));

    SpectralMask agent;
    SpectralRegion patch;
    patch.shape = SpectralRegion::Shape::Ellipse;
    patch.startS = 4.2;
    patch.endS = 5.2;
    patch.lowHz = 2000.0;
    patch.highHz = 9000.0;
    agent.regions.push_back (patch);
    spectrogram.setAgentSelection (agent);

    const auto image = looktest::snapshot (view, "spectrogram-chirp-" + looktest::themeName());
    const auto& p = palette();
    // The box's outline in the accent, the hint pill at the top right, the gutter's inset.
    bool outlined = false;
    for (int y = (int) y1 - 1; y <= (int) y1 + 2; ++y)
        outlined = outlined || pixelIs (image, (int) ((x1 + x2) / 2.0f), y, p.accent, 24);
    EXPECT_TRUE (outlined);
    EXPECT_TRUE (pixelIs (image, 20, area.getBottom() - 10, p.inset));
    EXPECT_TRUE (spectrogram.shapeSwitch.isVisible());
    // Outside the sweep the picture is dark: the colour map's low end.
    EXPECT_LT (image.getPixelAt ((int) view.sampleToX ((juce::int64) (0.5 * rate)), area.getY() + 10).getBrightness(), 0.4f);
    spectrogram.setEditMode (false);
    view.setContent (nullptr);
}

INSTANTIATE_TEST_SUITE_P (Themes, SpectrogramScreens, ::testing::Values (true, false), timelinetest::themeLabel);
