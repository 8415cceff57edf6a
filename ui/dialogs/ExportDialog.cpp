/*
 * Turns the choices in a column of combo boxes into export options, and keeps the rows, the size
 * estimate, the window height and the encoded preview in step with them. A format change rebuilds
 * the option rows through configureForFormat, while any option change passes through
 * optionChanged, which makes the encoded preview stale. The estimate and the export both take
 * their values from readOptions. Boxes are filled here with dontSendNotification, so filling them
 * does not run their handlers. Export waits until the document's render is current, then closes
 * the window and calls back with copies of what was chosen.
 */
#include "ui/dialogs/ExportDialog.h"
#include "document/AudioDocument.h"
#include "document/AudioEngine.h"
#include "storage/AudioRelease.h"
#include "ui/dialogs/FloatingWindow.h"
#include "ui/dialogs/PreviewButtonLnf.h"
#include "ui/dialogs/SurroundMixDialog.h"
#include "ui/look/ButtonLookAndFeel.h"
#include "ui/look/ComboLookAndFeel.h"
#include "ui/look/ThemeManager.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{
// Parallel to formatExtensions: entry i of both belongs to box id i + 1, so "FLAC" has id 3 and
// gives formatExtensions[2], "flac". A new format goes at the same place in both, and numFormats
// grows with them.
const char* const formatNames[] = { "WAV", "AIFF", "FLAC", "Ogg Vorbis", "MP3", "AAC (.m4a)" };
const char* const formatExtensions[] = { "wav", "aiff", "flac", "ogg", "mp3", "m4a" };
constexpr int numFormats = 6;

// Indexed by Row, so the order must match the enum. The two "Bitrate" captions belong to the MP3
// and the AAC row, which are not shown together.
const char* const captions[] = { "Format", "Sample rate", "Channels", "Bit depth", "Quality",
                                 "Mode", "Bitrate", "VBR quality", "Stereo mode", "Bitrate" };

// The largest rate comes first, and box ids are positions counted from 1. Both caps used in
// refreshMp3Bitrates, 320 and 160, are entries here, as is the default of 192.
const juce::Array<int> mp3Bitrates { 320, 256, 224, 192, 160, 128, 112, 96, 64, 32 };
const juce::Array<int> aacBitrates { 256, 192, 160, 128, 96, 64 };

constexpr int dialogWidth = 380;
constexpr int rowHeight = 28;
constexpr int rowGap = 8;

bool isMp3 (const juce::String& ext) { return ext == "mp3"; }
bool isAac (const juce::String& ext) { return ext == "m4a" || ext == "aac"; }
bool isOgg (const juce::String& ext) { return ext == "ogg"; }
// FLAC counts as PCM here because this decides which formats get the bit depth row.
bool isPcm (const juce::String& ext) { return ext == "wav" || ext == "aiff" || ext == "aif" || ext == "flac"; }

// The position in the returned list sets the box id (index + 2, after "Keep original"), so the
// same rate can have different ids in different formats.
juce::Array<int> ratesFor (const juce::String& ext)
{
    if (isMp3 (ext))
        return { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000 };
    if (isAac (ext))
        return { 8000, 11025, 16000, 22050, 32000, 44100, 48000 };
    if (isOgg (ext))
        return { 8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000 };
    return { 8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000 };
}

// A list entry for a box id counted from firstId, or fallback outside the list.
int entryFor (const juce::Array<int>& list, int id, int firstId, int fallback)
{
    // With firstId 2, id 5 gives list[3], while id 1 ("Keep original") and id 0 (nothing selected)
    // give the fallback.
    const int index = id - firstId;
    return id >= firstId && index < list.size() ? list[index] : fallback;
}

// Message thread only, like the dialog itself.
ExportDialog::Launcher& currentLauncher()
{
    // Empty unless a ScopedLauncher is alive; show opens a real window only while it is empty.
    static ExportDialog::Launcher launcher;
    return launcher;
}
} // namespace

ExportDialog::ExportDialog (AudioDocument& doc, AudioEngine& audioEngine, ExportCallback callback)
    : juce::Thread ("ExportPreview"), onExport (std::move (callback)), document (doc), engine (audioEngine)
{
    // The controls must exist before applyTheme colours them and before configureForFormat, at the
    // end, fills them and sets the size.
    buildControls();
    ThemeManager::getInstance().addChangeListener (this);
    applyTheme();

    // The dialog keeps its own share of the render that the strip shows.
    shownAudio = document.getRenderedShare();
    waveform.setBuffer (shownAudio, document.sampleRate);
    waveform.onSeek = [this] (double seconds)
    {
        seekPreview (seconds);
    };
    addAndMakeVisible (waveform);

    startTimerHz (30);
    setWantsKeyboardFocus (true);
    // The format box already stands at id 1, so the dialog opens set up for WAV. This also sets
    // the first size, which lays out the children added above.
    configureForFormat();
}

ExportDialog::~ExportDialog()
{
    // Theme changes, timer ticks and the worker all reach into members, so each is stopped here
    // before the members are destroyed.
    ThemeManager::getInstance().removeChangeListener (this);
    stopTimer();
    stopOwnPreview();
    // The rate conversion and the encoders look for this between blocks, so the wait ends
    // within milliseconds, far inside its bound.
    stopThread (3000);
    // The encoded audio is as long as the document: once no preview plays it, this share is the
    // last one.
    AudioRelease::releaseAway (std::move (encodedAudio));
}

void ExportDialog::buildControls()
{
    // Each row starts with the plain handler. The format, sample rate, channels and MP3 mode rows
    // replace it below, so their own handlers have to call optionChanged themselves.
    for (size_t i = 0; i < (size_t) numRows; ++i)
    {
        labels[i].setText (captions[i], juce::dontSendNotification);
        labels[i].setFont (juce::Font (13.0f));
        addAndMakeVisible (labels[i]);
        boxes[i].setLookAndFeel (&combolnf::lookAndFeel());
        boxes[i].onChange = [this]
        {
            optionChanged();
        };
        addAndMakeVisible (boxes[i]);
    }

    auto& formatBox = box (formatRow);
    for (int i = 0; i < numFormats; ++i)
        formatBox.addItem (formatNames[i], i + 1);
    formatBox.setSelectedId (1, juce::dontSendNotification);
    // optionChanged runs while extension still names the old format; configureForFormat then
    // switches it and makes the estimate again.
    formatBox.onChange = [this]
    {
        optionChanged();
        configureForFormat();
    };

    // The sample rate decides which MP3 bit rates are allowed, so that list is rebuilt with it.
    box (sampleRateRow).onChange = [this]
    {
        optionChanged();
        if (isMp3 (extension))
        {
            refreshMp3Bitrates();
            updateSizeEstimate(); // the bit rate may have been capped
        }
    };

    auto& channelsBox = box (channelsRow);
    channelsBox.addItem ("Keep original", 1);
    channelsBox.addItem ("Mono", 2);
    channelsBox.addItem ("Stereo", 3);
    channelsBox.setSelectedId (1, juce::dontSendNotification);
    // Mono hides the MP3 stereo mode row, and Stereo can bring up the surround button, which
    // changes the height needed.
    channelsBox.onChange = [this]
    {
        optionChanged();
        updateVisibility();
        updateWindowSize();
    };

    // Switching mode swaps the bit rate row for the VBR quality row, so the row count and the
    // window height stay as they are and a new layout is enough.
    box (mp3ModeRow).onChange = [this]
    {
        optionChanged();
        updateVisibility();
        resized();
    };

    surroundButton.setLookAndFeel (&btnlnf::lookAndFeel());
    // Added hidden; updateWindowSize decides when it shows.
    addChildComponent (surroundButton);
    surroundButton.onClick = [this]
    {
        // The dialog may be closed before the mix dialog calls back, so the callback holds a weak
        // pointer. The mix is kept in the document's downmix, which readOptions reads, so a change
        // to it counts as an option change though no box moved.
        SurroundMixDialog::show (document, [weak = juce::Component::SafePointer<ExportDialog> (this)]
                                 {
                                     if (auto* dialog = weak.getComponent())
                                     {
                                         dialog->optionChanged();
                                         dialog->updateSizeEstimate();
                                     } });
    };

    for (auto* button : { &exportBtn, &cancelBtn })
    {
        button->setLookAndFeel (&btnlnf::lookAndFeel());
        addAndMakeVisible (button);
    }
    exportBtn.getProperties().set (btnlnf::primaryProperty, true);
    for (auto* button : { &encodedButton, &sourceButton })
    {
        button->setLookAndFeel (&PreviewButtonLnf::instance());
        addAndMakeVisible (button);
    }

    for (auto* label : { &previewStatus, &sizeLabel })
    {
        label->setFont (juce::Font (12.0f));
        addAndMakeVisible (label);
    }

    encodedButton.onClick = [this]
    {
        toggleEncoded();
    };
    sourceButton.onClick = [this]
    {
        toggleOriginal();
    };
    exportBtn.onClick = [this]
    {
        doExport();
    };
    cancelBtn.onClick = [this]
    {
        closeDialog();
    };
}

// The constructor calls this before the dialog has a parent, when no window is found and only the
// labels are coloured.
void ExportDialog::applyTheme()
{
    const auto& p = ThemeManager::getInstance().palette;
    for (auto& label : labels)
        label.setColour (juce::Label::textColourId, p.textSecondary);
    previewStatus.setColour (juce::Label::textColourId, p.textDim);
    sizeLabel.setColour (juce::Label::textColourId, p.textSecondary);
    // The window was given the surface colour of its day; it follows a theme switch here.
    if (auto* window = findParentComponentOfClass<juce::ResizableWindow>())
        window->setBackgroundColour (p.surface);
    repaint();
}

void ExportDialog::changeListenerCallback (juce::ChangeBroadcaster*)
{
    applyTheme();
}

bool ExportDialog::isAnExportWaiting (const AudioDocument* ofDocument)
{
    // Windows whose content is another kind of component fail the cast and are passed over. A null
    // ofDocument matches an export waiting on any document.
    for (auto* window : FloatingWindow::registry())
        if (auto* dialog = dynamic_cast<ExportDialog*> (window->getContentComponent()); dialog != nullptr && dialog->isExportWaiting())
            if (ofDocument == nullptr || &dialog->document == ofDocument)
                return true;
    return false;
}

juce::String ExportDialog::titleFor (const AudioDocument& doc)
{
    // The dash is given as UTF-8 bytes, which juce::String takes only through CharPointer_UTF8;
    // its plain char constructor expects ASCII.
    return juce::String (juce::CharPointer_UTF8 ("Export Audio \xe2\x80\x94 ")) + (doc.displayName.isNotEmpty() ? doc.displayName : juce::String ("Untitled"));
}

void ExportDialog::show (AudioDocument& document, AudioEngine& engine, ExportCallback onExport)
{
    // The test is whether a launcher is set. It receives the callback and no dialog is made.
    if (auto& launcher = currentLauncher())
    {
        launcher (document, std::move (onExport));
        return;
    }
    auto* dialog = new ExportDialog (document, engine, std::move (onExport));
    auto* window = new FloatingWindow (titleFor (document), ThemeManager::getInstance().palette.surface, dialog, &document);
    window->toFront (true);
    // keyPressed sees Escape only while the dialog or a child of it has the keyboard focus.
    dialog->grabKeyboardFocus();
}

ExportDialog::ScopedLauncher::ScopedLauncher (Launcher launcher)
    : ScopedReplacement (currentLauncher(), std::move (launcher))
{
}

// Visibility is also state: rowShown reads the box's own flag, and both resized and readOptions go
// by it. The flag holds whether or not a window is on screen.
void ExportDialog::showRow (Row row, bool visible)
{
    labels[(size_t) row].setVisible (visible);
    boxes[(size_t) row].setVisible (visible);
}

void ExportDialog::configureForFormat()
{
    // Ids count from 1. With nothing selected the id is 0, and the clamp turns index -1 into 0,
    // which is WAV. The steps below read extension, so it is set first.
    extension = formatExtensions[juce::jlimit (0, numFormats - 1, box (formatRow).getSelectedId() - 1)];
    refreshRateOptions();

    auto& depth = box (bitDepthRow);
    depth.clear (juce::dontSendNotification);
    showRow (bitDepthRow, isPcm (extension));
    if (isPcm (extension))
    {
        const bool flac = extension == "flac";
        depth.addItem ("16-bit", 1);
        depth.addItem ("24-bit", 2);
        if (! flac)
            depth.addItem ("32-bit float", 3);
        const int bits = document.bitsPerSample;
        // The default follows the document: 16 bits gives id 1, 24 gives id 2, and 32 gives id 3,
        // except for FLAC, which has no float entry and takes id 2.
        const int id = (flac || bits < 32) ? (bits < 24 ? 1 : 2) : 3;
        depth.setSelectedId (id, juce::dontSendNotification);
    }

    auto& quality = box (qualityRow);
    quality.clear (juce::dontSendNotification);
    showRow (qualityRow, isOgg (extension));
    if (isOgg (extension))
    {
        for (int q = 0; q <= 10; ++q)
            quality.addItem ("q" + juce::String (q), q + 1);
        // Id 7 is q6, since the ids run one ahead of the quality.
        quality.setSelectedId (7, juce::dontSendNotification);
    }

    // Clearing the boxes drops earlier MP3 choices, so coming back to MP3 starts from the defaults
    // again.
    for (auto row : { mp3ModeRow, mp3BitrateRow, vbrQualityRow, stereoModeRow })
    {
        box (row).clear (juce::dontSendNotification);
        showRow (row, isMp3 (extension));
    }
    if (isMp3 (extension))
    {
        auto& mode = box (mp3ModeRow);
        mode.addItem ("Constant (CBR)", 1);
        mode.addItem ("Average (ABR)", 2);
        mode.addItem ("Variable (VBR)", 3);
        mode.setSelectedId (1, juce::dontSendNotification);
        // Needs the sample rate box already filled for MP3. The bit rate box was just cleared, so
        // the choice falls back to 192 kbps, or to 160 when the rate caps it.
        refreshMp3Bitrates();
        auto& vbr = box (vbrQualityRow);
        for (int v = 0; v <= 9; ++v)
            vbr.addItem ("V" + juce::String (v) + (v == 0 ? " (best)" : v == 9 ? " (smallest)"
                                                                               : ""),
                         v + 1);
        // Id 3 is V2.
        vbr.setSelectedId (3, juce::dontSendNotification);
        auto& stereo = box (stereoModeRow);
        stereo.addItem ("Joint stereo", 1);
        stereo.addItem ("Full stereo", 2);
        stereo.setSelectedId (1, juce::dontSendNotification);
    }

    auto& aac = box (aacBitrateRow);
    aac.clear (juce::dontSendNotification);
    showRow (aacBitrateRow, isAac (extension));
    if (isAac (extension))
    {
        for (int i = 0; i < aacBitrates.size(); ++i)
            aac.addItem (juce::String (aacBitrates[i]) + " kbps", i + 1);
        // Id 2 is the second entry, 192 kbps.
        aac.setSelectedId (2, juce::dontSendNotification);
    }

    // Must follow the showRow calls above, which show every MP3 row; this hides those that the
    // mode and channels rule out.
    updateVisibility();
    updateSizeEstimate();
    updateWindowSize();
}

void ExportDialog::refreshRateOptions()
{
    auto& rates = box (sampleRateRow);
    // Read before rateChoices is replaced, because the id only has meaning in the old list. The
    // choice is carried over by value: 44100 Hz is id 7 for WAV and id 9 for MP3.
    const int remembered = entryFor (rateChoices, rates.getSelectedId(), 2, 0);
    rateChoices = ratesFor (extension);
    rates.clear (juce::dontSendNotification);
    rates.addItem ("Keep original", 1);
    for (int i = 0; i < rateChoices.size(); ++i)
        rates.addItem (juce::String (rateChoices[i]) + " Hz", i + 2);

    // The document's own rate is chosen explicitly the first time, when the format offers it.
    const int wanted = remembered != 0 ? remembered : (int) std::lround (document.sampleRate);
    const int index = rateChoices.indexOf (wanted);
    // A rate the format lacks falls back to "Keep original": a 96000 Hz document switched to MP3
    // selects id 1.
    rates.setSelectedId (index >= 0 ? index + 2 : 1, juce::dontSendNotification);
}

void ExportDialog::refreshMp3Bitrates()
{
    // "Keep original" gives 0, and the document's own rate then decides the cap.
    const int chosenRate = entryFor (rateChoices, box (sampleRateRow).getSelectedId(), 2, 0);
    const int effectiveRate = chosenRate != 0 ? chosenRate : (int) std::lround (document.sampleRate);
    // MPEG-2 layer III (below 32 kHz) carries at most 160 kbps.
    const int cap = effectiveRate > 31999 ? 320 : 160;

    auto& bitrates = box (mp3BitrateRow);
    // Looked up before the list is cleared, so the user's bit rate survives a change of sample
    // rate where the cap allows it.
    const int remembered = entryFor (mp3BitrateChoices, bitrates.getSelectedId(), 1, 192);
    mp3BitrateChoices.clear();
    bitrates.clear (juce::dontSendNotification);
    for (int rate : mp3Bitrates)
        if (rate <= cap)
        {
            mp3BitrateChoices.add (rate);
            bitrates.addItem (juce::String (rate) + " kbps", mp3BitrateChoices.size());
        }

    // With 320 kbps chosen and the rate changed to 22050 Hz, the cap is 160, the list starts at
    // 160 and the target is its entry 0, so id 1 is selected.
    const int target = std::min (cap, remembered);
    int best = mp3BitrateChoices.indexOf (target);
    if (best < 0)
        for (int i = 0; i < mp3BitrateChoices.size(); ++i)
            if (best < 0 || std::abs (mp3BitrateChoices[i] - remembered) < std::abs (mp3BitrateChoices[best] - remembered))
                best = i;
    bitrates.setSelectedId (std::max (best, 0) + 1, juce::dontSendNotification);
}

void ExportDialog::updateVisibility()
{
    // For other formats configureForFormat has already hidden the MP3 rows.
    if (! isMp3 (extension))
        return;
    const bool vbr = box (mp3ModeRow).getSelectedId() == 3;
    showRow (vbrQualityRow, vbr);
    showRow (mp3BitrateRow, ! vbr);
    // Mono has no stereo mode to choose.
    showRow (stereoModeRow, box (channelsRow).getSelectedId() != 2);
}

bool ExportDialog::surroundMixApplicable() const
{
    // Channels id 3 is "Stereo": the mix applies only when three or more source channels are
    // folded down to two.
    return document.source.getNumChannels() >= 3 && box (channelsRow).getSelectedId() == 3;
}

int ExportDialog::rowCount() const
{
    // Format, sample rate and channels are always there, and PCM formats add the bit depth.
    int rows = isPcm (extension) ? 4 : 3;
    if (isOgg (extension))
        rows += 1;
    if (isMp3 (extension))
        rows += 3; // also without the stereo-mode row: the waveform takes the space
    if (isAac (extension))
        rows += 1;
    if (surroundButton.isVisible())
        rows += 1;
    return rows;
}

void ExportDialog::updateWindowSize()
{
    // Set before the size, because rowCount counts the button when it is visible.
    surroundButton.setVisible (surroundMixApplicable());
    // A row takes 36 px, its height of 28 and the gap of 8. WAV without the surround button has 4
    // rows and is 398 px high. Margins, labels and buttons use 154 of the fixed 254, which leaves
    // the waveform 100. A change to the spacings in resized has to be matched here.
    setSize (dialogWidth, rowCount() * 36 + 254);
    // setSize does not call resized when the size stays the same, as between WAV and Ogg Vorbis
    // with 4 rows each, yet different rows are visible.
    resized();
}

AudioExport::ExportOptions ExportDialog::readOptions() const
{
    AudioExport::ExportOptions options;
    // 0 stands for "Keep original", here and in numChannels.
    options.sampleRate = entryFor (rateChoices, box (sampleRateRow).getSelectedId(), 2, 0);
    const int channelsId = box (channelsRow).getSelectedId();
    options.numChannels = channelsId == 1 ? 0 : channelsId == 2 ? 1
                                                                : 2;
    // The layout and the downmix come from the document, not from a box.
    options.layout = document.getChannelLayout();
    options.downmix = document.downmix;
    // The depth is parsed from the entry's text ("32-bit float" gives 32), so each text must begin
    // with its number. When the row is hidden, the option keeps its default.
    if (rowShown (bitDepthRow))
        options.bitsPerSample = box (bitDepthRow).getText().getIntValue();
    if (rowShown (qualityRow))
        options.oggQuality = box (qualityRow).getSelectedId() - 1;
    if (isMp3 (extension))
    {
        const int mode = box (mp3ModeRow).getSelectedId();
        options.mp3Mode = mode == 1 ? 0 : mode == 2 ? 1
                                                    : 2;
        // Read in every mode, also while the row is hidden for VBR; mp3Mode carries which mode was
        // chosen.
        options.mp3BitrateKbps = entryFor (mp3BitrateChoices, box (mp3BitrateRow).getSelectedId(), 1, 192);
        options.mp3VbrQuality = box (vbrQualityRow).getSelectedId() - 1;
        options.mp3FullStereo = box (stereoModeRow).getSelectedId() == 2;
    }
    if (isAac (extension))
        options.aacBitrateKbps = aacBitrates[juce::jlimit (1, aacBitrates.size(), box (aacBitrateRow).getSelectedId()) - 1];
    return options;
}

void ExportDialog::updateSizeEstimate()
{
    const auto estimate = AudioExport::estimateFileSize (document.sampleRate, document.getLength(),
                                                         document.source.getNumChannels(), extension, readOptions());
    // Without an estimate the label is emptied, so no old size stays on show.
    if (estimate.bytes <= 0)
    {
        sizeLabel.setText ({}, juce::dontSendNotification);
        return;
    }
    // An estimate that is not exact gets an "almost equal" sign before the size.
    const juce::String prefix = estimate.exact ? juce::String ("Output size: ")
                                               : juce::String (juce::CharPointer_UTF8 ("Output size: \xe2\x89\x88 "));
    sizeLabel.setText (prefix + juce::File::descriptionOfSizeInBytes (estimate.bytes), juce::dontSendNotification);
}

void ExportDialog::optionChanged()
{
    previewStale = true;
    ++optionsVersion;
    // Only the encoded preview depends on the options; the document's own audio (mode 1) plays on.
    if (previewMode == 2)
    {
        stopOwnPreview();
        showPreviewStatus ({}, false);
        updatePreviewIcons();
    }
    updateSizeEstimate();
}

void ExportDialog::doExport()
{
    // The file holds the document as it is when the export goes ahead, never an older render,
    // with what the open plug-in editors show.
    document.takeOpenEditorsEdits();
    // The edits are taken before this check, since they can make the render out of date. Once the
    // render lands doExport runs again from the top, so edits made during the wait are taken too
    // and may start another wait.
    if (! document.isRenderCurrent())
    {
        // A preview would stand in the export's way: its buttons wait with Export.
        exportBtn.setEnabled (false);
        enablePreviewButtons (false);
        exportWaiting = true;
        withCurrentRender ([this]
                           { doExport(); });
        return;
    }
    // From closeFor on, only these local copies are used, no members.
    const auto options = readOptions();
    const auto chosenExtension = extension;
    const auto callback = onExport; // the dialog goes with its window
    stopOwnPreview();
    // Asks the worker to stop without waiting for it here; the destructor does the waiting.
    signalThreadShouldExit();
    FloatingWindow::closeFor (this);
    if (callback)
        callback (chosenExtension, options);
}

void ExportDialog::closeDialog()
{
    stopOwnPreview();
    signalThreadShouldExit(); // the encode stops while the window goes
    FloatingWindow::closeFor (this);
}

bool ExportDialog::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        closeDialog();
        // True marks the key as used, so it travels no further up the component tree.
        return true;
    }
    return false;
}

void ExportDialog::resized()
{
    auto area = getLocalBounds().reduced (16);

    // Each call takes its strip off the top of area, so the order of the calls is the order on
    // screen and hidden rows leave no gap.
    const auto placeRow = [&area] (juce::Component* caption, juce::Component& control, int controlWidth)
    {
        auto row = area.removeFromTop (rowHeight);
        auto captionArea = row.removeFromLeft (110);
        if (caption != nullptr)
            caption->setBounds (captionArea);
        // Options pass the full width of 348 px, but only 238 remain after the caption, and
        // removeFromLeft takes no more than is left.
        control.setBounds (row.removeFromLeft (controlWidth));
        area.removeFromTop (rowGap);
    };
    const auto placeOption = [&] (Row row)
    {
        if (rowShown (row))
            placeRow (&labels[(size_t) row], boxes[(size_t) row], area.getWidth());
    };

    for (auto row : { formatRow, sampleRateRow, channelsRow })
        placeOption (row);
    // Without a caption the button still starts 110 px in, in line with the boxes.
    if (surroundButton.isVisible())
        placeRow (nullptr, surroundButton, 160);
    for (auto row : { bitDepthRow, qualityRow, mp3ModeRow, mp3BitrateRow, vbrQualityRow, stereoModeRow, aacBitrateRow })
        placeOption (row);

    // The lower part is cut from the bottom upwards: buttons, preview buttons, status, then size.
    auto buttons = area.removeFromBottom (30);
    exportBtn.setBounds (buttons.removeFromRight (100));
    buttons.removeFromRight (8);
    cancelBtn.setBounds (buttons.removeFromRight (90));
    area.removeFromBottom (10);
    auto preview = area.removeFromBottom (30);
    sourceButton.setBounds (preview.removeFromLeft (150));
    preview.removeFromLeft (8);
    encodedButton.setBounds (preview.removeFromLeft (150));
    area.removeFromBottom (4);
    previewStatus.setBounds (area.removeFromBottom (20));
    sizeLabel.setBounds (area.removeFromBottom (20));
    area.removeFromTop (8);
    // The waveform takes what is left: 100 px, or 136 for MP3 in mono, where the height still
    // counts the hidden stereo mode row.
    waveform.setBounds (area);
}
