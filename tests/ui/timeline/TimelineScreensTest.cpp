// Renders the time line with its waveform content in both themes into screens/ beside the test
// program, and checks a few pixels against the palette. The images are for a reviewer.

#include "tests/support/FloatFiles.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestSignals.h"
#include "tests/ui/timeline/TimelineTestSupport.h"
#include "ui/timeline/TimelineView.h"
#include "ui/timeline/WaveformView.h"

using looktest::pixelIs;

namespace
{
class TimelineScreens : public looktest::ThemedTest, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        looktest::ThemedTest::SetUp();
        useTheme (GetParam());
    }

    juce::String named (const char* screen) const { return juce::String (screen) + "-" + looktest::themeName(); }

    // Shows the document in a time line of the given size, with its clipping results in.
    std::unique_ptr<TimelineView> show (int width, int height)
    {
        auto view = std::make_unique<TimelineView> (document);
        view->setSize (width, height);
        view->setContent (&waveform);
        view->analyzeClipping();
        looktest::runUntil ([&]
                            { return document.getLength() == 0 || ! view->clipResults.empty(); });
        return view;
    }

    AudioDocument document;
    WaveformView waveform { document };
};

juce::AudioBuffer<float> clippedStereo()
{
    auto audio = timelinetest::sine (2, 3 * 48000, 0.6f, 3.0);
    // The left channel is driven into full scale in two places; the right stays clean.
    for (const auto& [from, to] : { std::pair<int, int> { 20000, 30000 }, std::pair<int, int> { 90000, 90003 } })
        for (int i = from; i < to; ++i)
            audio.setSample (0, i, juce::jlimit (-1.0f, 1.0f, audio.getSample (0, i) * 3.0f));
    return audio;
}
} // namespace

TEST_P (TimelineScreens, StereoSineWithSelectionPlayheadAndBand)
{
    timelinetest::load (document, timelinetest::sine (2, 5 * 48000, 0.8f, 2.0));
    auto view = show (1000, 420);
    view->setSelection ({ 48000, 96000 });
    view->setPlayheadSample (150000);
    view->setHighlightRegion ({ 170000, 210000 }, juce::Colour (0xffe0a030), {});

    const auto image = looktest::snapshot (*view, named ("timeline-sine"));
    const auto& p = palette();
    const int top = view->contentTop();
    EXPECT_TRUE (pixelIs (image, 500, 5, p.inset));                                // ruler
    EXPECT_TRUE (pixelIs (image, 5, top + 2, p.inset));                            // gutter
    EXPECT_TRUE (pixelIs (image, (int) view->sampleToX (150000), 3, p.accent, 2)); // playhead head
    EXPECT_TRUE (pixelIs (image, view->gutterWidth - 1, 10, p.inset.overlaidWith (p.hairline), 1));

    // Inside the selection the wash lies over the clipping strip's inset.
    const auto wash = p.text.withAlpha (p.isDark ? 0.12f : 0.16f);
    EXPECT_TRUE (pixelIs (image, (int) view->sampleToX (72000), top + 8, p.inset.overlaidWith (wash), 2));
    // At the sine's crest the column reaches from the zero line most of the way up.
    const int zeroLine = top + 16 + (420 - top - 32) / 4;
    EXPECT_FALSE (pixelIs (image, (int) view->sampleToX (30000), zeroLine - 30, p.inset, 8));
    EXPECT_TRUE (pixelIs (image, (int) view->sampleToX (30000), zeroLine - 85, p.inset));
    view->setContent (nullptr);
}

TEST_P (TimelineScreens, DefaultTempoStrip)
{
    timelinetest::load (document, timelinetest::sine (2, 5 * 48000, 0.5f, 2.0));
    auto view = show (1000, 240);
    const auto image = looktest::snapshot (*view, named ("timeline-tempo-default"));
    const auto& p = palette();
    EXPECT_EQ (view->contentTop(), 48);
    EXPECT_TRUE (pixelIs (image, 600, 34, p.surface)); // no grid lines while unset
    EXPECT_TRUE (pixelIs (image, 3, 28, p.inset));     // the strip's gutter part
    EXPECT_TRUE (pixelIs (image, 600, 47, p.surface.overlaidWith (p.hairline), 1));
    // "120 BPM · 4 / 4" in the dim colour: some pixel of the tempo field leaves the inset.
    bool drawn = false;
    for (int x = 46; x < 100 && ! drawn; ++x)
        for (int y = 30; y < 44 && ! drawn; ++y)
            drawn = ! pixelIs (image, x, y, p.inset, 8);
    EXPECT_TRUE (drawn);
    view->setContent (nullptr);
}

TEST_P (TimelineScreens, BeatGridWithBarLinesAndDoubtBadge)
{
    timelinetest::load (document, timelinetest::sine (2, 5 * 48000, 0.5f, 2.0));
    BeatGrid grid;
    grid.bpm = 120.0;
    grid.anchor = 12000; // bars every 96000 samples from here, beats every 24000
    grid.confidence = 0.4f;
    grid.context = "music";
    grid.beats = { 0.25, 0.75, 1.25 };
    document.setBeatGrid (grid, "user");
    timelinetest::flush (document);
    auto view = show (1000, 240);
    const auto image = looktest::snapshot (*view, named ("timeline-tempo-grid"));
    const auto& p = palette();

    const auto barX = (int) std::floor (view->sampleToX (108000));
    EXPECT_TRUE (pixelIs (image, barX, 36, p.accent, 2));  // bar line
    EXPECT_TRUE (pixelIs (image, barX, 44, p.surface, 2)); // bar lines end at 41
    EXPECT_TRUE (pixelIs (image, (int) std::floor (view->sampleToX (132000)), 31, p.surface.overlaidWith (p.accent.withAlpha (0.35f)), 3));
    EXPECT_TRUE (pixelIs (image, view->gutterWidth + 9, 42, juce::Colour (0xffe0a030), 2)); // the badge
    view->setContent (nullptr);
}

TEST_P (TimelineScreens, EmptyDocument)
{
    auto view = show (800, 240);
    const auto image = looktest::snapshot (*view, named ("timeline-empty"));
    const auto& p = palette();
    EXPECT_TRUE (pixelIs (image, 10, 10, p.canvas));
    EXPECT_TRUE (pixelIs (image, 10, 120, p.canvas.overlaidWith (p.hairline), 1));
    view->setContent (nullptr);
}

TEST_P (TimelineScreens, ClippedStereoFile)
{
    timelinetest::load (document, clippedStereo());
    auto view = show (1000, 360);
    ASSERT_EQ (view->clipResults.size(), 2u);
    EXPECT_GT (view->clipResults[0].clippedSampleCount, 0);
    EXPECT_EQ (view->clipResults[1].clippedSampleCount, 0);

    const auto image = looktest::snapshot (*view, named ("timeline-clipped"));
    const int top = view->contentTop();
    // The four-sample run is far narrower than a pixel and still drawn 2 px wide.
    const auto shortRun = (int) std::floor (view->sampleToX (90001));
    EXPECT_TRUE (pixelIs (image, shortRun, top + 8, juce::Colour (0xffe23b3b)));
    EXPECT_TRUE (pixelIs (image, shortRun + 1, top + 8, juce::Colour (0xffe23b3b)));
    const int secondLane = top + (360 - top) / 2;
    EXPECT_TRUE (pixelIs (image, shortRun, secondLane + 8, palette().inset));
    view->setContent (nullptr);
}

TEST_P (TimelineScreens, SilentAudioDrawsTheZeroLine)
{
    juce::AudioBuffer<float> silence (1, 48000);
    silence.clear();
    timelinetest::load (document, std::move (silence));
    auto view = show (600, 200);
    view->setClipStripVisible (false);
    const auto image = looktest::snapshot (*view, named ("timeline-silent"));
    const int middle = view->contentTop() + (200 - view->contentTop()) / 2;
    EXPECT_FALSE (pixelIs (image, 400, middle, palette().inset, 8));
    EXPECT_TRUE (pixelIs (image, 400, middle - 3, palette().inset));
    view->setContent (nullptr);
}

// 100 frames of NaN, +inf and -inf from a float file: drawn at full scale and counted in the
// gutter. Their coordinates used to crash JUCE's edge table.
TEST_P (TimelineScreens, FloatFileOfNonFiniteSamples)
{
    const auto folder = testsignals::makeTempFolder ("nonfinite");
    const auto file = testsignals::writeFloatWav (folder.getChildFile ("damaged.wav"), testsignals::nonFinite (2, 100));
    ASSERT_TRUE (document.loadWav (file));
    timelinetest::flush (document);
    ASSERT_TRUE (std::isnan (document.getRendered().getSample (0, 0))); // kept as read
    auto view = show (1000, 360);
    ASSERT_EQ (view->clipResults.size(), 2u);
    EXPECT_EQ (view->clipResults[0].clippedSampleCount, 66); // the infinities: a NaN has no level to clip
    EXPECT_EQ (waveform.peaks.nonFinite, (std::vector<juce::int64> { 100, 100 }));

    const auto image = looktest::snapshot (*view, named ("timeline-nonfinite"));
    const auto& p = palette();
    const int top = view->contentTop();
    const float waveHeight = (float) (360 - top) / 2.0f - 16.0f;
    const auto middle = (float) top + 16.0f + waveHeight / 2.0f;
    const auto halfUp = (int) (middle - waveHeight * 0.22f), halfDown = (int) (middle + waveHeight * 0.22f);
    // Sample 0 of the left channel is NaN (both ways), sample 1 +inf (up), sample 2 -inf (down).
    const auto columnOf = [&] (int sample)
    {
        return (int) std::floor ((view->sampleToX (sample) + view->sampleToX (sample + 1)) / 2.0f);
    };
    EXPECT_FALSE (pixelIs (image, columnOf (0), halfUp, p.inset, 8));
    EXPECT_FALSE (pixelIs (image, columnOf (0), halfDown, p.inset, 8));
    EXPECT_FALSE (pixelIs (image, columnOf (1), halfUp, p.inset, 8));
    EXPECT_TRUE (pixelIs (image, columnOf (1), halfDown, p.inset));
    EXPECT_TRUE (pixelIs (image, columnOf (2), halfUp, p.inset));
    EXPECT_FALSE (pixelIs (image, columnOf (2), halfDown, p.inset, 8));
    // The count is written in the warning colour under the levels: some pixel leaves the inset.
    bool counted = false;
    for (int x = 14; x < 100 && ! counted; ++x)
        for (int y = (int) middle + 22; y < (int) middle + 34 && ! counted; ++y)
            counted = ! pixelIs (image, x, y, p.inset, 40);
    EXPECT_TRUE (counted);
    view->setContent (nullptr);
    folder.deleteRecursively();
}

INSTANTIATE_TEST_SUITE_P (Themes, TimelineScreens, ::testing::Values (true, false), timelinetest::themeLabel);
