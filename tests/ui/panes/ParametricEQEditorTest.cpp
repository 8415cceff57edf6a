// The equaliser's editor: its gestures as undo steps, the curve it draws, the band cards and
// the spectrum behind the graph.

#include "ui/panes/ParametricEQEditor.h"
#include "document/AudioDocument.h"
#include "effects/ParametricEQ.h"
#include "tests/support/MessagePump.h"
#include "tests/support/TestSignals.h"
#include "tests/ui/look/LookTestSupport.h"
#include "ui/look/ThemeManager.h"
#include "ui/panes/EqBackdrop.h"
#include "ui/panes/EqBandCard.h"

#include <cmath>
#include <functional>

namespace
{
using Band = ParametricEQ::Band;

Band band (ParametricEQ::BandType type, float freq, float gain, float q = 0.707f, bool on = true)
{
    Band b;
    b.type = type;
    b.freqHz = freq;
    b.gainDb = gain;
    b.q = q;
    b.on = on;
    return b;
}

// The editor on the pane's surface, as the inspector shows it, kept as a screen.
juce::Image screen (juce::Component& editor, const juce::String& name)
{
    struct Surface : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (ThemeManager::getInstance().palette.surface); }
    } surface;
    surface.setSize (editor.getWidth(), editor.getHeight());
    surface.addAndMakeVisible (editor);
    auto image = looktest::snapshot (surface, name);
    surface.removeChildComponent (&editor);
    return image;
}

class EqEditorTest : public looktest::ThemedTest
{
protected:
    AudioDocument doc;
    int effectId = -1;

    void place (std::vector<Band> bands, double rate = 48000.0)
    {
        doc.setAudio (testsignals::noise (1, (int) rate, 0.3f), rate, 24);
        ParametricEQ effect (std::move (bands));
        effectId = doc.applyEffect (effect, {}, {});
    }

    std::unique_ptr<ParametricEQEditor> makeEditor (int width = 300)
    {
        auto editor = std::make_unique<ParametricEQEditor> (doc, effectId);
        editor->setSize (width, 400);
        editor->setSize (width, editor->getPreferredHeight());
        return editor;
    }

    const ParametricEQ& eq() const { return *dynamic_cast<const ParametricEQ*> (doc.find (effectId)->effect.get()); }

    void drag (ParametricEQEditor& editor, juce::Point<float> from, juce::Point<float> to)
    {
        editor.mouseDown (looktest::mouseAt (editor, from));
        editor.mouseDrag (looktest::mouseAt (editor, (from + to) * 0.5f, true, from));
        editor.mouseDrag (looktest::mouseAt (editor, to, true, from));
        editor.mouseUp (looktest::mouseAt (editor, to, true, from));
    }
};
} // namespace

TEST_F (EqEditorTest, DraggingAHandleIsOneNamedStepThatUndoRestores)
{
    place ({ band (ParametricEQ::Peak, 1000.0f, 0.0f), band (ParametricEQ::LowPass, 8000.0f, 0.0f) });
    auto editor = makeEditor();
    const auto steps = doc.history.getPosition();

    // A peak moves both ways; the step carries the gesture's name.
    const auto from = editor->handlePosition (0);
    const juce::Point<float> to (editor->freqToX (250.0f), editor->gainToY (9.0f));
    drag (*editor, from, to);
    EXPECT_EQ (doc.history.getPosition(), steps + 1);
    EXPECT_EQ (doc.history.getUndoName(), "Move EQ band");
    EXPECT_NEAR (eq().bands[0].freqHz, 250.0f, 2.0f);
    EXPECT_NEAR (eq().bands[0].gainDb, 9.0f, 0.3f);
    doc.undo();
    EXPECT_EQ (eq().bands[0].freqHz, 1000.0f);
    EXPECT_EQ (eq().bands[0].gainDb, 0.0f);

    // A low-pass handle rides on the total curve and moves only sideways, still one named step.
    const auto lowPass = editor->handlePosition (1);
    EXPECT_NEAR (lowPass.y, editor->gainToY (eq().responseDb (8000.0f, 48000.0)), 0.01f);
    drag (*editor, lowPass, { editor->freqToX (2000.0f), lowPass.y - 40.0f });
    EXPECT_EQ (doc.history.getPosition(), steps + 1);
    EXPECT_EQ (doc.history.getUndoName(), "Move EQ band");
    EXPECT_NEAR (eq().bands[1].freqHz, 2000.0f, 20.0f);
    EXPECT_EQ (eq().bands[1].gainDb, 0.0f);
    doc.undo();
    EXPECT_EQ (eq().bands[1].freqHz, 8000.0f);

    // A click without movement selects and records nothing.
    editor->mouseDown (looktest::mouseAt (*editor, editor->handlePosition (1)));
    editor->mouseUp (looktest::mouseAt (*editor, editor->handlePosition (1)));
    EXPECT_EQ (editor->getSelectedBand(), 1);
    EXPECT_EQ (doc.history.getPosition(), steps);

    // A double click on the first handle removes it as one step, and the release that follows
    // records nothing for the band that took its place.
    const auto first = editor->handlePosition (0);
    editor->mouseDown (looktest::mouseAt (*editor, first));
    editor->mouseUp (looktest::mouseAt (*editor, first));
    editor->mouseDown (looktest::mouseAt (*editor, first));
    editor->mouseDoubleClick (looktest::mouseAt (*editor, first));
    editor->mouseUp (looktest::mouseAt (*editor, first));
    ASSERT_EQ (eq().bands.size(), 1u);
    EXPECT_EQ (doc.history.getPosition(), steps + 1);
    EXPECT_EQ (doc.history.getUndoName(), "Remove EQ band");
}

// A handle being dragged is drawn from the gesture, whatever the document says meanwhile; a
// change from outside never records anything on the editor's behalf.
TEST_F (EqEditorTest, ADraggedHandleIgnoresTheDocumentUntilReleased)
{
    place ({ band (ParametricEQ::Peak, 1000.0f, 0.0f) });
    auto editor = makeEditor();
    const auto from = editor->handlePosition (0);
    const juce::Point<float> to (editor->freqToX (400.0f), editor->gainToY (6.0f));
    editor->mouseDown (looktest::mouseAt (*editor, from));
    editor->mouseDrag (looktest::mouseAt (*editor, to, true, from));

    doc.setEffectParameter (effectId, "b0_freq", 5000.0f, false, 0.0f, false);
    editor->documentChanged();
    EXPECT_NEAR (editor->handlePosition (0).x, to.x, 0.5f);
    EXPECT_NEAR (editor->handlePosition (0).y, to.y, 0.5f);

    const auto steps = doc.history.getPosition();
    editor->mouseUp (looktest::mouseAt (*editor, to, true, from));
    EXPECT_EQ (doc.history.getPosition(), steps + 1);
    doc.undo();
    EXPECT_EQ (eq().bands[0].freqHz, 1000.0f);
    EXPECT_EQ (eq().bands[0].gainDb, 0.0f);
}

TEST_F (EqEditorTest, TheDrawnCurveIsTheEffectsOwnResponse)
{
    place ({ band (ParametricEQ::LowShelf, 120.0f, 6.0f), band (ParametricEQ::Peak, 1500.0f, -9.0f, 2.0f),
             band (ParametricEQ::HighPass, 40.0f, 0.0f), band (ParametricEQ::HighShelf, 9000.0f, 4.0f, 0.707f, false) });
    auto editor = makeEditor (600);
    const auto graph = editor->graphArea();
    const auto curve = editor->totalResponseCurve();
    ASSERT_EQ (curve.size(), (size_t) graph.getWidth() + 1);

    const auto image = screen (*editor, "eq-curve-" + looktest::themeName());
    for (const float hz : { 30.0f, 120.0f, 700.0f, 1500.0f, 4000.0f, 12000.0f })
    {
        const auto column = (int) std::lround (editor->freqToX (hz) - graph.getX());
        const auto& point = curve[(size_t) column];
        const auto db = eq().responseDb (editor->xToFreq (point.x), 48000.0);
        EXPECT_FLOAT_EQ (point.y, juce::jlimit (graph.getY(), graph.getBottom(), editor->gainToY (db))) << hz;
        // The stroke is painted there: the pixel leans to the accent, away from the graph's fill.
        const auto pixel = image.getPixelAt ((int) point.x, (int) std::lround (point.y));
        const auto inset = palette().inset;
        EXPECT_GT (std::abs (pixel.getBrightness() - inset.getBrightness()) + std::abs (pixel.getSaturation() - inset.getSaturation()), 0.2f) << hz;
    }

    // The axis ends at 0.45 of the rate (below 20 kHz); frequencies outside sit at the edges.
    AudioDocument lower;
    lower.setAudio (juce::AudioBuffer<float> (1, 44100), 44100.0, 16);
    ParametricEQ one;
    const auto id = lower.applyEffect (one, {}, {});
    ParametricEQEditor at44 (lower, id);
    at44.setSize (300, 400);
    EXPECT_FLOAT_EQ (at44.limitHz(), 19845.0f);
    EXPECT_FLOAT_EQ (at44.freqToX (10.0f), at44.graphArea().getX());
    EXPECT_FLOAT_EQ (at44.freqToX (21000.0f), at44.graphArea().getRight());
}

TEST_F (EqEditorTest, CardsAddRemoveAndSwitchTypesWithinEightBands)
{
    place ({ band (ParametricEQ::Peak, 999.6f, 0.0f) });
    auto editor = makeEditor();
    ASSERT_EQ (editor->getNumCards(), 1);
    auto* first = editor->getCard (0);
    EXPECT_EQ (first->freqText, "1000 Hz");
    EXPECT_EQ (first->gainText, "0.0 dB");
    EXPECT_EQ (editor->summaryLabel.getText(), "1 band");
    // A single band cannot go: not from the card, its menu or a double click on its handle.
    const auto menuItems = [&] (int index)
    {
        std::vector<std::pair<juce::String, bool>> items;
        const auto menu = editor->typeMenu (index);
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (! it.getItem().isSeparator)
                items.emplace_back (it.getItem().text, it.getItem().isEnabled);
        return items;
    };
    const auto single = menuItems (0);
    ASSERT_EQ (single.size(), 7u);
    EXPECT_EQ (single[3].first, "Low Pass");
    EXPECT_EQ (single[6].first, "Remove band");
    EXPECT_FALSE (single[6].second);
    EXPECT_EQ (menuItems (1).size(), 0u);
    EXPECT_FALSE (first->removeButton.isEnabled());
    EXPECT_TRUE (first->typeButton.isEnabled());
    editor->mouseDoubleClick (looktest::mouseAt (*editor, editor->handlePosition (0)));
    EXPECT_EQ (eq().bands.size(), 1u);

    // "+ Band" adds in the middle of the axis until there are eight.
    const auto steps = doc.history.getPosition();
    editor->addButton.triggerClick();
    ASSERT_TRUE (looktest::runUntil ([&]
                                     { return eq().bands.size() == 2; }));
    EXPECT_EQ (doc.history.getUndoName(), "Add EQ band");
    EXPECT_EQ (doc.history.getPosition(), steps + 1);
    EXPECT_NEAR (eq().bands[1].freqHz, std::sqrt (20.0f * 20000.0f), 0.5f);
    EXPECT_EQ (editor->getSelectedBand(), 1);
    editor->documentChanged();
    EXPECT_EQ (editor->getNumCards(), 2);
    EXPECT_EQ (editor->getCard (1)->freqText, "632 Hz");
    while (eq().bands.size() < 7)
        editor->addBandAt (100.0f * (float) eq().bands.size(), 3.0f);
    // A double click on the empty graph adds the eighth where it was clicked.
    const juce::Point<float> empty (editor->freqToX (15000.0f), editor->gainToY (-18.0f));
    ASSERT_LT (editor->hitBand (empty), 0);
    editor->mouseDoubleClick (looktest::mouseAt (*editor, empty));
    ASSERT_EQ (eq().bands.size(), 8u);
    EXPECT_NEAR (eq().bands[7].freqHz, 15000.0f, 150.0f);
    EXPECT_NEAR (eq().bands[7].gainDb, -18.0f, 0.5f);
    EXPECT_FALSE (editor->addButton.isEnabled());
    EXPECT_EQ (editor->summaryLabel.getText(), "8 bands");
    editor->addBandAt (300.0f, 0.0f);
    editor->mouseDoubleClick (looktest::mouseAt (*editor, { editor->freqToX (30.0f), editor->gainToY (20.0f) }));
    EXPECT_EQ (eq().bands.size(), 8u);
    EXPECT_EQ (editor->getPreferredHeight(), 256 + 126 * 8); // one column at 300 px

    // Switching type from the menu: a low-pass shows its slope and loses its gain steppers;
    // undo restores it.
    EXPECT_TRUE (menuItems (2)[6].second);
    editor->typeMenuChosen (2, 0); // dismissed
    EXPECT_EQ (eq().bands[2].type, ParametricEQ::Peak);
    editor->typeMenuChosen (2, 1 + ParametricEQ::LowPass);
    EXPECT_EQ (doc.history.getUndoName(), "EQ"); // a plain setting, named after the effect
    editor->documentChanged();
    auto* third = editor->getCard (2);
    EXPECT_EQ (third->typeText, "Low Pass");
    EXPECT_EQ (third->gainLabel, "Slope");
    EXPECT_EQ (third->gainText, "24 dB/oct");
    EXPECT_FALSE (third->gainUp.isVisible());
    EXPECT_TRUE (third->qUp.isVisible());
    doc.undo();
    editor->documentChanged();
    EXPECT_EQ (eq().bands[2].type, ParametricEQ::Peak);
    EXPECT_EQ (third->gainLabel, "Gain");

    // The menu's "Remove band" and the card's remove button remove their own band, each as
    // one step.
    editor->typeMenuChosen (7, 100);
    ASSERT_EQ (eq().bands.size(), 7u);
    EXPECT_EQ (doc.history.getUndoName(), "Remove EQ band");
    doc.undo();
    editor->documentChanged();
    ASSERT_EQ (eq().bands.size(), 8u);
    editor->getCard (2)->removeButton.triggerClick(); // the rack was built again
    ASSERT_TRUE (looktest::runUntil ([&]
                                     { return eq().bands.size() == 7; }));
    EXPECT_EQ (doc.history.getUndoName(), "Remove EQ band");
    EXPECT_EQ (editor->getNumCards(), 7);
    EXPECT_TRUE (editor->addButton.isEnabled());
    doc.undo();
    EXPECT_EQ (eq().bands.size(), 8u);
}

TEST_F (EqEditorTest, StepsToggleAndResetAreEachOneStep)
{
    place ({ band (ParametricEQ::Peak, 1000.0f, 23.8f, 9.95f), band (ParametricEQ::HighPass, 60.0f, 3.0f) });
    auto editor = makeEditor();
    auto* card = editor->getCard (0);
    const auto steps = doc.history.getPosition();

    card->freqUp.triggerClick();
    card->gainUp.triggerClick();
    card->qUp.triggerClick();
    ASSERT_TRUE (looktest::runUntil ([&]
                                     { return doc.history.getPosition() == steps + 3; }));
    EXPECT_NEAR (eq().bands[0].freqHz, 1122.462f, 0.01f);
    EXPECT_EQ (eq().bands[0].gainDb, 24.0f); // clamped
    EXPECT_EQ (eq().bands[0].q, 10.0f);
    doc.undo();
    EXPECT_FLOAT_EQ (eq().bands[0].q, 9.95f);

    card->onSwitch.triggerClick();
    ASSERT_TRUE (looktest::runUntil ([&]
                                     { return ! eq().bands[0].on; }));
    editor->documentChanged();
    EXPECT_FALSE (card->onSwitch.on);
    looktest::snapshot (*card, "eq-card-off-" + looktest::themeName());

    editor->resetButton.triggerClick();
    ASSERT_TRUE (looktest::runUntil ([&]
                                     { return eq().bands[0].on; }));
    EXPECT_EQ (doc.history.getUndoName(), "Reset EQ");
    EXPECT_EQ (eq().bands[0].gainDb, 0.0f);
    EXPECT_EQ (eq().bands[1].gainDb, 3.0f); // no gain on a high-pass to reset
}

TEST_F (EqEditorTest, AWheelBurstIsOneStepPerBand)
{
    place ({ band (ParametricEQ::Peak, 200.0f, 0.0f, 1.0f), band (ParametricEQ::Peak, 5000.0f, 0.0f, 1.0f) });
    auto editor = makeEditor();
    const auto steps = doc.history.getPosition();
    juce::MouseWheelDetails up {};
    up.deltaY = 0.5f;
    for (int i = 0; i < 3; ++i)
        editor->mouseWheelMove (looktest::mouseAt (*editor, editor->handlePosition (0)), up);
    EXPECT_NEAR (eq().bands[0].q, 1.953125f, 1.0e-4f);
    EXPECT_EQ (doc.history.getPosition(), steps); // live until the burst ends

    // A burst over another band first commits the pending one.
    editor->mouseWheelMove (looktest::mouseAt (*editor, editor->handlePosition (1)), up);
    EXPECT_EQ (doc.history.getPosition(), steps + 1);
    ASSERT_TRUE (looktest::runUntil ([&]
                                     { return doc.history.getPosition() == steps + 2; }));
    doc.undo();
    EXPECT_EQ (eq().bands[1].q, 1.0f);
    doc.undo();
    EXPECT_EQ (eq().bands[0].q, 1.0f);
}

TEST_F (EqEditorTest, CardLayoutAndTexts)
{
    ParametricEQEditor::BandCard card;
    card.setSize (158, 116);
    EXPECT_EQ (card.onSwitch.getBounds(), juce::Rectangle<int> (11, 10, 16, 16));
    EXPECT_EQ (card.dot, juce::Rectangle<int> (34, 14, 7, 7));
    EXPECT_EQ (card.typeButton.getBounds(), juce::Rectangle<int> (48, 10, 83, 16));
    EXPECT_EQ (card.removeButton.getBounds(), juce::Rectangle<int> (131, 10, 16, 16));
    EXPECT_EQ (card.qRow, juce::Rectangle<int> (11, 82, 121, 22));
    EXPECT_EQ (card.gainDown.getBounds(), juce::Rectangle<int> (132, 70, 15, 10));

    card.update (band (ParametricEQ::HighShelf, 1000.0f, 2.26f, 1.234f), true, ParametricEQEditor::bandColour (9), true);
    EXPECT_EQ (card.freqText, "1.00 kHz");
    EXPECT_EQ (card.gainText, "+2.3 dB");
    EXPECT_EQ (card.qText, "1.23");
    EXPECT_EQ (card.bandColour, juce::Colour (0xff7a7cf5));
    card.update (band ((ParametricEQ::BandType) 9, 50.0f, -3.0f), false, ParametricEQEditor::bandColour (0), false);
    // A type out of range renders as a peak, gain included, and reads as one.
    EXPECT_EQ (card.typeText, "Peak");
    EXPECT_EQ (card.gainText, "-3.0 dB");
    EXPECT_FALSE (card.removeButton.isEnabled());
}

// With the effect gone the graph shows only its grid, the summary reads 0 bands and gestures
// do nothing.
TEST_F (EqEditorTest, WithoutItsEffectEverythingDoesNothing)
{
    place ({ band (ParametricEQ::Peak, 1000.0f, 3.0f), band (ParametricEQ::Peak, 3000.0f, 3.0f) });
    auto editor = makeEditor();
    doc.removeEffect (effectId);
    editor->documentChanged();
    EXPECT_EQ (editor->summaryLabel.getText(), "0 bands");
    const auto steps = doc.history.getPosition();
    editor->addBandAt (500.0f, 0.0f);
    editor->removeBand (0);
    editor->stepQ (0, true);
    editor->mouseDoubleClick (looktest::mouseAt (*editor, { 100.0f, 100.0f }));
    EXPECT_EQ (doc.history.getPosition(), steps);
    EXPECT_TRUE (editor->totalResponseCurve().empty());
    editor->recomputeSpectrum();
    EXPECT_TRUE (editor->getBackdrop().levels.empty());
}

// NaN and infinities leave bands without a level: the display range follows the finite ones
// and the rest are drawn at its top, never at a coordinate of their own.
TEST_F (EqEditorTest, TheBackdropDrawsBandsWithoutALevelAtTheTop)
{
    auto audio = testsignals::sine (1, 48000, 48000.0, 1000.0, 0.5f);
    audio.copyFrom (0, 20000, testsignals::nonFinite (1, 100), 0, 0, 100);
    const auto damaged = EqBackdrop::measure (audio, { 0, 48000 }, 48000.0);
    ASSERT_EQ (damaged.levels.size(), (size_t) EqBackdrop::numBands);
    EXPECT_TRUE (std::isfinite (damaged.top));
    EXPECT_TRUE (std::isfinite (damaged.bottom));
    for (const auto level : damaged.levels)
        EXPECT_TRUE (std::isfinite (level));

    const auto nothingElse = EqBackdrop::measure (testsignals::nonFinite (2, 48000), { 0, 48000 }, 48000.0);
    ASSERT_FALSE (nothingElse.levels.empty());
    for (const auto level : nothingElse.levels)
        EXPECT_EQ (level, nothingElse.top);
}

TEST_F (EqEditorTest, TheBackdropDropsStaleResults)
{
    const auto audio = std::make_shared<const juce::AudioBuffer<float>> (testsignals::sine (1, 96000, 48000.0, 1000.0, 0.5f));
    EqBackdrop backdrop;
    std::vector<EqBackdrop::Levels> delivered;
    backdrop.onResult = [&] (const EqBackdrop::Levels& levels)
    {
        delivered.push_back (levels);
    };

    const auto first = backdrop.request (audio, { 0, 96000 }, 48000.0);
    const auto second = backdrop.request (audio, { 0, 48000 }, 48000.0);
    EXPECT_GT (second, first);
    EXPECT_FALSE (backdrop.accept (first, {}));
    ASSERT_TRUE (looktest::runUntil ([&]
                                     { return ! delivered.empty(); }));
    juce::Thread::sleep (50);
    testsupport::pumpMessages (50);
    ASSERT_EQ (delivered.size(), 1u);
    const auto& levels = delivered.front();
    ASSERT_EQ (levels.levels.size(), (size_t) EqBackdrop::numBands);
    const auto loudest = (size_t) std::distance (levels.levels.begin(), std::max_element (levels.levels.begin(), levels.levels.end()));
    EXPECT_NEAR (levels.centres[loudest], 1000.0f, 150.0f);
    EXPECT_FLOAT_EQ (levels.top, levels.levels[loudest] + 12.0f);

    // A cancel drops the running measurement too.
    backdrop.request (audio, { 0, 96000 }, 48000.0);
    backdrop.cancel();
    juce::Thread::sleep (100);
    testsupport::pumpMessages (100);
    EXPECT_EQ (delivered.size(), 1u);

    // A backdrop that goes while its worker measures waits for it and delivers nothing.
    bool late = false;
    {
        EqBackdrop leaving;
        leaving.onResult = [&] (const EqBackdrop::Levels&)
        {
            late = true;
        };
        leaving.request (audio, { 0, 96000 }, 48000.0);
        juce::Thread::sleep (1);
    }
    testsupport::pumpMessages (100);
    EXPECT_FALSE (late);

    // Only the first eight seconds are measured: a long region equals its opening.
    const auto longAudio = testsignals::noise (1, 48000 * 10, 0.3f);
    const auto whole = EqBackdrop::measure (longAudio, { 0, longAudio.getNumSamples() }, 48000.0);
    const auto opening = EqBackdrop::measure (longAudio, { 0, 48000 * 8 }, 48000.0);
    EXPECT_EQ (whole.levels, opening.levels);
}

TEST_F (EqEditorTest, TheEditorShowsTheBackdropOfItsRegion)
{
    place ({ band (ParametricEQ::Peak, 1000.0f, 0.0f) });
    auto editor = makeEditor();
    ASSERT_TRUE (looktest::runUntil ([&]
                                     { return ! editor->getBackdrop().levels.empty(); }));
    EXPECT_EQ (editor->getBackdrop().centres.size(), (size_t) EqBackdrop::numBands);
}

// An eight-band equaliser at the inspector's width, in both themes.
TEST_F (EqEditorTest, EightBandsScreensInBothThemes)
{
    place ({ band (ParametricEQ::HighPass, 35.0f, 0.0f), band (ParametricEQ::LowShelf, 110.0f, 4.0f),
             band (ParametricEQ::Peak, 350.0f, -5.0f, 1.4f), band (ParametricEQ::Peak, 900.0f, 2.5f, 2.0f),
             band (ParametricEQ::Notch, 2400.0f, 0.0f, 6.0f), band (ParametricEQ::Peak, 4200.0f, 3.0f, 0.9f, false),
             band (ParametricEQ::HighShelf, 9000.0f, -3.5f), band (ParametricEQ::LowPass, 16000.0f, 0.0f) });
    for (const bool dark : { true, false })
    {
        useTheme (dark);
        for (const int width : { 300, 520 })
        {
            auto editor = makeEditor (width);
            editor->selectBand (3);
            ASSERT_TRUE (looktest::runUntil ([&]
                                             { return ! editor->getBackdrop().levels.empty(); }));
            const auto image = screen (*editor, "eq-8-bands-" + juce::String (width) + "-" + looktest::themeName());
            const auto graph = editor->graphArea();
            EXPECT_TRUE (looktest::pixelIs (image, (int) graph.getX() + 2, (int) graph.getY() + 2, palette().inset, 8));
            EXPECT_EQ (editor->getNumCards(), 8);
        }
    }
}

// A wheel burst still waiting for its commit is recorded before the editor adds, removes or
// resets bands, or records a step of its own: undoing both steps brings back every band as it
// was, Q included.
TEST_F (EqEditorTest, AWheelBurstIsRecordedBeforeTheNextStep)
{
    using Change = std::function<void (ParametricEQEditor&)>;
    const std::pair<const char*, Change> changes[] = {
        { "Remove EQ band", [] (ParametricEQEditor& editor)
          {
              // The double click that removes the wheeled band itself.
              const auto at = looktest::mouseAt (editor, editor.handlePosition (0));
              editor.mouseDown (at);
              editor.mouseUp (at);
              editor.mouseDown (at);
              editor.mouseDoubleClick (at);
              editor.mouseUp (at);
          } },
        { "Add EQ band", [] (ParametricEQEditor& editor)
          {
              editor.addButton.triggerClick();
          } },
        { "Reset EQ", [] (ParametricEQEditor& editor)
          {
              editor.resetButton.triggerClick();
          } },
        { "EQ", [] (ParametricEQEditor& editor)
          {
              editor.getCard (0)->qUp.triggerClick();
          } },
    };
    for (const auto& [undoName, change] : changes)
    {
        place ({ band (ParametricEQ::Peak, 200.0f, 3.0f, 1.0f), band (ParametricEQ::Peak, 5000.0f, 0.0f, 2.0f) });
        auto editor = makeEditor();
        const auto steps = doc.history.getPosition();
        juce::MouseWheelDetails up {};
        up.deltaY = 0.5f;
        editor->mouseWheelMove (looktest::mouseAt (*editor, editor->handlePosition (0)), up);
        change (*editor);
        ASSERT_TRUE (looktest::runUntil ([&]
                                         { return doc.history.getPosition() > steps; }))
            << undoName;
        looktest::runUntil ([]
                            { return false; },
                            600); // past the wheel's commit delay
        EXPECT_EQ (doc.history.getPosition(), steps + 2) << undoName;
        EXPECT_EQ (doc.history.getUndoName(), undoName);
        doc.undo();
        EXPECT_EQ (doc.history.getUndoName(), "EQ") << undoName; // the wheel's own step
        doc.undo();
        ASSERT_EQ (eq().bands.size(), 2u) << undoName;
        EXPECT_EQ (eq().bands[0].q, 1.0f) << undoName;
        EXPECT_EQ (eq().bands[0].gainDb, 3.0f) << undoName;
        EXPECT_EQ (eq().bands[1].q, 2.0f) << undoName;
        doc.removeEffect (effectId);
    }
}

// Bands replaced from outside (here by a second editor of the same equaliser) while a wheel burst
// or a handle drag is pending: the gesture ends without recording, so nothing of one band is
// written into the band that took its place.
TEST_F (EqEditorTest, AGestureWhoseBandsWereReplacedFromOutsideRecordsNothing)
{
    place ({ band (ParametricEQ::Peak, 100.0f, 0.0f, 1.0f), band (ParametricEQ::Peak, 1000.0f, 0.0f, 2.0f),
             band (ParametricEQ::Peak, 8000.0f, 0.0f, 3.0f) });
    auto editor = makeEditor();
    auto outside = makeEditor();

    // The wheel's delayed commit finds the bands replaced (before the editor hears of it).
    auto steps = doc.history.getPosition();
    juce::MouseWheelDetails up {};
    up.deltaY = 0.5f;
    editor->mouseWheelMove (looktest::mouseAt (*editor, editor->handlePosition (1)), up);
    outside->removeBand (0);
    looktest::runUntil ([]
                        { return false; },
                        600);
    EXPECT_EQ (doc.history.getPosition(), steps + 1); // the removal alone
    ASSERT_EQ (eq().bands.size(), 2u);
    EXPECT_EQ (eq().bands[1].q, 3.0f); // the band now second keeps its own Q

    // A drag under way when the editor hears of the new bands.
    editor->documentChanged();
    steps = doc.history.getPosition();
    const auto from = editor->handlePosition (0);
    editor->mouseDown (looktest::mouseAt (*editor, from));
    editor->mouseDrag (looktest::mouseAt (*editor, from + juce::Point<float> (30.0f, -20.0f), true, from));
    const auto dragged = eq().bands[0];
    outside->documentChanged();
    outside->removeBand (1);
    editor->documentChanged();
    editor->mouseDrag (looktest::mouseAt (*editor, from + juce::Point<float> (60.0f, -30.0f), true, from));
    editor->mouseUp (looktest::mouseAt (*editor, from + juce::Point<float> (60.0f, -30.0f), true, from));
    EXPECT_EQ (doc.history.getPosition(), steps + 1);
    ASSERT_EQ (eq().bands.size(), 1u);
    EXPECT_EQ (eq().bands[0].freqHz, dragged.freqHz);
    EXPECT_EQ (eq().bands[0].gainDb, dragged.gainDb);
}

// Undo or redo right after a wheel burst or during a handle drag: the gesture so far becomes
// its own step first, so the undo takes back the gesture, not the step before it, and its
// later commit leaves the redo in place.
TEST_F (EqEditorTest, AnUndoDuringAGestureTakesBackTheGesture)
{
    place ({ band (ParametricEQ::Peak, 200.0f, 0.0f, 1.0f), band (ParametricEQ::Peak, 5000.0f, 0.0f, 1.0f) });
    auto editor = makeEditor();
    doc.setEffectParameter (effectId, "b1_gain", 4.0f, true, 0.0f, false); // the step before
    const auto steps = doc.history.getPosition();
    const auto pastTheWheelsCommit = []
    {
        looktest::runUntil ([]
                            { return false; },
                            600);
    };

    juce::MouseWheelDetails up {};
    up.deltaY = 0.5f;
    for (int i = 0; i < 3; ++i)
        editor->mouseWheelMove (looktest::mouseAt (*editor, editor->handlePosition (0)), up);
    doc.undo();
    EXPECT_EQ (eq().bands[0].q, 1.0f);
    EXPECT_EQ (eq().bands[1].gainDb, 4.0f);
    EXPECT_EQ (doc.history.getPosition(), steps);
    pastTheWheelsCommit();
    EXPECT_EQ (doc.history.getPosition(), steps);
    ASSERT_TRUE (doc.history.canRedo());
    doc.redo();
    EXPECT_NEAR (eq().bands[0].q, 1.953125f, 1.0e-4f);
    EXPECT_FALSE (doc.history.canRedo());

    // Undone and redone before the commit: the commit adds nothing.
    editor->mouseWheelMove (looktest::mouseAt (*editor, editor->handlePosition (0)), up);
    doc.undo();
    doc.redo();
    pastTheWheelsCommit();
    EXPECT_NEAR (eq().bands[0].q, 2.44140625f, 1.0e-4f);
    EXPECT_EQ (doc.history.getPosition(), steps + 2);
    EXPECT_FALSE (doc.history.canRedo());
    doc.undo();
    EXPECT_NEAR (eq().bands[0].q, 1.953125f, 1.0e-4f);

    // A handle dragged, then undo with the button still down: the drag so far is taken back, and
    // the release, with nothing moved since, records nothing.
    editor->documentChanged();
    const auto from = editor->handlePosition (1);
    editor->mouseDown (looktest::mouseAt (*editor, from));
    editor->mouseDrag (looktest::mouseAt (*editor, from + juce::Point<float> (-40.0f, -20.0f), true, from));
    EXPECT_NE (eq().bands[1].freqHz, 5000.0f);
    doc.undo();
    EXPECT_EQ (eq().bands[1].freqHz, 5000.0f);
    EXPECT_EQ (eq().bands[1].gainDb, 4.0f);
    EXPECT_NEAR (eq().bands[0].q, 1.953125f, 1.0e-4f);
    editor->mouseUp (looktest::mouseAt (*editor, from + juce::Point<float> (-40.0f, -20.0f), true, from));
    EXPECT_EQ (doc.history.getPosition(), steps + 1);
    EXPECT_EQ (doc.history.getRedoName(), "Move EQ band");
    doc.redo();
    EXPECT_NE (eq().bands[1].freqHz, 5000.0f);
}

// A band's type menu acts on the band it was opened for, or not at all once bands came or went.
TEST_F (EqEditorTest, ATypeMenuActsOnlyOnTheBandItWasOpenedFor)
{
    place ({ band (ParametricEQ::Peak, 100.0f, 0.0f), band (ParametricEQ::Peak, 1000.0f, 0.0f),
             band (ParametricEQ::Peak, 8000.0f, 0.0f) });
    auto editor = makeEditor();
    const auto steps = doc.history.getPosition();

    auto chooseForSecond = editor->typeMenuHandler (1);
    editor->removeBand (0);
    chooseForSecond (1 + ParametricEQ::LowPass);
    chooseForSecond (100); // "Remove band"
    ASSERT_EQ (eq().bands.size(), 2u);
    EXPECT_EQ (eq().bands[1].type, ParametricEQ::Peak);
    EXPECT_EQ (doc.history.getPosition(), steps + 1);

    auto chooseForFirst = editor->typeMenuHandler (0);
    chooseForFirst (1 + ParametricEQ::LowPass);
    EXPECT_EQ (eq().bands[0].type, ParametricEQ::LowPass);
}
