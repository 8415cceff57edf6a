/*
 * Shows an overdub effect's source and mix, and turns the user's choices into document edits. A
 * picked file or snippet goes to the background reader, comes back through fileRead(), and
 * applySource() puts a changed clone of the effect into the document. Mix turns take another path:
 * live values feed one GestureRecorder, which lasts until the commit ends it. The refreshing flag
 * is raised while the controls are being written, and the handlers for snippets and mix return
 * early while it is set. The play glyph follows the engine's state, polled by a timer during an
 * audition.
 */
#include "ui/panes/OverdubEditor.h"

#include "document/AudioDocument.h"
#include "document/AudioEngine.h"
#include "document/EffectRendering.h"
#include "document/GestureRecorder.h"
#include "document/SnippetLibrary.h"
#include "effects/Overdub.h"
#include "ui/look/ComboLookAndFeel.h"
#include "ui/look/FileChoosers.h"
#include "ui/look/MessageBoxes.h"
#include "ui/look/ThemeManager.h"

#include <cmath>

namespace
{
const Palette& palette()
{
    return ThemeManager::getInstance().palette;
}

const char* const folderGlyph = "M22 19a2 2 0 0 1-2 2H4a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2h5l2 3h9a2 2 0 0 1 2 2z";
const char* const playGlyph = "M8 5.5v13a1 1 0 0 0 1.5.87l11-6.5a1 1 0 0 0 0-1.74l-11-6.5A1 1 0 0 0 8 5.5Z";
const char* const stopGlyph = "M6 6h12v12h-12z";
const char* const undoName = "Set overdub source";
const char* const mixId = "mix";

juce::String noSourceText()
{
    // The dash is spelled as UTF-8 bytes and wrapped in CharPointer_UTF8, because juce::String
    // expects plain ASCII from a bare char pointer.
    return juce::String (juce::CharPointer_UTF8 ("No source \xe2\x80\x94 load a file or choose a snippet."));
}

// Starts the clip as the preview where it lies: another file's audio is read in place, since a
// copy of an hour's clip would hold the window and double its memory.
AudioEngine::PreviewVoice previewClip (AudioEngine& engine, const Overdub& overdub)
{
    return engine.previewSource (overdub.storedClip(), overdub.sourceRate, 0.0);
}

// The knob's parameter as the effect lists it, or the effect's default when there is none.
Effect::Param mixParameter (const Overdub* overdub)
{
    // Held as a copy, so the list outlives the temporary Overdub that supplies it when there is no
    // effect.
    const auto params = overdub != nullptr ? overdub->getParameters() : Overdub().getParameters();
    for (const auto& param : params)
        if (param.id == mixId)
            return param;
    // Reached only if the list has no entry with this id, so callers get a usable parameter in
    // every case.
    return { mixId, "Mix", {}, 0.5f, 0.0f, 1.0f, false, {} };
}
} // namespace

// The callbacks capture this, so the destructor has to cancel the reader and stop the timer before
// the members go. The three calls at the end need the controls configured, and refresh() comes
// last to fill them from the effect.
OverdubEditor::OverdubEditor (AudioDocument& doc, int id, SnippetLibrary& lib, AudioEngine& audioEngine)
    : document (doc), effectId (id), library (lib), engine (audioEngine)
{
    reader.onRead = [this] (BackgroundAudioReader::Result result)
    {
        fileRead (std::move (result));
    };

    statusLabel.setFont (juce::Font (12.0f));
    addAndMakeVisible (statusLabel);

    loadButton.style = IconButton::plain;
    loadButton.glyph = IconButton::glyphFromSvg (folderGlyph);
    loadButton.stroked = true;
    loadButton.glyphScale = 0.52f;
    loadButton.setTooltip ("Load an audio file");
    loadButton.onClick = [this]
    {
        chooseFile();
    };
    addAndMakeVisible (loadButton);

    snippetBox.setLookAndFeel (&combolnf::lookAndFeel());
    snippetBox.setTextWhenNothingSelected ("Choose snippet:");
    snippetBox.onChange = [this]
    {
        snippetChosen();
    };
    addAndMakeVisible (snippetBox);

    mixCaption.setText (juce::String (juce::CharPointer_UTF8 ("Mix (dry \xe2\x86\x94 overdub)")), juce::dontSendNotification);
    mixCaption.setFont (juce::Font (11.0f));
    addAndMakeVisible (mixCaption);

    // The range is set once, from a default Overdub. Later refreshes pass on the value alone,
    // through follow().
    mixKnob.configure (mixParameter (nullptr));
    mixKnob.onLiveChange = [this] (float value)
    {
        mixLive (value);
    };
    // The knob also reports the value it replaces, which is dropped here: mixCommitted() needs
    // just the new one for the recorder.
    mixKnob.onCommit = [this] (float value, float)
    {
        mixCommitted (value);
    };
    addAndMakeVisible (mixKnob);

    auditionButton.style = IconButton::filledAccent;
    auditionButton.stroked = false;
    auditionButton.glyph = IconButton::glyphFromSvg (playGlyph);
    auditionButton.setTooltip ("Audition the overdub source");
    auditionButton.onClick = [this]
    {
        togglePreview();
    };
    addAndMakeVisible (auditionButton);

    themeChanged();
    rebuildSnippetList();
    refresh();
}

// Everything that could call back into the editor is stopped first, and only then are the gesture,
// the look and the chooser let go.
OverdubEditor::~OverdubEditor()
{
    stopTimer();
    reader.cancel();
    engine.stopPreview (previewVoice);
    // A mix drag still running is recorded, so no live change escapes the history.
    mixGesture.reset();
    snippetBox.setLookAndFeel (nullptr);
    chooser.reset();
}

const EffectInstance* OverdubEditor::instance() const
{
    // Looked up by id on each call and not cached, because applySource() swaps the effect object.
    // Callers must allow for null.
    return document.find (effectId);
}

// Null both when the effect is gone and when the id belongs to another kind of effect, so one
// check covers the two cases.
const Overdub* OverdubEditor::overdub() const
{
    const auto* found = instance();
    return found != nullptr ? dynamic_cast<const Overdub*> (found->effect.get()) : nullptr;
}

void OverdubEditor::documentChanged()
{
    rebuildSnippetList();
    refresh();
}

void OverdubEditor::themeChanged()
{
    statusLabel.setColour (juce::Label::textColourId, palette().textSecondary);
    mixCaption.setColour (juce::Label::textColourId, palette().textSecondary);
    mixKnob.applyTheme();
    // The combo look colours the box's text when it lays the box out.
    snippetBox.sendLookAndFeelChange();
    repaint();
}

// Builds the box together with snippetIndices, which maps its items back to the library. If the
// library holds types 0, 1, 0, the indices become { 0, 2 }, and the item with id 2 stands for
// library entry 2.
void OverdubEditor::rebuildSnippetList()
{
    const juce::ScopedValueSetter<bool> guard (refreshing, true);
    snippetBox.clear (juce::dontSendNotification);
    snippetIndices.clear();
    for (int i = 0; i < (int) library.snippets.size(); ++i)
    {
        const auto& snippet = library.snippets[(size_t) i];
        if (snippet.type != 0)
            continue;
        snippetIndices.push_back (i);
        // The index is pushed first, so the new size is the item's id. Ids start at 1 because a
        // ComboBox uses 0 for no selection.
        snippetBox.addItem (snippet.name, (int) snippetIndices.size());
    }
    snippetBox.setEnabled (! snippetIndices.empty());
}

juce::String OverdubEditor::describeSource (const juce::String& label, juce::int64 samples, double rate)
{
    // Rounded to whole milliseconds before choosing the form, and a rate below 1 counts as 1 to
    // keep the division valid. At 44100 Hz, 441000 samples give 10000 ms and "10.00 s"; 2888550
    // give 65500 ms, which splits into 1 minute and 5.50 padded to five characters: "1:05.50".
    const auto ms = std::llround ((double) samples / std::max (rate, 1.0) * 1000.0);
    juce::String duration;
    if (ms < 60000)
        duration = juce::String ((double) (ms % 60000) / 1000.0, 2) + " s";
    else
        duration = juce::String (ms / 60000) + ":" + juce::String ((double) (ms % 60000) / 1000.0, 2).paddedLeft ('0', 5);
    return label + "   (" + duration + ")";
}

// Brings the controls in line with the effect. It can run in the middle of a mix turn, so the
// knob's value is left alone while a gesture exists.
void OverdubEditor::refresh()
{
    {
        const juce::ScopedValueSetter<bool> guard (refreshing, true);
        const auto* current = overdub();
        const bool hasSource = current != nullptr && current->hasClip();
        statusLabel.setText (hasSource ? describeSource (current->sourceLabel, current->clipLength(), current->sourceRate)
                                       : noSourceText(),
                             juce::dontSendNotification);
        mixKnob.setEnabled (hasSource);
        auditionButton.setEnabled (hasSource);
        // A turn under way keeps its own value until it ends.
        if (mixGesture == nullptr)
            mixKnob.follow (mixParameter (current).value);
    }
    // Called directly to correct the glyph at once; it also stops the timer if the audition has
    // ended.
    timerCallback();
}

void OverdubEditor::snippetChosen()
{
    if (refreshing)
        return;
    const auto id = snippetBox.getSelectedId();
    {
        const juce::ScopedValueSetter<bool> guard (refreshing, true);
        // The box acts as a menu: clearing the selection brings the prompt back and lets the same
        // snippet be picked twice running. The guard and the silent notification keep the clearing
        // from counting as a choice.
        snippetBox.setSelectedId (0, juce::dontSendNotification);
    }
    if (id < 1 || id > (int) snippetIndices.size())
        return;
    // The list may be older than the library, so the stored index is checked against the library's
    // present size before use.
    const auto position = snippetIndices[(size_t) id - 1];
    if (position < 0 || position >= (int) library.snippets.size())
        return;
    // Read as a chosen file is, under the snippet's name; the latest choice wins over a read
    // still running.
    const auto& snippet = library.snippets[(size_t) position];
    readingLabel = snippet.name;
    reader.read (snippet.file);
}

void OverdubEditor::chooseFile()
{
    FileChoosers::Request request;
    request.title = "Choose an overdub source";
    request.patterns = reader.wildcard();
    chooser = FileChoosers::launch (request, [safe = juce::Component::SafePointer<OverdubEditor> (this)] (const juce::File& chosen)
                                    {
                                        // The dialog can outlast the editor, hence the
                                        // SafePointer. An empty File, which JUCE gives when a
                                        // chooser is dismissed, leaves the source as it is.
                                        if (safe != nullptr && chosen != juce::File())
                                            safe->fileChosen (chosen); });
}

void OverdubEditor::fileChosen (const juce::File& file)
{
    readingLabel = file.getFileNameWithoutExtension();
    reader.read (file);
}

void OverdubEditor::fileRead (BackgroundAudioReader::Result result)
{
    // Null audio marks a failed read: the error is shown and the effect keeps its present source.
    if (result.audio == nullptr)
    {
        MessageBoxes::showWarning ("Open failed", result.error, this);
        return;
    }
    applySource (std::move (result.audio), result.sampleRate, readingLabel);
}

// Works on a clone, so the effect in the document stays untouched until replaceEffect() swaps it.
// An absent effect, a null or empty buffer, or an effect of another type ends the call with no
// edit.
void OverdubEditor::applySource (std::shared_ptr<const juce::AudioBuffer<float>> buffer, double rate, juce::String label)
{
    const auto* found = instance();
    if (found == nullptr || found->effect == nullptr || buffer == nullptr || buffer->getNumSamples() < 1)
        return;
    auto copy = found->effect->clone();
    auto* replacement = dynamic_cast<Overdub*> (copy.get());
    if (replacement == nullptr)
        return;
    // A mix turn still running is recorded first: the replaced effect carries its value.
    endMixGesture();
    // The buffer is shared and not moved, since its length is still needed below.
    replacement->setSource (buffer, rate, std::move (label));

    // The start and the old region are read before the replacement, so nothing relies on the found
    // pointer after the document has changed.
    const auto start = EffectRendering::resolveRange (found->region, document.getLength()).getStart();
    const auto previous = found->region;
    // The region counts samples at the document's rate, so the clip's length is converted: 22050
    // samples at 22050 Hz last one second, which is 44100 samples in a 44100 Hz document.
    const auto length = (juce::int64) std::llround (std::max (document.sampleRate, 1.0) * buffer->getNumSamples() / std::max (rate, 1.0));
    // Must be opened before both edits and stay in scope through them, so that one undo takes back
    // the new source and the new region together.
    const HistoryStack::ScopedTransaction transaction (document.history, undoName);
    document.replaceEffect (effectId, std::move (copy), undoName, false);
    document.setEffectRegion (effectId, start, start + length, true, previous, false);
}

void OverdubEditor::mixLive (float value)
{
    if (refreshing || overdub() == nullptr)
        return;
    // The recorder is made at the first live value, so a press that never moves the knob opens no
    // gesture.
    if (mixGesture == nullptr)
        mixGesture = std::make_unique<GestureRecorder> (document, "Change mix");
    mixGesture->setParameter (effectId, mixId, value);
}

void OverdubEditor::mixCommitted (float value)
{
    if (refreshing || overdub() == nullptr)
        return;
    // An undo or redo while the knob was held recorded the turn and ended it there: the release
    // then changes nothing, so the redo stays, and the knob shows the document's value again.
    if (mixGesture != nullptr && ! mixGesture->isActive())
    {
        mixGesture.reset();
        mixKnob.setValue (mixParameter (overdub()).value, juce::dontSendNotification);
        return;
    }
    // A typed value arrives with no live change before it. The recorder is then opened here and
    // ended straight away, so typing is recorded as a turn is.
    if (mixGesture == nullptr)
        mixGesture = std::make_unique<GestureRecorder> (document, "Change mix");
    mixGesture->setParameter (effectId, mixId, value);
    endMixGesture();
}

void OverdubEditor::endMixGesture()
{
    // Moving the recorder out empties mixGesture before end() runs, so a refresh() during that
    // call sees no turn under way and may update the knob.
    if (auto gesture = std::move (mixGesture))
        gesture->end();
}

void OverdubEditor::togglePreview()
{
    if (engine.isPreviewPlaying (previewVoice))
    {
        engine.stopPreview (previewVoice);
    }
    else if (const auto* current = overdub(); current != nullptr && current->hasClip())
    {
        previewVoice = previewClip (engine, *current);
        // Watched only while it plays: its end, or another previewer taking the voice, turns the
        // glyph back.
        startTimerHz (10);
    }
    // Updates the glyph without waiting for the next tick, and stops the timer when the preview
    // was just stopped.
    timerCallback();
}

void OverdubEditor::timerCallback()
{
    const auto playing = engine.isPreviewPlaying (previewVoice);
    // Compared with the last state shown, because refresh() and the timer call this often and the
    // glyph need only be rebuilt on a change.
    if (playing != shownPlaying)
        showPlayGlyph (playing);
    if (! playing)
        stopTimer();
}

void OverdubEditor::showPlayGlyph (bool playing)
{
    shownPlaying = playing;
    auditionButton.glyph = IconButton::glyphFromSvg (playing ? stopGlyph : playGlyph);
    auditionButton.stroked = false;
    auditionButton.repaint();
}

void OverdubEditor::resized()
{
    auto area = getLocalBounds().reduced (2);
    auto top = area.removeFromTop (28);
    auditionButton.setBounds (top.removeFromRight (36).withSizeKeepingCentre (36, 28));
    top.removeFromRight (8);
    statusLabel.setBounds (top.withSizeKeepingCentre (top.getWidth(), 22));
    area.removeFromTop (6);
    auto second = area.removeFromTop (26);
    loadButton.setBounds (second.removeFromLeft (26));
    second.removeFromLeft (8);
    snippetBox.setBounds (second);
    area.removeFromTop (12);
    mixCaption.setBounds (area.removeFromTop (16));
    area.removeFromTop (4);
    // The knob takes what is left, up to 88 by 84. At the preferred height of 184, the margins
    // leave 180 and the rows and gaps above use 92, so 88 remain and the knob gets its full 84.
    mixKnob.setBounds (area.getX(), area.getY(), std::min (area.getWidth(), 88), std::min (area.getHeight(), 84));
}
