// The surround mix dialog: its rows and size per channel count, how slider movements write the
// document's downmix (silence at the gain's end, full maps, Reset, Alt-click centring), one
// window per document that closes with it; screens in both themes.
#include "ui/dialogs/SurroundMixDialog.h"
#include "document/AudioDocument.h"
#include "tests/support/MessagePump.h"
#include "tests/ui/dialogs/DialogTestSupport.h"
#include "ui/dialogs/FloatingWindow.h"

namespace
{
class SurroundMixDialogTest : public looktest::ThemedTest
{
protected:
    // A failed ASSERT leaves a test early with its windows still registered. Closing them here
    // lets the next test's registry counts start from nothing.
    void TearDown() override
    {
        FloatingWindow::closeAll();
        looktest::ThemedTest::TearDown();
    }

    // Gives the document 480 frames, 10 ms at 48000 Hz. The dirty flag is cleared last, so that if
    // it is set later, the test's own actions set it.
    static void fill (AudioDocument& doc, int channels)
    {
        doc.setAudio (juce::AudioBuffer<float> (channels, 480), 48000.0, 24);
        doc.dirty = false;
    }

    // The dialog of the document's open mix window.
    static SurroundMixDialog* openFor (AudioDocument& doc)
    {
        // Finds the window by its owner, so null means that this document has none; the tests
        // below use that to see a window close.
        for (auto* window : FloatingWindow::registry())
            if (window->owner == &doc)
                return dynamic_cast<SurroundMixDialog*> (window->getContentComponent());
        return nullptr;
    }

    // A single left click with Alt held, at the component's centre. Press and current position are
    // the same and the drag flag is false, so it cannot be taken for a drag.
    static juce::MouseEvent altClick (juce::Component& component)
    {
        const auto now = juce::Time::getCurrentTime();
        const auto centre = component.getLocalBounds().getCentre().toFloat();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), centre,
                                 juce::ModifierKeys (juce::ModifierKeys::altModifier | juce::ModifierKeys::leftButtonModifier),
                                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                 juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                 juce::MouseInputSource::defaultTiltY, &component, &component, now, centre, now, 1, false);
    }
};
} // namespace

// The height is 168 plus 30 for each row, with room for at least one: 168 + 60 = 228 for two
// channels, 168 + 180 = 348 for six, and 198 for none.
TEST_F (SurroundMixDialogTest, OneRowPerChannelAndItsHeight)
{
    struct Case
    {
        int channels, height;
        juce::StringArray names;
    };
    const std::vector<Case> cases { { 2, 228, { "L", "R" } },
                                    { 6, 348, { "L", "R", "C", "Lfe", "Ls", "Rs" } },
                                    { 0, 198, {} } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.channels);
        AudioDocument doc;
        // The zero case keeps the document as constructed, without any audio set.
        if (c.channels > 0)
            fill (doc, c.channels);
        SurroundMixDialog dialog (doc);
        EXPECT_EQ (dialog.getWidth(), 480);
        EXPECT_EQ (dialog.getHeight(), c.height);
        juce::StringArray names;
        for (auto& row : dialog.getRows())
            names.add (row->getText());
        EXPECT_EQ (names, c.names);
    }
}

TEST_F (SurroundMixDialogTest, SliderMovementsWriteTheWholeMap)
{
    AudioDocument doc;
    fill (doc, 6);
    // A map with fewer entries than channels (the document itself would refuse to take it).
    doc.downmix = { { -3.0f, -0.5f }, { -200.0f, 1.0f } };
    int changes = 0;
    // Made after the map is in place, because the constructor fills the sliders from it.
    SurroundMixDialog dialog (doc);
    dialog.onChanged = [&]
    {
        ++changes;
    };
    auto& rows = dialog.getRows();
    EXPECT_EQ (rows[0]->gain.getValue(), -3.0);
    EXPECT_EQ (rows[0]->pan.getTextFromValue (rows[0]->pan.getValue()), "L50");
    // -200 dB lies below the slider's range, so it rests at the lower end of -60, which reads as
    // silence.
    EXPECT_EQ (rows[1]->gain.getValue(), -60.0);
    EXPECT_EQ (rows[1]->gain.getTextFromValue (rows[1]->gain.getValue()), "-inf");
    EXPECT_EQ (rows[1]->pan.getTextFromValue (rows[1]->pan.getValue()), "R100");
    // Channel 5 has no entry in the two-entry map, so its row starts neutral: 0 dB and centred.
    EXPECT_EQ (rows[5]->gain.getValue(), 0.0);
    EXPECT_EQ (rows[5]->pan.getTextFromValue (rows[5]->pan.getValue()), "C");
    // Filling the sliders must not write back, or merely opening the dialog would alter the map
    // and mark the document as changed.
    EXPECT_EQ (changes, 0);
    EXPECT_FALSE (doc.dirty);

    // Dragged to its left end the gain silences the channel; the first change writes all six.
    rows[2]->gain.setValue (-60.0, juce::sendNotificationSync);
    ASSERT_EQ (doc.downmix.size(), 6u);
    // The slider's end of -60 is stored as -100, the value that stands for silence, and not as a
    // quiet -60 dB.
    EXPECT_EQ (doc.downmix[2].gainDb, -100.0f);
    EXPECT_EQ (rows[2]->gain.getTextFromValue (rows[2]->gain.getValue()), "-inf");
    EXPECT_EQ (doc.downmix[0].gainDb, -3.0f);
    // This was -200 before. The whole map is rewritten from the sliders, so a row nobody touched
    // also gets the stored form of silence.
    EXPECT_EQ (doc.downmix[1].gainDb, -100.0f);
    EXPECT_EQ (doc.downmix[5].gainDb, 0.0f);
    EXPECT_TRUE (doc.dirty);
    EXPECT_FALSE (doc.history.canUndo()) << "mix changes take no undo step";
    EXPECT_EQ (changes, 1);

    rows[3]->gain.setValue (2.5, juce::sendNotificationSync);
    EXPECT_EQ (doc.downmix[3].gainDb, 2.5f);
    EXPECT_EQ (rows[3]->gain.getTextFromValue (2.5), "2.5 dB");
    // The text conversions run in reverse as well: "L25" gives -0.25, and "-inf" gives the
    // slider's end of -60, not the stored -100. Converting moves no slider, so the count below
    // rises only by the gain change.
    EXPECT_EQ (rows[3]->pan.getValueFromText ("L25"), -0.25);
    EXPECT_EQ (rows[3]->gain.getValueFromText ("-inf"), -60.0);
    EXPECT_EQ (changes, 2);
}

TEST_F (SurroundMixDialogTest, ResetWritesTheDefaultFoldOnce)
{
    AudioDocument doc;
    fill (doc, 6);
    SurroundMixDialog dialog (doc);
    int changes = 0, writes = 0;
    dialog.onChanged = [&]
    {
        ++changes;
    };
    // Moves one row away from its present values first, so that Reset has something to undo.
    dialog.getRows()[0]->gain.setValue (-12.0, juce::sendNotificationSync);
    dialog.getRows()[0]->pan.setValue (0.3, juce::sendNotificationSync);

    // Counts the document's own change messages, separately from the dialog's onChanged callback.
    struct Writes : juce::ChangeListener
    {
        explicit Writes (int& n) : count (n) {}
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int& count;
    } listener (writes);
    // Delivers what the two slider moves left pending before the listener joins; otherwise that
    // message would be counted as the reset's.
    doc.dispatchPendingMessages();
    doc.addChangeListener (&listener);
    // The slider moves were counted here too, so the count starts again for the reset.
    changes = 0;
    dialog.getResetButton().triggerClick();
    // triggerClick posts the click instead of running it at once, so the loop has to run before
    // anything has been reset.
    testsupport::pumpMessages (30);
    doc.removeChangeListener (&listener);

    const auto defaults = AudioConvert::defaultStereoDownmix (doc.getChannelLayout());
    ASSERT_EQ (doc.downmix.size(), defaults.size());
    for (size_t i = 0; i < defaults.size(); ++i)
    {
        // The document must hold the defaults exactly, while the slider below may be up to 0.005
        // off.
        EXPECT_EQ (doc.downmix[i].gainDb, defaults[i].gainDb);
        EXPECT_EQ (doc.downmix[i].pan, defaults[i].pan);
        EXPECT_NEAR (dialog.getRows()[i]->pan.getValue(), defaults[i].pan, 0.005);
    }
    EXPECT_EQ (changes, 1);
    EXPECT_EQ (writes, 1) << "filling the sliders again writes nothing";
}

TEST_F (SurroundMixDialogTest, AltClickCentresThePan)
{
    AudioDocument doc;
    fill (doc, 3);
    SurroundMixDialog dialog (doc);
    // 258 is the height for three rows, 168 + 90. The pan slider needs real bounds, since the
    // click is aimed at its centre.
    dialog.setBounds (0, 0, 480, 258);
    auto& pan = dialog.getRows()[1]->pan;
    pan.setValue (0.6, juce::sendNotificationSync);
    // 0.6 has no exact binary form and is narrowed from double to float, hence the tolerant
    // comparison; the 0 below is exact.
    EXPECT_FLOAT_EQ (doc.downmix[1].pan, 0.6f);

    // Press and release are handed straight to the slider, and both are sent so that the gesture
    // is complete.
    pan.mouseDown (altClick (pan));
    pan.mouseUp (altClick (pan));
    EXPECT_EQ (pan.getValue(), 0.0);
    EXPECT_EQ (doc.downmix[1].pan, 0.0f);
}

TEST_F (SurroundMixDialogTest, OneWindowPerDocumentThatClosesWithIt)
{
    AudioDocument first, second;
    fill (first, 6);
    fill (second, 4);
    first.displayName = "film.wav";

    SurroundMixDialog::show (first, {});
    SurroundMixDialog::show (first, {}); // brings the first forward
    SurroundMixDialog::show (second, {});
    // Three calls make two windows: the second call for the same document adds none, and the
    // registry keeps the order of opening.
    ASSERT_EQ (FloatingWindow::registry().size(), 2);
    auto* window = FloatingWindow::registry()[0];
    EXPECT_EQ (window->getName(), juce::String::fromUTF8 ("Surround Mix \xe2\x80\x94 film.wav"));
    // The second document was given no display name, so its title falls back to "Untitled".
    EXPECT_EQ (FloatingWindow::registry()[1]->getName(), juce::String::fromUTF8 ("Surround Mix \xe2\x80\x94 Untitled"));
    auto* dialog = openFor (first);
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getLocalBounds(), juce::Rectangle<int> (0, 0, 480, 348));
    // Done ends at 374 + 90 = 464, 16 short of the width of 480, and at 302 + 30 = 332, 16 above
    // the bottom edge at 348. Reset ends at 366, leaving 8 between the two.
    EXPECT_EQ (dialog->getDoneButton().getBounds(), juce::Rectangle<int> (374, 302, 90, 30));
    EXPECT_EQ (dialog->getResetButton().getBounds(), juce::Rectangle<int> (216, 302, 150, 30));
    EXPECT_TRUE (dialog->isShowing());

    // Closing the document's windows leaves the other document's; a new show opens a new one.
    FloatingWindow::closeAllOwnedBy (&first);
    // Closing by owner takes effect at once, with no wait. The dialog pointer fetched above is
    // dead from here on, so later steps look the dialog up again.
    EXPECT_EQ (openFor (first), nullptr);
    EXPECT_NE (openFor (second), nullptr);
    SurroundMixDialog::show (first, {});
    EXPECT_NE (openFor (first), nullptr);
    EXPECT_EQ (FloatingWindow::registry().size(), 2);

    // Done and Escape close it after the current event.
    openFor (first)->getDoneButton().triggerClick();
    // Looks in the registry on each try instead of holding a pointer, because the dialog is
    // deleted during the wait.
    EXPECT_TRUE (looktest::runUntil ([&]
                                     { return openFor (first) == nullptr; }));
    // True means that the dialog used up the key, so it goes no further.
    EXPECT_TRUE (openFor (second)->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_TRUE (looktest::runUntil ([&]
                                     { return FloatingWindow::registry().isEmpty(); }));
}

TEST_F (SurroundMixDialogTest, DrawnInTheTheme)
{
    AudioDocument doc;
    fill (doc, 6);
    doc.displayName = "film-mix-5.1.wav";
    for (const bool dark : { true, false })
    {
        useTheme (dark);
        SurroundMixDialog dialog (doc);
        const auto image = looktest::snapshot (dialog, "surround-mix-dialog-" + looktest::themeName());
        EXPECT_TRUE (looktest::pixelIs (image, 4, 4, palette().surface));
        // Done starts at (374, 302), so this point is 11 in and 8 down from its corner.
        EXPECT_TRUE (looktest::pixelIs (image, 385, 310, palette().accent, 8)); // inside "Done", off its caption
    }

    // The window floats beside the main one, so a theme switch reaches it while it is open.
    useTheme (true);
    // Made in the dark theme and then switched. palette() now gives the light colours, so the
    // checks hold only if the open dialog takes them over.
    SurroundMixDialog dialog (doc);
    useTheme (false);
    const auto& gain = dialog.getRows()[0]->gain;
    EXPECT_EQ (gain.findColour (juce::Slider::backgroundColourId), palette().inset);
    EXPECT_EQ (dialog.getRows()[0]->findColour (juce::Label::textColourId), palette().text);
}
