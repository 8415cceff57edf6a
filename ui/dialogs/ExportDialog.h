#pragma once

#include "document/AudioExport.h"
#include "ui/dialogs/ExportWaveform.h"
#include "ui/look/ScopedReplacement.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class AudioDocument;
class AudioEngine;

// Chooses the format and encoding options for exporting one document; Export hands the file
// extension and the options to the owner, which asks for the target file and writes it. The
// dialog lets the user hear the document's audio beside the same audio really encoded with the
// chosen options and decoded again, which the dialog's own thread makes.
class ExportDialog : public juce::Component,
                     private juce::Thread,
                     private juce::Timer,
                     private juce::ChangeListener
{
public:
    using ExportCallback = std::function<void (const juce::String& extension, const AudioExport::ExportOptions&)>;

    ExportDialog (AudioDocument& document, AudioEngine& engine, ExportCallback onExport);
    ~ExportDialog() override;

    // Opens a dialog for the document, in a window the document owns, and returns at once.
    static void show (AudioDocument& document, AudioEngine& engine, ExportCallback onExport);

    // Whether an open dialog's Export waits for its document's render (of document, when
    // given): its file is not yet asked for, let alone written.
    static bool isAnExportWaiting (const AudioDocument* document = nullptr);

    // "Export Audio — " and the document's name, "Untitled" without one.
    static juce::String titleFor (const AudioDocument& document);

    // The options the controls describe.
    AudioExport::ExportOptions readOptions() const;

    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;

    ExportCallback onExport;

    // While alive, show hands the document and the callback here instead of opening a window
    // (tests stand in for the user this way).
    using Launcher = std::function<void (AudioDocument& document, ExportCallback onExport)>;
    class ScopedLauncher : private ScopedReplacement<Launcher>
    {
    public:
        explicit ScopedLauncher (Launcher launcher);
    };

    // The rows, in layout order after the surround button.
    enum Row
    {
        formatRow,
        sampleRateRow,
        channelsRow,
        bitDepthRow,
        qualityRow,
        mp3ModeRow,
        mp3BitrateRow,
        vbrQualityRow,
        stereoModeRow,
        aacBitrateRow,
        numRows
    };

    // Read by tests and by the layout; the dialog alone changes them.
    juce::ComboBox& box (Row row) { return boxes[(size_t) row]; }
    const juce::ComboBox& box (Row row) const { return boxes[(size_t) row]; }
    const juce::String& getExtension() const noexcept { return extension; }
    const juce::Array<int>& getRateChoices() const noexcept { return rateChoices; }
    const juce::Array<int>& getMp3BitrateChoices() const noexcept { return mp3BitrateChoices; }
    juce::String getSizeText() const { return sizeLabel.getText(); }
    juce::String getPreviewStatus() const { return previewStatus.getText(); }
    int getPreviewMode() const noexcept { return previewMode; }
    bool isPreviewStale() const noexcept { return previewStale; }
    double getPreviewPosition() const noexcept { return previewPosition; }
    bool isEncoding() const { return isThreadRunning(); }
    bool isWaitingForRender() const noexcept { return actionAfterRender != nullptr; }
    // Export was pressed before the render landed: preview clicks are refused until it goes.
    bool isExportWaiting() const noexcept { return exportWaiting; }
    bool surroundMixApplicable() const;

    juce::TextButton& originalButton() noexcept { return sourceButton; }
    juce::TextButton& encodedPreviewButton() noexcept { return encodedButton; }
    juce::TextButton& exportButton() noexcept { return exportBtn; }
    juce::TextButton& cancelButton() noexcept { return cancelBtn; }
    juce::TextButton& surroundMixButton() noexcept { return surroundButton; }
    ExportWaveform& getWaveform() noexcept { return waveform; }

    // The preview buttons' handlers and the 30 Hz poll of the engine's preview.
    void toggleOriginal();
    void toggleEncoded();
    void timerCallback() override;

private:
    void buildControls();
    void configureForFormat();
    void refreshRateOptions();
    void refreshMp3Bitrates();
    void updateVisibility();
    void updateWindowSize();
    void updateSizeEstimate();
    void optionChanged();
    void doExport();
    void closeDialog();
    void showRow (Row row, bool visible);
    bool rowShown (Row row) const { return boxes[(size_t) row].isVisible(); }
    int rowCount() const;
    void applyTheme();
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    // The preview (ExportDialogPreview.cpp).
    void startEncode();
    void run() override;
    void encodeFinished (bool ok, const juce::String& error, double decodedRate, juce::int64 encodedBytes,
                         SourceAudio::SharedVersion decoded);
    void seekPreview (double seconds);
    void playPreview (SourceAudio::SharedVersion audio, double rate, const juce::String& status);
    void stopOwnPreview();
    void showPreviewStatus (const juce::String& text, bool playing);
    bool ownPreviewPlays() const;
    void updatePreviewIcons();
    void enablePreviewButtons (bool enabled);
    // Runs action now when the document's render is current, else once it has landed, with the
    // waiting status and its progress meanwhile; a newer preview replaces a waiting one, and
    // nothing replaces a waiting export.
    void withCurrentRender (std::function<void()> action);
    void renderLanded (juce::uint64 ticket, bool rendered);
    // The strip shows the current render once it lands.
    void followCurrentRender();

    AudioDocument& document;
    std::function<void()> actionAfterRender;
    bool exportWaiting = false;
    juce::uint64 renderWaitTicket = 0;
    SourceAudio::SharedVersion shownAudio;
    // What the encoded preview encodes: the current render when it started.
    SourceAudio::SharedVersion encodeSource;
    AudioEngine& engine;
    juce::String extension;
    int previewMode = 0; // 0 nothing yet, 1 the document's audio, 2 the encoded result
    bool previewStale = true;
    double previewPosition = 0.0;
    // The engine's name for the preview this dialog started: the Snippets pane, the overdub
    // editor or another export dialog may have started a later one, which is not ours to touch.
    std::uint64_t previewVoice = 0;
    bool statusSaysPlaying = false;
    // The last encoded audio, to play again when another previewer took the engine meanwhile;
    // it stays in the store (memory within the budget, else the disk cache).
    SourceAudio::SharedVersion encodedAudio;
    double encodedRate = 0.0;
    // Counts option changes, so that an encode the user changed options during stays stale.
    int optionsVersion = 0;
    int encodedVersion = 0;
    juce::Array<int> rateChoices;
    juce::Array<int> mp3BitrateChoices;
    std::array<juce::Label, numRows> labels;
    std::array<juce::ComboBox, numRows> boxes;
    ExportWaveform waveform;
    juce::TextButton encodedButton { "Encoded" }, sourceButton { "Original" };
    juce::Label sizeLabel, previewStatus;
    juce::TextButton surroundButton { "Surround Mix..." }, exportBtn { "Export" }, cancelBtn { "Cancel" };

    // What the worker encodes: taken on the message thread when an encode starts.
    AudioExport::ExportOptions previewOptions;
    juce::String previewExtension;
    double previewSampleRate = 44100.0;
    int previewBitsPerSample = 16;
    // Made on the message thread, copied by the worker into the result it posts.
    juce::Component::SafePointer<ExportDialog> self { this };

    JUCE_DECLARE_WEAK_REFERENCEABLE (ExportDialog)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExportDialog)
};
