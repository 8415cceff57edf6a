/*
 * Drives the export dialog's two preview buttons, one playing the document's rendered audio and
 * one playing the same audio after an encode. Both routes first need a current render; without
 * one, the request is parked in withCurrentRender and repeated by renderLanded. An encode copies
 * its inputs on the message thread, runs on the dialog's own thread and comes back through
 * encodeFinished, which starts playback. The timer ties this together by following new renders,
 * reading the engine's position and correcting the status and icons.
 */
#include "document/AudioDocument.h"
#include "document/AudioEngine.h"
#include "storage/AudioRelease.h"
#include "ui/dialogs/ExportDialog.h"
#include "ui/dialogs/PreviewButtonLnf.h"

#include <utility>

namespace
{
const juce::String playingEncoded ("Playing encoded preview");
const juce::String playingOriginal ("Playing original");
const juce::String paused ("Paused");
const juce::String nothingToPlay ("No audio to play.");
const juce::String waitingForRender (juce::CharPointer_UTF8 ("Waiting for the effects to render\xe2\x80\xa6"));
const juce::String thenExporting (", then exporting");
} // namespace

// Everything run needs is copied into members here before the thread starts. The early return
// while it runs keeps those copies from being overwritten under it.
void ExportDialog::startEncode()
{
    if (isThreadRunning())
        return;
    if (! document.isRenderCurrent())
    {
        // The retry enters from the top, so a render that went out of date again simply waits once
        // more.
        withCurrentRender ([this]
                           { startEncode(); });
        return;
    }
    encodeSource = document.getRenderedShare();
    previewOptions = readOptions();
    previewExtension = extension;
    previewSampleRate = document.sampleRate;
    previewBitsPerSample = document.bitsPerSample;
    // Remembers which options this encode used. If optionsVersion goes from 7 to 8 while it runs,
    // encodeFinished finds 7 against 8 and marks the result stale, so the next start encodes
    // again.
    encodedVersion = optionsVersion;
    showPreviewStatus (juce::String (juce::CharPointer_UTF8 ("Encoding preview\xe2\x80\xa6")), false);
    enablePreviewButtons (false);
    startThread();
}

void ExportDialog::run()
{
    const auto audio = encodeSource;
    bool ok = false;
    // This text survives only for a null or empty source. Then ok stays false too, and
    // encodeFinished shows it as the error.
    juce::String error ("No audio to encode.");
    AudioStorage::Buffer decoded;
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

    auto shared = decoded != nullptr ? std::make_shared<const SourceAudio::Version> (SourceAudio::SharedBuffer (std::move (decoded)))
                                     : SourceAudio::SharedVersion();
    // The result goes to the message thread, where the weak pointer tells whether the dialog still
    // exists. The lambda is mutable because moving out of a const capture would only copy the
    // shared pointer.
    juce::MessageManager::callAsync ([weak = self, ok, error, decodedRate, encodedBytes, shared]() mutable
                                     {
                                         if (auto* dialog = weak.getComponent())
                                             dialog->encodeFinished (ok, error, decodedRate, encodedBytes, std::move (shared));
                                         else
                                             AudioRelease::releaseAway (std::move (shared)); });
}

void ExportDialog::encodeFinished (bool ok, const juce::String& error, double decodedRate, juce::int64 encodedBytes,
                                   SourceAudio::SharedVersion decoded)
{
    // With an export waiting for a render the buttons stay off, even though the encode has ended.
    enablePreviewButtons (! exportWaiting);
    if (! ok)
    {
        showPreviewStatus (error, false);
        return;
    }
    // Mode 1 is the original and 2 the encoded audio. It becomes 2 only after a successful encode,
    // so a failed one leaves the mode as it was.
    previewMode = 2;
    previewStale = encodedVersion != optionsVersion;
    sizeLabel.setText ("Output size: " + juce::File::descriptionOfSizeInBytes (encodedBytes) + " (encoded)",
                       juce::dontSendNotification);
    // The audio encoded before may no longer play anywhere.
    AudioRelease::releaseAway (std::exchange (encodedAudio, decoded));
    encodedRate = decodedRate;
    // The exchange above copied the pointer into encodedAudio, so decoded still holds the audio
    // and can be given away here.
    playPreview (std::move (decoded), decodedRate, playingEncoded);
    updatePreviewIcons();
}

void ExportDialog::playPreview (SourceAudio::SharedVersion audio, double rate, const juce::String& status)
{
    const auto started = engine.previewSource (std::move (audio), rate, previewPosition);
    if (started == 0)
        stopOwnPreview(); // refused: this dialog's earlier audio must not play on under the new status
    // Must follow the stop above, which still needs the number of the earlier preview. Zero stands
    // for a refused start.
    previewVoice = started;
    showPreviewStatus (started != 0 ? status : nothingToPlay, started != 0);
}

void ExportDialog::stopOwnPreview()
{
    engine.stopPreview (previewVoice);
}

bool ExportDialog::ownPreviewPlays() const
{
    return engine.isPreviewPlaying (previewVoice);
}

void ExportDialog::showPreviewStatus (const juce::String& text, bool playing)
{
    previewStatus.setText (text, juce::dontSendNotification);
    statusSaysPlaying = playing;
}

void ExportDialog::enablePreviewButtons (bool enabled)
{
    encodedButton.setEnabled (enabled);
    sourceButton.setEnabled (enabled);
}

void ExportDialog::toggleOriginal()
{
    // The export the user asked for goes first and closes the dialog: no preview meanwhile.
    if (exportWaiting)
        return;
    // Pauses only if the original itself is playing. When the encoded audio plays, mode is 2 and
    // the press switches over to the original at the shared previewPosition.
    if (previewMode == 1 && ownPreviewPlays())
    {
        stopOwnPreview();
        showPreviewStatus (paused, false);
    }
    else if (! document.isRenderCurrent())
    {
        withCurrentRender ([this]
                           { toggleOriginal(); });
        return;
    }
    else
    {
        previewMode = 1;
        playPreview (document.getRenderedShare(), document.sampleRate, playingOriginal);
    }
    updatePreviewIcons();
}

void ExportDialog::toggleEncoded()
{
    if (exportWaiting)
        return;
    // Coming from the original, the encoded audio is always made afresh.
    if (previewMode != 2)
    {
        startEncode();
        return;
    }
    if (ownPreviewPlays())
    {
        stopOwnPreview();
        showPreviewStatus (paused, false);
    }
    else if (previewStale)
    {
        startEncode();
        return;
    }
    else if (engine.resumePreview (previewVoice))
    {
        showPreviewStatus (playingEncoded, true);
    }
    else
    {
        // Another previewer played since: start this dialog's audio again where it was.
        if (encodedAudio != nullptr && encodedRate > 0.0 && previewPosition * encodedRate >= encodedAudio->getNumSamples() - 1)
            previewPosition = 0.0;
        // With 441000 samples at 44100 Hz, a position of 10.0 s gives 441000, not below the last
        // index 440999, so the check above rewinds to zero. At 5.0 s it gives 220500 and playback
        // starts there.
        playPreview (encodedAudio, encodedRate, playingEncoded);
    }
    updatePreviewIcons();
}

// Holds one action at a time: a later call replaces the action and raises the ticket, so the
// callback of the earlier wait is ignored in renderLanded.
void ExportDialog::withCurrentRender (std::function<void()> action)
{
    actionAfterRender = std::move (action);
    stopOwnPreview();
    showPreviewStatus (waitingForRender, false);
    document.whenRendered ([weak = self, ticket = ++renderWaitTicket] (bool rendered)
                           {
                               if (auto* dialog = weak.getComponent())
                                   dialog->renderLanded (ticket, rendered); });
}

void ExportDialog::renderLanded (juce::uint64 ticket, bool rendered)
{
    if (ticket != renderWaitTicket || actionAfterRender == nullptr)
        return;
    // Taken out and cleared before it runs, since the action may call withCurrentRender and store
    // a new one, which clearing afterwards would wipe.
    auto action = std::move (actionAfterRender);
    actionAfterRender = nullptr;
    followCurrentRender();
    // The controls are restored whether or not the render succeeded; only the action depends on
    // it.
    exportWaiting = false;
    exportBtn.setEnabled (true);
    enablePreviewButtons (! isThreadRunning());
    showPreviewStatus ({}, false);
    if (rendered)
        action();
}

void ExportDialog::followCurrentRender()
{
    if (! document.isRenderCurrent())
        return;
    // Comparing the shared pointers is enough to spot a new render, and spares the waveform a new
    // measurement on each timer tick.
    auto current = document.getRenderedShare();
    if (current == shownAudio)
        return;
    shownAudio = std::move (current);
    waveform.setBuffer (shownAudio, document.sampleRate);
    // The encoded audio was made from the render before.
    previewStale = true;
}

void ExportDialog::timerCallback()
{
    // A progress of 0.42 with an export waiting reads as the waiting text followed by "42%, then
    // exporting".
    if (isWaitingForRender())
        showPreviewStatus (waitingForRender + " " + juce::String (juce::roundToInt (100.0f * document.getRenderProgress())) + "%" + (exportWaiting ? thenExporting : juce::String()),
                           false);
    else
        followCurrentRender();

    if (ownPreviewPlays())
    {
        // The engine counts in samples while the dialog keeps seconds: 88200 at 44100 Hz is 2.0. A
        // rate of zero gives 0 instead of a division by zero.
        const double rate = engine.previewRate.load();
        previewPosition = rate > 0.0 ? engine.previewPosition.load() / rate : 0.0;
        waveform.setPlayhead (previewPosition);
    }
    else if (statusSaysPlaying)
    {
        // Ended, or another previewer took the engine.
        showPreviewStatus (paused, false);
    }
    updatePreviewIcons();
}

void ExportDialog::seekPreview (double seconds)
{
    // Kept even when nothing plays, because playPreview hands this position to the engine as its
    // start.
    previewPosition = seconds;
    waveform.setPlayhead (seconds);
    if (ownPreviewPlays())
        engine.seekPreview (previewVoice, seconds);
}

void ExportDialog::updatePreviewIcons()
{
    const bool playing = ownPreviewPlays();
    const auto mark = [] (juce::TextButton& button, bool value)
    {
        auto& props = button.getProperties();
        // The timer comes through here on each tick, so an unchanged value must not cause a
        // repaint.
        if ((bool) props.getWithDefault (PreviewButtonLnf::playingProperty, false) == value)
            return;
        props.set (PreviewButtonLnf::playingProperty, value);
        button.repaint();
    };
    mark (sourceButton, playing && previewMode == 1);
    mark (encodedButton, playing && previewMode == 2);
}
