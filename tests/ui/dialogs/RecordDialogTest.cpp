// The record dialog: its choices, what Start delivers and when, and the ways out that deliver
// nothing; screens in both themes.
#include "ui/dialogs/RecordDialog.h"
#include "tests/support/MessagePump.h"
#include "tests/ui/dialogs/DialogTestSupport.h"
#include "ui/look/ThemeManager.h"

#include <optional>

namespace
{
// Opens the record dialog with a given device list, works its boxes, buttons and keys, and records
// what its callback delivers. Start and Return close the window first and hand over the settings
// afterwards, so the tests pump the message loop before looking at delivered. The callback also
// notes whether the dialog was still open at that moment, which checks this order. Tests of the
// ways out check that delivered stays empty.
class RecordDialogTest : public looktest::ThemedTest
{
protected:
    void TearDown() override
    {
        // The callback given to show captures the fixture, so dialogs are closed while its members
        // still exist.
        dialogtest::closeAllDialogs();
        looktest::ThemedTest::TearDown();
    }

    RecordDialog* open (const juce::StringArray& devices, const juce::String& current)
    {
        RecordDialog::show (devices, current, [this] (RecordSettings settings)
                            {
                                // The dialog has gone by the time this runs.
                                dialogOpenAtCallback = dialogtest::openDialog<RecordDialog> (RecordDialog::title) != nullptr;
                                delivered = settings; });
        return dialogtest::openDialog<RecordDialog> (RecordDialog::title);
    }

    static juce::KeyPress key (int code) { return juce::KeyPress (code); }

    // Empty until the callback runs, which tells "nothing delivered" apart from settings that
    // happen to hold defaults.
    std::optional<RecordSettings> delivered;
    // Starts as true so that expecting false also proves the callback ran and found no dialog.
    bool dialogOpenAtCallback = true;
};
} // namespace

TEST_F (RecordDialogTest, OpensAtItsSizeWithTheDefaultsAndTheCurrentDevice)
{
    auto* dialog = open ({ "Built-in", "USB Mic", "usb mic" }, "usb mic");
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getLocalBounds(), juce::Rectangle<int> (0, 0, 360, 210));
    EXPECT_TRUE (dialog->isShowing());
    EXPECT_EQ (dialog->getInputBox().getText(), "usb mic"); // the exact match, not the first one ignoring case
    EXPECT_EQ (dialog->getRateBox().getText(), "44100 Hz");
    EXPECT_EQ (dialog->getChannelsBox().getText(), "Stereo");
    EXPECT_EQ (dialog->getDepthBox().getText(), "16-bit");
    EXPECT_EQ (dialog->getRateBox().getNumItems(), 4);
    // Item texts are addressed by index from 0, so 2 is the third depth; the selections elsewhere
    // use ids.
    EXPECT_EQ (dialog->getDepthBox().getItemText (2), "32-bit");
    // In a 360 by 210 dialog this leaves 16 pixels at the right (204 + 140 = 344) and at the
    // bottom (164 + 30 = 194). Cancel ends at 106 + 90 = 196, 8 pixels before Start.
    EXPECT_EQ (dialog->getStartButton().getBounds(), juce::Rectangle<int> (204, 164, 140, 30));
    EXPECT_EQ (dialog->getCancelButton().getBounds(), juce::Rectangle<int> (106, 164, 90, 30));
    // Keyboard focus may arrive only after the window has been shown and messages have run, so it
    // is waited for.
    EXPECT_TRUE (looktest::runUntil ([&]
                                     { return dialog->getStartButton().hasKeyboardFocus (false); }));

    dialog->getStartButton().triggerClick();
    ASSERT_TRUE (looktest::runUntil ([&]
                                     { return delivered.has_value(); }));
    EXPECT_FALSE (dialogOpenAtCallback);
    EXPECT_EQ (delivered->inputDevice, "usb mic");
    EXPECT_EQ (delivered->sampleRate, 44100.0);
    EXPECT_EQ (delivered->numChannels, 2);
    EXPECT_EQ (delivered->bitsPerSample, 16);
}

TEST_F (RecordDialogTest, ReturnStartsWithTheChosenSettingsAfterTheWindowClosed)
{
    auto* dialog = open ({ "Built-in", "USB Mic" }, "Not There");
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getInputBox().getText(), "Built-in"); // an unknown device: the first
    // These ids pick values other than the defaults: the second device, one channel, 96000 Hz and
    // 24-bit. A setting that was not passed on would show up as its default below.
    dialog->getInputBox().setSelectedId (2);
    dialog->getChannelsBox().setSelectedId (1);
    dialog->getRateBox().setSelectedId (4);
    dialog->getDepthBox().setSelectedId (2);

    // Calls the handler directly, so no message has run yet when the next line checks that nothing
    // was delivered.
    EXPECT_TRUE (dialog->keyPressed (key (juce::KeyPress::returnKey)));
    EXPECT_FALSE (delivered.has_value()) << "delivered only after the dialog has gone";
    ASSERT_TRUE (looktest::runUntil ([&]
                                     { return delivered.has_value(); }));
    EXPECT_FALSE (dialogOpenAtCallback);
    EXPECT_EQ (delivered->inputDevice, "USB Mic");
    EXPECT_EQ (delivered->numChannels, 1);
    EXPECT_EQ (delivered->sampleRate, 96000.0);
    EXPECT_EQ (delivered->bitsPerSample, 24);
}

TEST_F (RecordDialogTest, CancelEscapeAndTheCloseButtonDeliverNothing)
{
    // The third way closes the enclosing window from outside, past the dialog's own button and key
    // handling.
    const std::vector<std::function<void (RecordDialog&)>> waysOut {
        [] (RecordDialog& d)
        { d.getCancelButton().triggerClick(); },
        [] (RecordDialog& d)
        { EXPECT_TRUE (d.keyPressed (key (juce::KeyPress::escapeKey))); },
        [] (RecordDialog& d)
        { d.findParentComponentOfClass<juce::DialogWindow>()->closeButtonPressed(); },
    };
    for (size_t i = 0; i < waysOut.size(); ++i)
    {
        SCOPED_TRACE (i);
        auto* dialog = open ({ "Built-in" }, "Built-in");
        ASSERT_NE (dialog, nullptr);
        waysOut[i](*dialog);
        EXPECT_TRUE (looktest::runUntil ([]
                                         { return dialogtest::openDialog<RecordDialog> (RecordDialog::title) == nullptr; }));
        // A delivery would come after the window has closed, so the loop runs a little longer
        // before the check.
        testsupport::pumpMessages (30);
        EXPECT_FALSE (delivered.has_value());
    }
}

TEST_F (RecordDialogTest, WithoutInputDevicesOnlyCancelLeaves)
{
    auto* dialog = open ({}, {});
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getInputBox().getText(), "(no input device)");
    EXPECT_FALSE (dialog->getInputBox().isEnabled());
    EXPECT_FALSE (dialog->getStartButton().isEnabled());

    EXPECT_TRUE (dialog->keyPressed (key (juce::KeyPress::returnKey))); // consumed, and nothing starts
    testsupport::pumpMessages (30);
    // Comparing pointers shows that this very dialog is still open, not merely one with the same
    // title.
    EXPECT_EQ (dialogtest::openDialog<RecordDialog> (RecordDialog::title), dialog);
    EXPECT_FALSE (delivered.has_value());

    EXPECT_TRUE (dialog->keyPressed (key (juce::KeyPress::escapeKey)));
    EXPECT_TRUE (looktest::runUntil ([]
                                     { return dialogtest::openDialog<RecordDialog> (RecordDialog::title) == nullptr; }));
    EXPECT_FALSE (delivered.has_value());
}

TEST_F (RecordDialogTest, DrawnInTheTheme)
{
    for (const bool dark : { true, false })
    {
        useTheme (dark);
        // Constructed directly, without show and without a callback, because only its looks are
        // checked.
        RecordDialog dialog ({ "Built-in Audio Analog Stereo", "USB Mic" }, "USB Mic");
        const auto image = looktest::snapshot (dialog, "record-dialog-" + looktest::themeName());
        // The corner shows the plain background. The other point lies 6 pixels inside the Start
        // button, whose top left corner is at (204, 164).
        EXPECT_TRUE (looktest::pixelIs (image, 4, 4, palette().surface));
        // The primary button's accent fill, in the middle of "Start Recording" away from its caption.
        EXPECT_TRUE (looktest::pixelIs (image, 210, 170, palette().accent, 8));
    }
}
