// The export dialog's rows, choices and defaults per format, the options it hands over, its
// size and its window, in both themes.
#include "ui/dialogs/ExportDialog.h"
#include "document/AudioDocument.h"
#include "document/AudioEngine.h"
#include "tests/support/HeldEffect.h"
#include "tests/support/MessagePump.h"
#include "tests/support/TestSignals.h"
#include "tests/ui/look/LookTestSupport.h"
#include "ui/dialogs/FloatingWindow.h"
#include "ui/look/ButtonLookAndFeel.h"

namespace
{
using Row = ExportDialog::Row;

struct ExportDialogTest : looktest::ThemedTest
{
    void TearDown() override
    {
        FloatingWindow::closeAll();
        looktest::ThemedTest::TearDown();
    }

    AudioDocument& load (int channels, double rate, int bits, double seconds = 1.0)
    {
        document.setAudio (testsignals::sine (channels, (int) (rate * seconds), rate, 440.0, 0.5f), rate, bits);
        document.dispatchPendingMessages();
        return document;
    }

    ExportDialog& open()
    {
        dialog = std::make_unique<ExportDialog> (document, engine, [this] (const juce::String& ext, const AudioExport::ExportOptions& options)
                                                 { exports.push_back ({ ext, options }); });
        return *dialog;
    }

    // As the user picks an entry: the box's handlers run.
    static void pick (ExportDialog& d, Row row, int id) { d.box (row).setSelectedId (id, juce::sendNotificationSync); }
    static void pickText (ExportDialog& d, Row row, const juce::String& text)
    {
        auto& box = d.box (row);
        for (int i = 0; i < box.getNumItems(); ++i)
            if (box.getItemText (i) == text)
                return pick (d, row, box.getItemId (i));
        ADD_FAILURE() << "no entry " << text;
    }

    static juce::StringArray itemsOf (const juce::ComboBox& box)
    {
        juce::StringArray items;
        for (int i = 0; i < box.getNumItems(); ++i)
            items.add (box.getItemText (i));
        return items;
    }

    static std::vector<Row> shownRows (const ExportDialog& d)
    {
        std::vector<Row> rows;
        for (int r = 0; r < ExportDialog::numRows; ++r)
            if (d.box ((Row) r).isVisible())
                rows.push_back ((Row) r);
        return rows;
    }

    AudioEngine engine;
    AudioDocument document;
    std::unique_ptr<ExportDialog> dialog;
    std::vector<std::pair<juce::String, AudioExport::ExportOptions>> exports;
};

const juce::String approx (juce::CharPointer_UTF8 ("Output size: \xe2\x89\x88 "));
} // namespace

TEST_F (ExportDialogTest, OpensOnTheDocumentsOwnSettingsAtItsSize)
{
    load (2, 48000.0, 16);
    auto& d = open();
    EXPECT_EQ (d.getExtension(), "wav");
    EXPECT_EQ (d.box (Row::formatRow).getText(), "WAV");
    EXPECT_EQ (d.box (Row::sampleRateRow).getText(), "48000 Hz"); // the own rate, chosen explicitly
    EXPECT_EQ (d.box (Row::channelsRow).getText(), "Keep original");
    EXPECT_EQ (d.box (Row::bitDepthRow).getText(), "16-bit");
    EXPECT_EQ (d.getBounds(), juce::Rectangle<int> (0, 0, 380, 4 * 36 + 254));
    // WAV sizes are exact.
    const auto wav = AudioExport::estimateFileSize (48000.0, 48000, 2, "wav", d.readOptions());
    ASSERT_TRUE (wav.exact);
    EXPECT_EQ (d.getSizeText(), "Output size: " + juce::File::descriptionOfSizeInBytes (wav.bytes));

    const auto options = d.readOptions();
    EXPECT_EQ (options.sampleRate, 48000.0);
    EXPECT_EQ (options.numChannels, 0);
    EXPECT_EQ (options.bitsPerSample, 16);
    EXPECT_EQ (options.layout, juce::AudioChannelSet::stereo());

    // A 24-bit document opens on 24-bit, a float one on 32-bit float.
    load (1, 44100.0, 24);
    EXPECT_EQ (open().box (Row::bitDepthRow).getText(), "24-bit");
    load (1, 44100.0, 32);
    EXPECT_EQ (open().box (Row::bitDepthRow).getText(), "32-bit float");
}

TEST_F (ExportDialogTest, EachFormatOffersItsRowsRatesAndDefaults)
{
    load (2, 44100.0, 24);
    auto& d = open();
    const std::vector<int> allRates { 8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000 };
    struct Case
    {
        int id;
        const char* extension;
        std::vector<int> rates;
        std::vector<Row> extraRows;
        int rows;
    };
    const std::vector<Case> cases {
        { 1, "wav", allRates, { Row::bitDepthRow }, 4 },
        { 2, "aiff", allRates, { Row::bitDepthRow }, 4 },
        { 3, "flac", allRates, { Row::bitDepthRow }, 4 },
        { 4, "ogg", { 8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000 }, { Row::qualityRow }, 4 },
        { 5, "mp3", { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000 }, { Row::mp3ModeRow, Row::mp3BitrateRow, Row::stereoModeRow }, 6 },
        { 6, "m4a", { 8000, 11025, 16000, 22050, 32000, 44100, 48000 }, { Row::aacBitrateRow }, 4 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.extension);
        pick (d, Row::formatRow, c.id);
        EXPECT_EQ (d.getExtension(), c.extension);
        EXPECT_EQ (std::vector<int> (d.getRateChoices().begin(), d.getRateChoices().end()), c.rates);
        EXPECT_EQ (d.box (Row::sampleRateRow).getItemText (0), "Keep original");
        EXPECT_EQ (d.box (Row::sampleRateRow).getText(), "44100 Hz");
        auto expected = std::vector<Row> { Row::formatRow, Row::sampleRateRow, Row::channelsRow };
        expected.insert (expected.end(), c.extraRows.begin(), c.extraRows.end());
        EXPECT_EQ (shownRows (d), expected);
        EXPECT_EQ (d.getHeight(), c.rows * 36 + 254);
    }

    // The defaults each format starts with, and what they become in the options.
    pick (d, Row::formatRow, 4);
    EXPECT_EQ (d.box (Row::qualityRow).getText(), "q6");
    EXPECT_EQ (d.box (Row::qualityRow).getNumItems(), 11);
    EXPECT_EQ (d.readOptions().oggQuality, 6);

    pick (d, Row::formatRow, 6);
    EXPECT_EQ (itemsOf (d.box (Row::aacBitrateRow)), juce::StringArray ({ "256 kbps", "192 kbps", "160 kbps", "128 kbps", "96 kbps", "64 kbps" }));
    EXPECT_EQ (d.box (Row::aacBitrateRow).getText(), "192 kbps");
    pickText (d, Row::aacBitrateRow, "96 kbps");
    EXPECT_EQ (d.readOptions().aacBitrateKbps, 96);

    pick (d, Row::formatRow, 5);
    EXPECT_EQ (itemsOf (d.box (Row::mp3ModeRow)), juce::StringArray ({ "Constant (CBR)", "Average (ABR)", "Variable (VBR)" }));
    EXPECT_EQ (d.box (Row::mp3BitrateRow).getText(), "192 kbps");
    EXPECT_EQ (d.box (Row::vbrQualityRow).getText(), "V2");
    EXPECT_EQ (d.box (Row::vbrQualityRow).getItemText (0), "V0 (best)");
    EXPECT_EQ (d.box (Row::vbrQualityRow).getItemText (9), "V9 (smallest)");
    EXPECT_EQ (d.box (Row::stereoModeRow).getText(), "Joint stereo");
    auto options = d.readOptions();
    EXPECT_EQ (options.mp3Mode, 0);
    EXPECT_EQ (options.mp3BitrateKbps, 192);
    EXPECT_EQ (options.mp3VbrQuality, 2);
    EXPECT_FALSE (options.mp3FullStereo);
    EXPECT_EQ (options.bitsPerSample, 24); // no depth row: the default

    pick (d, Row::mp3ModeRow, 2);
    pickText (d, Row::mp3BitrateRow, "128 kbps");
    pick (d, Row::stereoModeRow, 2);
    pick (d, Row::channelsRow, 2);
    options = d.readOptions();
    EXPECT_EQ (options.mp3Mode, 1);
    EXPECT_EQ (options.mp3BitrateKbps, 128);
    EXPECT_TRUE (options.mp3FullStereo);
    EXPECT_EQ (options.numChannels, 1);
    EXPECT_FALSE (d.box (Row::stereoModeRow).isVisible()); // mono has no stereo mode
    EXPECT_EQ (d.getHeight(), 6 * 36 + 254);               // MP3 keeps its three rows
}

TEST_F (ExportDialogTest, Mp3BelowThirtyTwoKilohertzIsCappedAt160)
{
    load (2, 44100.0, 16);
    auto& d = open();
    pickText (d, Row::sampleRateRow, "96000 Hz");
    pick (d, Row::formatRow, 5);
    EXPECT_EQ (d.box (Row::sampleRateRow).getText(), "Keep original"); // not an MP3 rate

    pickText (d, Row::mp3BitrateRow, "320 kbps");
    pickText (d, Row::sampleRateRow, "22050 Hz");
    EXPECT_EQ (itemsOf (d.box (Row::mp3BitrateRow)), juce::StringArray ({ "160 kbps", "128 kbps", "112 kbps", "96 kbps", "64 kbps", "32 kbps" }));
    EXPECT_EQ (d.box (Row::mp3BitrateRow).getText(), "160 kbps");
    EXPECT_EQ (d.readOptions().mp3BitrateKbps, 160);
    EXPECT_EQ (d.readOptions().sampleRate, 22050.0);

    // Back above 32 kHz the full list returns and the capped choice stays.
    pickText (d, Row::sampleRateRow, "44100 Hz");
    EXPECT_EQ (d.getMp3BitrateChoices().getFirst(), 320);
    EXPECT_EQ (d.box (Row::mp3BitrateRow).getText(), "160 kbps");

    // A 22050 Hz document kept at its rate: the default 192 becomes 160.
    load (2, 22050.0, 16);
    auto& low = open();
    pick (low, Row::formatRow, 5);
    EXPECT_EQ (low.getMp3BitrateChoices().getFirst(), 160);
    EXPECT_EQ (low.box (Row::mp3BitrateRow).getText(), "160 kbps");
}

TEST_F (ExportDialogTest, FlacNeverOffersFloatAndWavGivesItBack)
{
    load (2, 44100.0, 32);
    auto& d = open();
    EXPECT_EQ (d.box (Row::bitDepthRow).getText(), "32-bit float");
    pick (d, Row::formatRow, 3);
    EXPECT_EQ (itemsOf (d.box (Row::bitDepthRow)), juce::StringArray ({ "16-bit", "24-bit" }));
    EXPECT_EQ (d.box (Row::bitDepthRow).getText(), "24-bit");
    EXPECT_EQ (d.readOptions().bitsPerSample, 24);
    pick (d, Row::formatRow, 1);
    EXPECT_EQ (d.box (Row::bitDepthRow).getText(), "32-bit float");
    EXPECT_EQ (d.readOptions().bitsPerSample, 32);
}

TEST_F (ExportDialogTest, SurroundToStereoShowsTheMixButtonInAnExtraRow)
{
    load (6, 48000.0, 24);
    auto& d = open();
    EXPECT_FALSE (d.surroundMixButton().isVisible());
    const int height = d.getHeight();
    pick (d, Row::channelsRow, 3);
    EXPECT_TRUE (d.surroundMixButton().isVisible());
    EXPECT_EQ (d.getHeight(), height + 36);
    EXPECT_EQ (d.surroundMixButton().getWidth(), 160);
    EXPECT_EQ (d.readOptions().numChannels, 2);
    EXPECT_EQ (d.readOptions().layout.size(), 6);
    pick (d, Row::channelsRow, 2);
    EXPECT_FALSE (d.surroundMixButton().isVisible());
    EXPECT_EQ (d.getHeight(), height);

    // A stereo document has nothing to mix down.
    load (2, 48000.0, 24);
    auto& stereo = open();
    pick (stereo, Row::channelsRow, 3);
    EXPECT_FALSE (stereo.surroundMixButton().isVisible());
}

TEST_F (ExportDialogTest, VariableBitRateSwapsTheRowAndEstimatesTheSize)
{
    load (2, 44100.0, 16, 10.0);
    auto& d = open();
    EXPECT_TRUE (d.getSizeText().startsWith ("Output size: "));
    EXPECT_FALSE (d.getSizeText().startsWith (approx));

    pick (d, Row::formatRow, 5);
    pick (d, Row::mp3ModeRow, 3);
    EXPECT_TRUE (d.box (Row::vbrQualityRow).isVisible());
    EXPECT_FALSE (d.box (Row::mp3BitrateRow).isVisible());
    EXPECT_EQ (d.readOptions().mp3Mode, 2);
    EXPECT_TRUE (d.getSizeText().startsWith (approx)) << d.getSizeText();
    const auto v2 = d.getSizeText();
    pickText (d, Row::vbrQualityRow, "V9 (smallest)");
    EXPECT_EQ (d.readOptions().mp3VbrQuality, 9);
    EXPECT_NE (d.getSizeText(), v2);

    // The layout follows the swap: the VBR row sits where the bitrate row was.
    EXPECT_EQ (d.box (Row::vbrQualityRow).getY(), 16 + 4 * 36);
    pick (d, Row::mp3ModeRow, 1);
    EXPECT_EQ (d.box (Row::mp3BitrateRow).getY(), 16 + 4 * 36);
}

TEST_F (ExportDialogTest, LaysOutButtonsAndWaveformFromTheBottom)
{
    load (2, 44100.0, 16);
    auto& d = open();
    const int h = d.getHeight();
    EXPECT_EQ (d.exportButton().getBounds(), juce::Rectangle<int> (380 - 16 - 100, h - 16 - 30, 100, 30));
    EXPECT_EQ (d.cancelButton().getBounds(), juce::Rectangle<int> (380 - 16 - 100 - 8 - 90, h - 16 - 30, 90, 30));
    EXPECT_EQ (d.originalButton().getBounds(), juce::Rectangle<int> (16, h - 16 - 30 - 10 - 30, 150, 30));
    EXPECT_EQ (d.encodedPreviewButton().getBounds(), juce::Rectangle<int> (16 + 158, h - 16 - 30 - 10 - 30, 150, 30));
    EXPECT_EQ (d.box (Row::formatRow).getBounds(), juce::Rectangle<int> (16 + 110, 16, 380 - 32 - 110, 28));
    const auto wave = d.getWaveform().getBounds();
    EXPECT_EQ (wave.getY(), 16 + 4 * 36 + 8);
    EXPECT_EQ (wave.getBottom(), h - 16 - 30 - 10 - 30 - 4 - 40);
    EXPECT_TRUE (btnlnf::isPrimary (d.exportButton()));
    EXPECT_FALSE (btnlnf::isPrimary (d.cancelButton()));
}

TEST_F (ExportDialogTest, OpensInAWindowOfItsDocumentAndClosesOnEscape)
{
    load (2, 48000.0, 16);
    document.displayName = "take.wav";
    ExportDialog::show (document, engine, {});
    ASSERT_EQ (FloatingWindow::registry().size(), 1);
    auto* window = FloatingWindow::registry().getFirst();
    EXPECT_EQ (window->getName(), juce::String (juce::CharPointer_UTF8 ("Export Audio \xe2\x80\x94 take.wav")));
    EXPECT_EQ (window->owner, &document);
    auto* d = dynamic_cast<ExportDialog*> (window->getContentComponent());
    ASSERT_NE (d, nullptr);
    EXPECT_EQ (d->getWidth(), 380);
    EXPECT_EQ (d->getHeight(), 4 * 36 + 254);
    EXPECT_EQ (window->getContentComponent()->getScreenBounds().getWidth(), 380);

    // Growing the dialog grows the window.
    pick (*d, Row::formatRow, 5);
    EXPECT_EQ (window->getContentComponent()->getHeight(), 6 * 36 + 254);

    EXPECT_FALSE (d->keyPressed (juce::KeyPress ('a')));
    EXPECT_TRUE (d->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (FloatingWindow::registry().size(), 1); // closes after the key's event
    EXPECT_TRUE (looktest::runUntil ([]
                                     { return FloatingWindow::registry().isEmpty(); }));

    // Without a name the title says so.
    document.displayName.clear();
    EXPECT_EQ (ExportDialog::titleFor (document), juce::String (juce::CharPointer_UTF8 ("Export Audio \xe2\x80\x94 Untitled")));
}

TEST_F (ExportDialogTest, ExportHandsOverOnceAndThenTheWindowGoes)
{
    load (2, 44100.0, 16);
    std::vector<juce::String> calls;
    ExportDialog::show (document, engine, [&calls] (const juce::String& ext, const AudioExport::ExportOptions& options)
                        {
                            // The window is still there while the owner works with the answer.
                            EXPECT_EQ (FloatingWindow::registry().size(), 1);
                            calls.push_back (ext + " " + juce::String (options.mp3BitrateKbps)); });
    auto* d = dynamic_cast<ExportDialog*> (FloatingWindow::registry().getFirst()->getContentComponent());
    pick (*d, Row::formatRow, 5);
    pickText (*d, Row::mp3BitrateRow, "256 kbps");
    d->exportButton().triggerClick();
    EXPECT_TRUE (looktest::runUntil ([]
                                     { return FloatingWindow::registry().isEmpty(); }));
    EXPECT_EQ (calls, std::vector<juce::String> { "mp3 256" });

    // Cancel hands nothing over.
    ExportDialog::show (document, engine, [&calls] (const juce::String&, const AudioExport::ExportOptions&)
                        { calls.push_back ("cancelled?"); });
    dynamic_cast<ExportDialog*> (FloatingWindow::registry().getFirst()->getContentComponent())->cancelButton().triggerClick();
    EXPECT_TRUE (looktest::runUntil ([]
                                     { return FloatingWindow::registry().isEmpty(); }));
    EXPECT_EQ (calls.size(), 1u);
}

TEST_F (ExportDialogTest, AnExportStartedDuringARenderWaitsForItThenHandsOver)
{
    document.setRenderTiming (AudioDocument::RenderTiming::background);
    load (2, 44100.0, 16);
    auto hold = std::make_shared<testsupport::Hold>();
    hold->closed = true;
    testsupport::HeldEffect held (0.5f, hold);
    document.applyEffect (held, {}, {});

    std::vector<bool> renderedWhenHandedOver;
    ExportDialog::show (document, engine, [&] (const juce::String&, const AudioExport::ExportOptions&)
                        { renderedWhenHandedOver.push_back (document.isRenderCurrent()); });
    auto* d = dynamic_cast<ExportDialog*> (FloatingWindow::registry().getFirst()->getContentComponent());
    d->exportButton().triggerClick();
    testsupport::pumpMessages (100);
    EXPECT_TRUE (d->isWaitingForRender());
    EXPECT_TRUE (d->getPreviewStatus().startsWith (juce::CharPointer_UTF8 ("Waiting for the effects to render\xe2\x80\xa6"))) << d->getPreviewStatus();
    EXPECT_FALSE (d->exportButton().isEnabled());
    EXPECT_TRUE (renderedWhenHandedOver.empty());
    looktest::snapshot (*FloatingWindow::registry().getFirst(), "export_waiting_for_render_" + looktest::themeName());

    hold->closed = false;
    EXPECT_TRUE (looktest::runUntil ([]
                                     { return FloatingWindow::registry().isEmpty(); }));
    EXPECT_EQ (renderedWhenHandedOver, std::vector<bool> { true });

    // Cancel during the wait hands nothing over.
    hold->closed = true;
    document.setEffectParameter (document.effects.front().id, "factor", 0.25f, true, 0.5f, false);
    ExportDialog::show (document, engine, [&] (const juce::String&, const AudioExport::ExportOptions&)
                        { renderedWhenHandedOver.push_back (false); });
    d = dynamic_cast<ExportDialog*> (FloatingWindow::registry().getFirst()->getContentComponent());
    d->exportButton().triggerClick();
    d->cancelButton().triggerClick();
    EXPECT_TRUE (looktest::runUntil ([]
                                     { return FloatingWindow::registry().isEmpty(); }));
    hold->closed = false;
    EXPECT_TRUE (looktest::runUntil ([this]
                                     { return document.isRenderCurrent(); }));
    testsupport::pumpMessages (50);
    EXPECT_EQ (renderedWhenHandedOver.size(), 1u);
}

TEST_F (ExportDialogTest, PreviewClicksWhileAnExportWaitsAreRefusedAndTheExportGoesAhead)
{
    document.setRenderTiming (AudioDocument::RenderTiming::background);
    load (2, 44100.0, 16);
    auto hold = std::make_shared<testsupport::Hold>();
    hold->closed = true;
    testsupport::HeldEffect held (0.5f, hold);
    document.applyEffect (held, {}, {});

    std::vector<float> handedOverPeaks;
    ExportDialog::show (document, engine, [&] (const juce::String&, const AudioExport::ExportOptions&)
                        { handedOverPeaks.push_back (document.isRenderCurrent() ? document.getRendered().toBuffer().getMagnitude (0, document.getRendered().getNumSamples()) : -1.0f); });
    auto* d = dynamic_cast<ExportDialog*> (FloatingWindow::registry().getFirst()->getContentComponent());
    d->exportButton().triggerClick();
    testsupport::pumpMessages (100);
    ASSERT_TRUE (d->isExportWaiting());

    // The preview buttons wait with Export, and the status line says what comes once the render lands.
    EXPECT_FALSE (d->originalButton().isEnabled());
    EXPECT_FALSE (d->encodedPreviewButton().isEnabled());
    d->timerCallback();
    const auto status = d->getPreviewStatus();
    EXPECT_TRUE (status.startsWith (juce::CharPointer_UTF8 ("Waiting for the effects to render\xe2\x80\xa6"))) << status;
    EXPECT_TRUE (status.endsWith ("%, then exporting")) << status;
    EXPECT_LE (juce::Font (12.0f).getStringWidthFloat (status), (float) d->getWidth() - 32.0f) << status;

    // Clicks that reach the preview anyway leave the export waiting and start nothing.
    d->toggleOriginal();
    d->toggleEncoded();
    EXPECT_TRUE (d->isExportWaiting());
    EXPECT_EQ (d->getPreviewMode(), 0);
    EXPECT_FALSE (d->isEncoding());
    EXPECT_FALSE (engine.previewPlaying.load());

    // The export goes ahead with the render of the stack as it is.
    hold->closed = false;
    EXPECT_TRUE (looktest::runUntil ([]
                                     { return FloatingWindow::registry().isEmpty(); }));
    ASSERT_EQ (handedOverPeaks.size(), 1u);
    EXPECT_NEAR (handedOverPeaks[0], 0.25f, 0.01f);
}

TEST_F (ExportDialogTest, WindowsCloseWithTheirDocument)
{
    load (2, 44100.0, 16);
    AudioDocument other;
    other.setAudio (testsignals::sine (1, 4410, 44100.0, 440.0, 0.5f), 44100.0, 16);
    ExportDialog::show (document, engine, {});
    ExportDialog::show (other, engine, {});
    ExportDialog::show (document, engine, {});
    ASSERT_EQ (FloatingWindow::registry().size(), 3);
    FloatingWindow::closeAllOwnedBy (&document);
    ASSERT_EQ (FloatingWindow::registry().size(), 1);
    EXPECT_EQ (FloatingWindow::registry().getFirst()->owner, &other);
    FloatingWindow::closeAll();
}

TEST_F (ExportDialogTest, IsDrawnInBothThemes)
{
    for (const bool dark : { true, false })
    {
        useTheme (dark);
        load (2, 44100.0, 16, 2.0);
        ExportDialog::show (document, engine, {});
        auto* window = FloatingWindow::registry().getLast();
        auto* d = dynamic_cast<ExportDialog*> (window->getContentComponent());
        pick (*d, Row::formatRow, 5);
        EXPECT_EQ (window->getBackgroundColour(), palette().surface);
        const auto image = looktest::snapshot (*window, "export_dialog_" + looktest::themeName());
        // The window's surface, the waveform's inset and the Export button's accent.
        EXPECT_TRUE (looktest::pixelIs (image, 4, 4, palette().surface));
        const auto wave = d->getWaveform().getBoundsInParent().translated (d->getX(), d->getY());
        EXPECT_TRUE (looktest::pixelIs (image, wave.getX() + 2, wave.getY() + 2, palette().inset));
        const auto exportAt = d->exportButton().getBoundsInParent().getCentre().translated (d->getX(), d->getY() + 8);
        EXPECT_TRUE (looktest::pixelIs (image, exportAt.x, exportAt.y, palette().accent, 24));
    }

    // A theme switch while the window is open recolours it.
    useTheme (true);
    EXPECT_EQ (FloatingWindow::registry().getLast()->getBackgroundColour(), palette().surface);
}
