#include "ui/timeline/SpectrogramView.h"
#include "document/ProjectBounds.h"
#include "document/SpectralEditBudget.h"
#include "effects/SpectralEdit.h"
#include "tests/support/TestSignals.h"
#include "tests/ui/timeline/TimelineTestSupport.h"
#include "ui/look/MessageBoxes.h"
#include "ui/timeline/TimelineView.h"

#include <cmath>

using spectrogram::FreqScale;

namespace
{
void pump (int ms)
{
    looktest::runUntil ([]
                        { return false; },
                        ms);
}

// A quiet noise bed under tones of the given frequencies (each at 0.2), on two channels.
juce::AudioBuffer<float> tones (double rate, double seconds, std::initializer_list<double> frequencies)
{
    const int samples = (int) (rate * seconds);
    auto audio = testsignals::noise (2, samples, 0.0005f, 3);
    for (const auto hz : frequencies)
    {
        const auto tone = testsignals::sine (2, samples, rate, hz, 0.2f);
        for (int c = 0; c < 2; ++c)
            audio.addFrom (c, 0, tone, c, 0, samples);
    }
    return audio;
}

// The level of one frequency in [start, end) of the first channel, by Goertzel's recurrence.
double toneLevel (const juce::AudioBuffer<float>& audio, double rate, double hz, juce::int64 start, juce::int64 end)
{
    const double w = juce::MathConstants<double>::twoPi * hz / rate;
    const double coefficient = 2.0 * std::cos (w);
    double s1 = 0.0, s2 = 0.0;
    for (auto i = start; i < end; ++i)
    {
        const double s0 = audio.getSample (0, (int) i) + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return std::sqrt (s1 * s1 + s2 * s2 - coefficient * s1 * s2) / (double) (end - start);
}

double levelChangeDb (double before, double after)
{
    return 20.0 * std::log10 (juce::jmax (after, 1.0e-12) / juce::jmax (before, 1.0e-12));
}

class SpectrogramViewTest : public looktest::ThemedTest
{
protected:
    void show (juce::AudioBuffer<float> audio, double rate, int width = 1000, int height = 400)
    {
        timelinetest::load (document, std::move (audio), rate);
        spectrogram.image = {}; // a picture of the audio before must not pass for this one
        view.setSize (width, height);
        view.setContent (&spectrogram);
        view.zoomToFit();
    }

    bool waitForImage()
    {
        return looktest::runUntil ([this]
                                   { return spectrogram.image.isValid() && spectrogram.cacheCoversView (view); },
                                   10000);
    }

    // Drags a shape in the content area with the time line's own mouse handlers.
    void drag (juce::Point<float> from, juce::Point<float> to, juce::ModifierKeys mods = {})
    {
        view.mouseDown (timelinetest::mouse (view, from, mods));
        view.mouseDrag (timelinetest::mouse (view, (from + to) * 0.5f, mods, from, true));
        view.mouseDrag (timelinetest::mouse (view, to, mods, from, true));
        view.mouseUp (timelinetest::mouse (view, to, mods, from, true));
        timelinetest::flush (document);
    }

    // The rows of the installed picture that are lit like its brightest one in a column.
    juce::Range<int> brightestRows (int column) const
    {
        const auto& picture = spectrogram.image;
        float best = 0.0f;
        for (int y = 0; y < picture.getHeight(); ++y)
            best = juce::jmax (best, picture.getPixelAt (column, y).getBrightness());
        int first = -1, last = -1;
        for (int y = 0; y < picture.getHeight(); ++y)
            if (picture.getPixelAt (column, y).getBrightness() >= best - 0.01f)
            {
                first = first < 0 ? y : first;
                last = y;
            }
        return { first, last + 1 };
    }

    AudioDocument document;
    SpectrogramView spectrogram { document };
    TimelineView view { document };
};
} // namespace

// 100 frames of NaN and infinities from a float file in the middle of quiet noise: the frames
// they reach are drawn at full level over every row, and the view paints around them.
TEST_F (SpectrogramViewTest, NonFiniteSamplesAreDrawnAtFullLevel)
{
    auto audio = testsignals::noise (2, 96000, 0.001f, 5);
    const auto bad = testsignals::nonFinite (2, 100);
    for (int c = 0; c < 2; ++c)
        audio.copyFrom (c, 48000, bad, c, 0, 100);
    show (std::move (audio), 48000.0);
    ASSERT_TRUE (waitForImage());

    const auto& picture = spectrogram.image;
    const auto lightest = spectrogram::magma (1.0f).getARGB();
    int fullColumns = 0;
    for (int x = 0; x < picture.getWidth(); ++x)
    {
        bool full = true;
        for (int y = 0; y < picture.getHeight() && full; ++y)
            full = picture.getPixelAt (x, y).getARGB() == lightest;
        fullColumns += full ? 1 : 0;
    }
    EXPECT_GT (fullColumns, 0);
    EXPECT_LT (fullColumns, picture.getWidth() / 4);
    looktest::snapshot (view, "spectrogram-nonfinite");
}

TEST_F (SpectrogramViewTest, ZoomBurstRendersOnceAfterTheLastStep)
{
    show (tones (44100.0, 20.0, { 1000.0 }), 44100.0);
    ASSERT_TRUE (waitForImage());
    pump (100); // the document's last change message renders once more
    ASSERT_TRUE (waitForImage());

    const int before = spectrogram.renderGeneration.load();
    for (int step = 0; step < 10; ++step)
    {
        view.zoomBy (0.9);
        pump (2);
    }
    ASSERT_TRUE (waitForImage());
    pump (100);
    EXPECT_EQ (spectrogram.renderGeneration.load(), before + 1);
    EXPECT_NEAR (spectrogram.imageSamplesPerPixel, view.samplesPerPixel, 1.0e-9);

    // A scroll within the margin and a zoom step of 0.1 % or less keep the picture.
    const int settled = spectrogram.renderGeneration.load();
    view.viewStart += 0.5 * view.samplesPerPixel * (double) view.contentWidth();
    view.clampView();
    spectrogram.viewChanged (view);
    view.samplesPerPixel *= 1.0005;
    spectrogram.viewChanged (view);
    pump (120);
    EXPECT_EQ (spectrogram.renderGeneration.load(), settled);
}

TEST_F (SpectrogramViewTest, PictureWidthCoversAScreenEitherSideCappedAtThreeScreensAndEight)
{
    show (tones (48000.0, 10.0, {}), 48000.0, 1150, 300); // content width 1000
    ASSERT_EQ (view.contentWidth(), 1000.0f);

    struct Case
    {
        double samplesPerPixel, viewStart;
        juce::int64 start, end;
        int width;
    };
    const Case cases[] = {
        { 100.0, 200000.0, 100000, 400000, 3000 }, // mid document: a screen either side
        { 100.0, 0.0, 0, 200000, 2000 },           // at the start the margin is cut
        { 1000.0, 0.0, 0, 480000, 480 },           // zoomed out past the document
        // Truncated edges can reach a sample more than three screens: the cap holds.
        { 0.0101, 100.95, 90, 121, 3008 },
    };
    for (const auto& c : cases)
    {
        view.samplesPerPixel = c.samplesPerPixel;
        view.viewStart = c.viewStart;
        const auto request = SpectrogramView::planRender (view, document.getLength());
        EXPECT_EQ (request.start, c.start) << c.samplesPerPixel;
        EXPECT_EQ (request.end, c.end) << c.samplesPerPixel;
        EXPECT_EQ (request.width, c.width) << c.samplesPerPixel;
        EXPECT_EQ (request.height, 300 - view.contentTop());
    }
    EXPECT_EQ (SpectrogramView::planRender (view, 0).width, 1);
}

TEST_F (SpectrogramViewTest, OnlyTheLatestRequestsPictureIsInstalled)
{
    show (tones (48000.0, 5.0, { 1000.0 }), 48000.0);
    ASSERT_TRUE (waitForImage());
    const auto shown = spectrogram.image;

    // A picture of an older request is dropped; of two that arrive together only the last,
    // current one is installed.
    const int current = spectrogram.renderGeneration.load();
    SpectrogramView::RenderRequest stale;
    stale.generation = current - 1;
    stale.samplesPerPixel = 7.0;
    spectrogram.deliverRender (stale, juce::Image (juce::Image::ARGB, 3, 3, true));
    pump (30);
    EXPECT_EQ (spectrogram.image, shown);

    auto fresh = stale;
    fresh.generation = current;
    spectrogram.deliverRender (fresh, juce::Image (juce::Image::ARGB, 5, 5, true));
    spectrogram.deliverRender (stale, juce::Image (juce::Image::ARGB, 3, 3, true));
    pump (30);
    EXPECT_EQ (spectrogram.image, shown);
    spectrogram.deliverRender (stale, juce::Image (juce::Image::ARGB, 3, 3, true));
    spectrogram.deliverRender (fresh, juce::Image (juce::Image::ARGB, 5, 5, true));
    pump (30);
    EXPECT_EQ (spectrogram.image.getWidth(), 5);
    EXPECT_EQ (spectrogram.imageSamplesPerPixel, 7.0);

    // A scale switch renders again with the new scale, however the earlier job ends.
    spectrogram.setScale (FreqScale::Mel);
    spectrogram.scheduleRender();
    ASSERT_TRUE (waitForImage());
    EXPECT_EQ (spectrogram.imageScale, FreqScale::Mel);
    EXPECT_EQ (spectrogram.scaleBox.getSelectedId(), 2);
}

TEST_F (SpectrogramViewTest, APictureFinishedAfterItsViewIsGoneGoesNowhere)
{
    // A job holds what it writes to; the view may go while the job still runs.
    auto doomed = std::make_unique<SpectrogramView> (document);
    const auto mailbox = doomed->renderMailbox;
    SpectrogramView::RenderRequest request;
    request.generation = doomed->renderGeneration.load();
    EXPECT_TRUE (mailbox->deliver (request, juce::Image (juce::Image::ARGB, 4, 4, true)));
    doomed.reset();
    pump (30);

    EXPECT_FALSE (mailbox->deliver (request, juce::Image (juce::Image::ARGB, 4, 4, true)));
    EXPECT_TRUE (mailbox->image.isNull());
    EXPECT_FALSE (mailbox->ready);
}

TEST_F (SpectrogramViewTest, ARecordingIsDrawnOnceTheTakeEnds)
{
    view.setSize (1000, 400);
    view.setContent (&spectrogram);
    document.beginRecording (2, 48000.0, 24);
    for (int block = 0; block < 20; ++block)
        document.appendRecorded (testsignals::sine (2, 4800, 48000.0, 1000.0, 0.3f));
    timelinetest::flush (document);
    // Long enough for a render of the take to finish, were one started.
    EXPECT_FALSE (looktest::runUntil ([this]
                                      { return spectrogram.image.isValid(); },
                                      2000));

    document.endRecording();
    timelinetest::flush (document);
    ASSERT_TRUE (waitForImage());
    EXPECT_EQ (spectrogram.imageEnd, document.getLength());
}

TEST_F (SpectrogramViewTest, GutterLabelsSitOnTheRenderedRowsOfTheirFrequencies)
{
    for (const double rate : { 44100.0, 96000.0 })
        for (const double hz : { 100.0, 1000.0, 10000.0 })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz rate, " + juce::String (hz) + " Hz tone");
            view.setContent (nullptr);
            show (tones (rate, 4.0, { hz }), rate, 1000, 1000);
            ASSERT_TRUE (waitForImage());
            const auto area = view.contentArea();
            ASSERT_EQ (spectrogram.image.getHeight(), area.getHeight());

            const auto lit = brightestRows (spectrogram.image.getWidth() / 2);
            const int labelRow = (int) spectrogram.hzToY (hz, area, rate) - area.getY();
            EXPECT_GE (labelRow, lit.getStart() - 1) << lit.getStart() << " .. " << lit.getEnd();
            EXPECT_LE (labelRow, lit.getEnd()) << lit.getStart() << " .. " << lit.getEnd();

            // The painted tick is there.
            const auto picture = view.createComponentSnapshot (view.getLocalBounds());
            EXPECT_NE (picture.getPixelAt (view.gutterWidth - 3, labelRow + area.getY()), palette().inset);
        }
}

TEST_F (SpectrogramViewTest, DrawnBoxBecomesASpectralEditOverTheToneItCovers)
{
    for (const double rate : { 44100.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        view.setContent (nullptr);
        spectrogram.currentEditId = -1;
        spectrogram.selection = {};
        show (tones (rate, 4.0, { 1000.0, 4000.0 }), rate);
        ASSERT_TRUE (waitForImage());
        spectrogram.setEditMode (true);

        // A box around the rows where the picture shows the 1 kHz tone, from 1 s to 3 s.
        const auto area = view.contentArea();
        const auto& picture = spectrogram.image;
        int toneRow = -1;
        for (int y = picture.getHeight() - 1; y >= 0 && toneRow < 0; --y)
            if (picture.getPixelAt (picture.getWidth() / 2, y).getBrightness() > 0.97f)
                toneRow = y; // the lowest bright row: the lower tone
        ASSERT_GE (toneRow, 0);
        const float y = (float) (area.getY() + toneRow);
        const float x1 = view.sampleToX ((juce::int64) rate), x2 = view.sampleToX ((juce::int64) (3 * rate));
        drag ({ x1, y - 12.0f }, { x2, y + 12.0f });

        ASSERT_EQ (document.effects.size(), 1u);
        const auto& instance = document.effects.front();
        EXPECT_EQ (spectrogram.currentEditId, instance.id);
        const auto* edit = dynamic_cast<const SpectralEdit*> (instance.effect.get());
        ASSERT_NE (edit, nullptr);
        EXPECT_EQ (edit->mode, SpectralEdit::Mode::Attenuate);
        EXPECT_EQ (edit->gainDb, -24.0f);
        EXPECT_FALSE (instance.region.fullFile);
        EXPECT_NEAR ((double) instance.region.start, rate, view.samplesPerPixel + 1.0);
        EXPECT_NEAR ((double) instance.region.end, 3.0 * rate, view.samplesPerPixel + 1.0);
        ASSERT_EQ (edit->mask.regions.size(), 1u);
        const auto& region = edit->mask.regions.front();
        EXPECT_LT (region.lowHz, 1000.0);
        EXPECT_GT (region.highHz, 1000.0);
        EXPECT_LT (region.highHz, 1500.0);
        EXPECT_GT (region.lowHz, 700.0);
        EXPECT_EQ (region.featherHz, 50.0);
        EXPECT_EQ (region.featherMs, 20.0);
        EXPECT_NEAR (region.startS, 0.0, 0.01);

        // In the rendered audio the tone under the box is gone and the other one stays.
        const auto original = tones (rate, 4.0, { 1000.0, 4000.0 });
        const auto& rendered = document.getRendered().toBuffer();
        const auto from = (juce::int64) (1.5 * rate), to = (juce::int64) (2.5 * rate);
        EXPECT_LT (levelChangeDb (toneLevel (original, rate, 1000.0, from, to), toneLevel (rendered, rate, 1000.0, from, to)), -15.0);
        EXPECT_NEAR (levelChangeDb (toneLevel (original, rate, 4000.0, from, to), toneLevel (rendered, rate, 4000.0, from, to)), 0.0, 1.0);

        spectrogram.setEditMode (false);
        document.undo();
        timelinetest::flush (document);
    }
}

TEST_F (SpectrogramViewTest, ShiftDragExtendsTheEditInOneStepAndAPlainDragMakesAnother)
{
    show (tones (48000.0, 4.0, { 1000.0 }), 48000.0);
    spectrogram.setEditMode (true);
    const auto area = view.contentArea();
    const float top = (float) area.getY();
    drag ({ view.sampleToX (48000), top + 100.0f }, { view.sampleToX (96000), top + 150.0f });
    ASSERT_NE (spectrogram.currentEditId, -1);
    const int id = spectrogram.currentEditId;
    // The inspector's change of the gain survives the extension.
    document.setEffectParameter (id, "gain_db", -10.0f, true, -24.0f, false);
    timelinetest::flush (document);
    const int steps = document.history.getPosition();

    drag ({ view.sampleToX (120000), top + 200.0f }, { view.sampleToX (150000), top + 260.0f }, juce::ModifierKeys::shiftModifier);
    ASSERT_EQ (document.effects.size(), 1u);
    EXPECT_EQ (spectrogram.currentEditId, id);
    EXPECT_EQ (document.history.getPosition(), steps + 1);
    EXPECT_EQ (document.history.getUndoName(), "Add to Spectral Edit");
    const auto& instance = document.effects.front();
    const auto* edit = dynamic_cast<const SpectralEdit*> (instance.effect.get());
    ASSERT_NE (edit, nullptr);
    EXPECT_EQ (edit->mask.regions.size(), 2u);
    EXPECT_EQ (edit->gainDb, -10.0f);
    EXPECT_NEAR ((double) instance.region.start, 48000.0, view.samplesPerPixel + 1.0);
    EXPECT_NEAR ((double) instance.region.end, 150000.0, view.samplesPerPixel + 1.0);
    // The overlay is the effect's mask in document time.
    ASSERT_EQ (spectrogram.selection.regions.size(), 2u);
    EXPECT_NEAR (spectrogram.selection.regions[1].startS, 2.5, 0.01);

    // One undo takes the extension back whole; the overlay follows.
    document.undo();
    timelinetest::flush (document);
    EXPECT_EQ (dynamic_cast<const SpectralEdit*> (document.effects.front().effect.get())->mask.regions.size(), 1u);
    EXPECT_EQ (spectrogram.selection.regions.size(), 1u);
    EXPECT_EQ (spectrogram.currentEditId, id);

    // A plain drag starts a second effect.
    drag ({ view.sampleToX (20000), top + 50.0f }, { view.sampleToX (40000), top + 90.0f });
    EXPECT_EQ (document.effects.size(), 2u);
    EXPECT_NE (spectrogram.currentEditId, id);
    EXPECT_EQ (spectrogram.selection.regions.size(), 1u);

    // Undoing the creation removes the overlay and the link to the effect.
    document.undo();
    timelinetest::flush (document);
    EXPECT_EQ (spectrogram.currentEditId, -1);
    EXPECT_TRUE (spectrogram.selection.regions.empty());
}

TEST_F (SpectrogramViewTest, SmallShapesAndPressesOutsideTheToolChangeNothing)
{
    show (tones (48000.0, 2.0, {}), 48000.0);
    const auto area = view.contentArea().toFloat();
    const auto middle = area.getCentre();

    // Outside edit mode the press makes a time selection.
    drag (middle, middle + juce::Point<float> (60.0f, 60.0f));
    EXPECT_TRUE (document.effects.empty());
    EXPECT_FALSE (view.selection.isEmpty());

    spectrogram.setEditMode (true);
    EXPECT_TRUE (spectrogram.shapeSwitch.isVisible());
    EXPECT_TRUE (spectrogram.editButton.toggledOn);
    drag (middle, middle + juce::Point<float> (4.0f, 60.0f)); // 4 px wide: too small
    EXPECT_TRUE (document.effects.empty());
    EXPECT_TRUE (spectrogram.selection.regions.empty());

    // A lasso of three points is kept as a closed polygon.
    spectrogram.shapeSwitch.setSelected (2);
    view.mouseDown (timelinetest::mouse (view, middle));
    view.mouseDrag (timelinetest::mouse (view, middle + juce::Point<float> (40.0f, 0.0f), {}, middle, true));
    view.mouseDrag (timelinetest::mouse (view, middle + juce::Point<float> (40.0f, 40.0f), {}, middle, true));
    view.mouseDrag (timelinetest::mouse (view, middle + juce::Point<float> (41.0f, 41.0f), {}, middle, true)); // within 3 px
    view.mouseUp (timelinetest::mouse (view, middle + juce::Point<float> (41.0f, 41.0f), {}, middle, true));
    timelinetest::flush (document);
    ASSERT_EQ (spectrogram.selection.regions.size(), 1u);
    EXPECT_EQ (spectrogram.selection.regions[0].shape, SpectralRegion::Shape::Polygon);
    EXPECT_EQ (spectrogram.selection.regions[0].points.size(), 3u);
    EXPECT_EQ (document.effects.size(), 1u);

    // Presses on the tool's own controls and the picture keep the tool; any other leaves it.
    spectrogram.mouseDown (timelinetest::mouse (spectrogram.editButton, { 3.0f, 3.0f }));
    spectrogram.mouseDown (timelinetest::mouse (view, middle));
    EXPECT_TRUE (spectrogram.editMode);
    spectrogram.mouseDown (timelinetest::mouse (view, { 20.0f, middle.y })); // the gutter
    EXPECT_FALSE (spectrogram.editMode);
    EXPECT_FALSE (spectrogram.shapeSwitch.isVisible());

    // Escape leaves it and is consumed; other keys pass.
    spectrogram.setEditMode (true);
    EXPECT_FALSE (spectrogram.keyPressed (juce::KeyPress ('a'), &view));
    EXPECT_TRUE (spectrogram.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey), &view));
    EXPECT_FALSE (spectrogram.editMode);
    EXPECT_FALSE (spectrogram.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey), &view));
}

// On a document whose edits hold all the shapes and nearly all the corners a document's may, a
// shape that would be added is refused with the reason, and a click, which adds nothing, is not.
TEST_F (SpectrogramViewTest, OnlyAShapeThatWouldBeAddedIsRefusedOnAFullDocument)
{
    show (tones (48000.0, 2.0, {}), 48000.0);
    spectrogram.setEditMode (true);

    // Unrendered edits, as a project would bring them: boxes up to the last shape, and a lasso
    // that leaves two corners, too few for another.
    SpectralRegion boxRegion;
    boxRegion.endS = 0.1;
    boxRegion.lowHz = 100.0;
    boxRegion.highHz = 200.0;
    SpectralRegion lassoRegion = boxRegion;
    lassoRegion.shape = SpectralRegion::Shape::Polygon;
    for (int i = 0; i < ProjectBounds::maxDocumentMaskPoints - 2; ++i)
        lassoRegion.points.emplace_back (0.1 * i / ProjectBounds::maxDocumentMaskPoints, i % 2 == 0 ? 100.0 : 200.0);
    std::vector<SpectralRegion> regions (ProjectBounds::maxDocumentMaskRegions - 1, boxRegion);
    regions.push_back (lassoRegion);
    for (size_t first = 0; first < regions.size(); first += ProjectBounds::maxMaskRegions)
    {
        SpectralMask mask;
        mask.regions.assign (regions.begin() + (std::ptrdiff_t) first,
                             regions.begin() + (std::ptrdiff_t) std::min (regions.size(), first + ProjectBounds::maxMaskRegions));
        EffectInstance instance;
        instance.id = 1000 + (int) document.effects.size();
        instance.effect = std::make_unique<SpectralEdit> (std::move (mask), SpectralEdit::Mode::Attenuate, -24.0f);
        instance.region = { true, 0, document.getLength() };
        document.effects.push_back (std::move (instance));
    }
    ASSERT_EQ (SpectralEditBudget::of (document).shapes, (size_t) ProjectBounds::maxDocumentMaskRegions);
    ASSERT_EQ (SpectralEditBudget::cornersLeft (document), 2u);

    std::vector<MessageBoxes::Box> asked;
    MessageBoxes::ScopedResponder responder ([&asked] (const MessageBoxes::Box& box)
                                             {
        asked.push_back (box);
        return 0; });
    const auto middle = view.contentArea().toFloat().getCentre();
    struct Gesture
    {
        const char* name;
        int shape;
        std::vector<juce::Point<float>> path; // after the press, which is at the middle
        bool refused;
    };
    const Gesture gestures[] = {
        { "a click with the box", SpectrogramView::box, {}, false },
        { "a click with the lasso", SpectrogramView::lasso, {}, false },
        { "a drawn box", SpectrogramView::box, { { 40.0f, 40.0f } }, true },
        { "a drawn lasso", SpectrogramView::lasso, { { 40.0f, 0.0f }, { 40.0f, 40.0f }, { 0.0f, 40.0f } }, true },
    };
    const auto effectsBefore = document.effects.size();
    for (const auto& gesture : gestures)
    {
        SCOPED_TRACE (gesture.name);
        asked.clear();
        spectrogram.shapeSwitch.setSelected (gesture.shape);
        view.mouseDown (timelinetest::mouse (view, middle));
        auto at = middle;
        for (const auto step : gesture.path)
        {
            at = middle + step;
            view.mouseDrag (timelinetest::mouse (view, at, {}, middle, true));
        }
        view.mouseUp (timelinetest::mouse (view, at, {}, middle, at != middle));
        EXPECT_FALSE (spectrogram.drawing);
        EXPECT_EQ (document.effects.size(), effectsBefore);
        if (gesture.refused)
        {
            ASSERT_EQ (asked.size(), 1u);
            EXPECT_EQ (asked[0].title, "Spectral edit not added");
            EXPECT_EQ (asked[0].message, SpectralEditBudget::fullMessage (document));
        }
        else
        {
            EXPECT_TRUE (asked.empty());
        }
    }
    spectrogram.setEditMode (false);
    document.effects.clear();
}

TEST_F (SpectrogramViewTest, AgentSelectionShowsUntilTheNextPressInEditMode)
{
    show (tones (48000.0, 2.0, {}), 48000.0);
    SpectralMask mask;
    SpectralRegion region;
    region.startS = 0.5;
    region.endS = 1.0;
    region.lowHz = 200.0;
    region.highHz = 2000.0;
    mask.regions.push_back (region);
    spectrogram.setAgentSelection (mask);
    ASSERT_EQ (spectrogram.agentSelection.regions.size(), 1u);

    const auto middle = view.contentArea().toFloat().getCentre();
    view.mouseDown (timelinetest::mouse (view, middle));
    view.mouseUp (timelinetest::mouse (view, middle));
    EXPECT_EQ (spectrogram.agentSelection.regions.size(), 1u); // not in edit mode

    spectrogram.setEditMode (true);
    view.mouseDown (timelinetest::mouse (view, middle, juce::ModifierKeys::shiftModifier));
    view.mouseUp (timelinetest::mouse (view, middle, juce::ModifierKeys::shiftModifier));
    EXPECT_TRUE (spectrogram.agentSelection.regions.empty());
}
