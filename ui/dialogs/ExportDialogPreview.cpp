#include "document/AudioDocument.h"
#include "document/AudioEngine.h"
#include "ui/dialogs/ExportDialog.h"
#include "ui/dialogs/PreviewButtonLnf.h"

namespace
{
const juce::String playingEncoded ("Playing encoded preview");
const juce::String paused ("Paused");
} // namespace

void ExportDialog::startEncode()
{
    if (isThreadRunning())
        return;
    previewOptions = readOptions();
    previewExtension = extension;
    previewSampleRate = document.sampleRate;
    previewBitsPerSample = document.bitsPerSample;
    encodedVersion = optionsVersion;
    previewStatus.setText (juce::String (juce::CharPointer_UTF8 ("Encoding preview\xe2\x80\xa6")), juce::dontSendNotification);
    encodedButton.setEnabled (false);
    sourceButton.setEnabled (false);
    startThread();
}

void ExportDialog::run()
{
    const auto audio = document.getBufferShare();
    bool ok = false;
    juce::String error ("No audio to encode.");
    juce::AudioBuffer<float> decoded;
    double decodedRate = 0.0;
    juce::int64 encodedBytes = 0;
    if (audio != nullptr && audio->getNumSamples() > 0)
    {
        error.clear();
        ok = AudioExport::encodeForPreview (*audio, previewSampleRate, previewBitsPerSample, previewExtension,
                                            previewOptions, decoded, decodedRate, encodedBytes, error);
    }
    if (threadShouldExit())
        return; // the dialog is going: nobody would hear it

    auto shared = std::make_shared<const juce::AudioBuffer<float>> (std::move (decoded));
    juce::MessageManager::callAsync ([weak = self, ok, error, decodedRate, encodedBytes, shared]
                                     {
                                         if (auto* dialog = weak.getComponent())
                                             dialog->encodeFinished (ok, error, decodedRate, encodedBytes, shared); });
}

void ExportDialog::encodeFinished (bool ok, const juce::String& error, double decodedRate, juce::int64 encodedBytes,
                                   std::shared_ptr<const juce::AudioBuffer<float>> decoded)
{
    encodedButton.setEnabled (true);
    sourceButton.setEnabled (true);
    if (! ok)
    {
        previewStatus.setText (error, juce::dontSendNotification);
        return;
    }
    previewStatus.setText (playingEncoded, juce::dontSendNotification);
    previewMode = 2;
    previewStale = encodedVersion != optionsVersion;
    sizeLabel.setText ("Output size: " + juce::File::descriptionOfSizeInBytes (encodedBytes) + " (encoded)",
                       juce::dontSendNotification);
    engine.previewSource (std::move (decoded), decodedRate, previewPosition);
    updatePreviewIcons();
}

void ExportDialog::toggleOriginal()
{
    if (previewMode == 1 && engine.previewPlaying.load())
    {
        engine.stopPreview();
        previewStatus.setText (paused, juce::dontSendNotification);
    }
    else
    {
        previewMode = 1;
        engine.previewSource (document.getBufferShare(), document.sampleRate, previewPosition);
        previewStatus.setText ("Playing original", juce::dontSendNotification);
    }
    updatePreviewIcons();
}

void ExportDialog::toggleEncoded()
{
    // Coming from the original, the encoded audio is always made afresh.
    if (previewMode != 2)
    {
        startEncode();
        return;
    }
    if (engine.previewPlaying.load())
    {
        engine.stopPreview();
        previewStatus.setText (paused, juce::dontSendNotification);
    }
    else if (previewStale)
    {
        startEncode();
        return;
    }
    else
    {
        engine.resumePreview();
        previewStatus.setText (playingEncoded, juce::dontSendNotification);
    }
    updatePreviewIcons();
}

void ExportDialog::timerCallback()
{
    if (engine.previewPlaying.load())
    {
        const double rate = engine.previewRate.load();
        previewPosition = rate > 0.0 ? engine.previewPosition.load() / rate : 0.0;
        waveform.setPlayhead (previewPosition);
    }
    updatePreviewIcons();
}

void ExportDialog::seekPreview (double seconds)
{
    previewPosition = seconds;
    waveform.setPlayhead (seconds);
    if (engine.previewPlaying.load())
        engine.seekPreview (seconds);
}

void ExportDialog::updatePreviewIcons()
{
    const bool playing = engine.previewPlaying.load();
    const auto mark = [] (juce::TextButton& button, bool value)
    {
        auto& props = button.getProperties();
        if ((bool) props.getWithDefault (PreviewButtonLnf::playingProperty, false) == value)
            return;
        props.set (PreviewButtonLnf::playingProperty, value);
        button.repaint();
    };
    mark (sourceButton, playing && previewMode == 1);
    mark (encodedButton, playing && previewMode == 2);
}
