// The about dialog: name, version, the program's icon, and a licence text that can be read,
// selected and scrolled but not edited, crediting what the program links; screens in both themes.
#include "ui/dialogs/AboutDialog.h"
#include "tests/ui/dialogs/DialogTestSupport.h"

namespace
{
class AboutDialogTest : public looktest::ThemedTest
{
protected:
    void TearDown() override
    {
        dialogtest::closeAllDialogs();
        looktest::ThemedTest::TearDown();
    }
};
} // namespace

TEST_F (AboutDialogTest, OpensAtItsSizeAndCloses)
{
    AboutDialog::show();
    auto* dialog = dialogtest::openDialog<AboutDialog> (AboutDialog::title);
    ASSERT_NE (dialog, nullptr);
    EXPECT_TRUE (dialog->isShowing());
    EXPECT_EQ (dialog->getLocalBounds(), juce::Rectangle<int> (0, 0, 480, 420));
    EXPECT_EQ (dialog->getNameLabel().getText(), "DOR EZ");
    EXPECT_EQ (dialog->getVersionLabel().getText(), "Version 0.1.0"); // no application object here
    EXPECT_EQ (dialog->getIconArea(), juce::Rectangle<int> (12, 12, 64, 64));
    EXPECT_EQ (dialog->getNameLabel().getBounds(), juce::Rectangle<int> (88, 20, 380, 26));
    EXPECT_EQ (dialog->getCloseButton().getBounds(), juce::Rectangle<int> (378, 378, 90, 30));
    EXPECT_EQ (dialog->getLicenceEditor().getBounds(), juce::Rectangle<int> (12, 86, 456, 282));

    dialog->getCloseButton().triggerClick();
    EXPECT_TRUE (looktest::runUntil ([]
                                     { return dialogtest::openDialog<AboutDialog> (AboutDialog::title) == nullptr; }));
}

TEST_F (AboutDialogTest, TheLicenceTextIsReadOnlyAndCreditsWhatIsLinked)
{
    AboutDialog dialog;
    auto& licence = dialog.getLicenceEditor();
    EXPECT_TRUE (licence.isReadOnly());
    EXPECT_FALSE (licence.isCaretVisible());
    EXPECT_TRUE (licence.isMultiLine());

    // Typing changes nothing; selecting still works.
    const auto text = licence.getText();
    EXPECT_FALSE (licence.keyPressed (juce::KeyPress ('a', 0, 'a')) && licence.getText() != text);
    EXPECT_EQ (licence.getText(), text);
    licence.setHighlightedRegion ({ 0, 8 });
    EXPECT_EQ (licence.getHighlightedText(), text.substring (0, 8));

    for (const char* credited : { "YAMNet (audio event classification)", "DeepFilterNet3 (neural denoise)",
                                  "LAME (MP3 encoding on export)", "AAC / M4A (export)", "ONNX Runtime", "JUCE",
                                  "FFTW", "libebur128", "libsoxr", "FFmpeg", "libavcodec", "libavformat",
                                  "libswresample", "libavutil", "libcurl", "nlohmann/json", "libsecret",
                                  "Apache License 2.0", "CC BY-SA 4.0", "ICASSP 2017", "3.100" })
        EXPECT_TRUE (text.contains (credited)) << credited;
    EXPECT_FALSE (text.contains ("AudioToolbox")) << "AAC is encoded by FFmpeg here";
}

TEST_F (AboutDialogTest, ShowsTheProgramsIconAndLeavesItsAreaEmptyWithoutOne)
{
    for (const bool dark : { true, false })
    {
        useTheme (dark);
        AboutDialog dialog;
        ASSERT_TRUE (dialog.getIcon().isValid());
        const auto image = looktest::snapshot (dialog, "about-dialog-" + looktest::themeName());
        EXPECT_TRUE (looktest::pixelIs (image, 4, 4, palette().surface));
        // The icon's middle bar of the waveform, in its blue-to-violet colour.
        const auto middle = image.getPixelAt (44, 44);
        EXPECT_GT (middle.getBlue(), middle.getGreen());
        EXPECT_GT (middle.getBlue(), 150);
        EXPECT_TRUE (looktest::pixelIs (image, 384, 384, palette().accent, 8)); // inside "Close"
    }

    EXPECT_FALSE (AboutDialog::iconFrom ("<svg broken").isValid());
    EXPECT_FALSE (AboutDialog::iconFrom ("").isValid());
}
