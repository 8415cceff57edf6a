/*
 * Runs the pane's behaviour: layout, clicks, drags, previews, renames and added files. The
 * library's vector is the source; rebuildRows flattens it, with the expanded set, into rows, and
 * the list callbacks map a row number back through rows to a library index. A library change
 * arrives through onChanged, which stops the preview and then rebuilds the rows. Menu answers,
 * decoded clips and chosen files arrive later, through callbacks that hold a weak or safe pointer
 * to the pane and do nothing once it has gone.
 */
#include "app/SnippetsPanel.h"

#include "document/AudioEngine.h"
#include "ui/look/ComboLookAndFeel.h"
#include "ui/look/FileChoosers.h"
#include "ui/look/ThemeManager.h"

namespace
{
const juce::String audioExtensions ("wav;aiff;aif;flac;ogg;mp3");

// The extension is compared as a whole and without regard to case: "Take.WAV" gives "wav" and
// matches, while a name without an extension is refused.
bool isAudioFileName (const juce::String& path)
{
    const auto extension = juce::File (path).getFileExtension().trimCharactersAtStart (".").toLowerCase();
    return extension.isNotEmpty() && juce::StringArray::fromTokens (audioExtensions, ";", {}).contains (extension);
}
} // namespace

SnippetsPanel::SnippetsPanel (SnippetLibrary& lib)
    : library (lib), knownCount ((int) lib.snippets.size())
{
    // The rows are built before the list gets its model, because getNumRows answers from them.
    rebuildRows();
    list.setModel (this);
    list.setRowHeight (rowHeight);
    list.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    addAndMakeVisible (list);

    addButton.glyph = IconButton::glyphFromSvg ("M22 19a2 2 0 0 1-2 2H4a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2h5l2 3h9a2 2 0 0 1 2 2z");
    addButton.stroked = true;
    addButton.style = IconButton::plain;
    addButton.glyphScale = 0.52f;
    addButton.setTooltip ("Add an audio file");
    addButton.onClick = [this]
    {
        chooseFile();
    };
    addAndMakeVisible (addButton);

    // The preview is stopped first because previewIndex is a position in the library, which may
    // name another snippet after the change.
    library.onChanged = [this]
    {
        stopAnyPreview();
        onLibraryChanged();
    };
}

SnippetsPanel::~SnippetsPanel()
{
    stopAnyPreview();
    // The library outlives the pane and must not call into it any more.
    library.onChanged = nullptr;
    renameEditor.reset();
    chooser.reset();
    list.setModel (nullptr);
}

// The pointer leads into the library's vector, so it must not be kept across a call that can
// change the library; callbacks that run later keep the index and look it up again.
const Snippet* SnippetsPanel::snippetAt (int index) const
{
    return juce::isPositiveAndBelow (index, (int) library.snippets.size()) ? &library.snippets[(size_t) index] : nullptr;
}

// A chain of one step has nothing to unfold, so it gets no triangle and no step rows.
bool SnippetsPanel::isMultiStepChain (int index) const
{
    const auto* snippet = snippetAt (index);
    return snippet != nullptr && snippet->type == 1 && snippet->steps.size() > 1;
}

// Each snippet gives a row with step -1, followed by its steps if it is an expanded chain. A clip,
// then an expanded chain of two steps, gives {0, -1}, {1, -1}, {1, 0}, {1, 1}. Whoever changes
// expanded or the library must call this and then list.updateContent().
void SnippetsPanel::rebuildRows()
{
    rows.clear();
    for (int i = 0; i < (int) library.snippets.size(); ++i)
    {
        rows.push_back ({ i, -1 });
        if (isMultiStepChain (i) && expanded.count (i) > 0)
            for (int step = 0; step < (int) library.snippets[(size_t) i].steps.size(); ++step)
                rows.push_back ({ i, step });
    }
}

void SnippetsPanel::resized()
{
    auto area = getLocalBounds().reduced (8, 6);
    // Each strip is capped at the height left, so a very low pane yields empty areas. At a height
    // of 300 the margins leave 288, and the button row, gap and hint take 24, 6 and 16, which
    // leaves the list 242.
    auto buttonRow = area.removeFromTop (juce::jmin (24, area.getHeight()));
    addButton.setBounds (buttonRow.removeFromRight (juce::jmin (24, buttonRow.getWidth())));
    area.removeFromTop (juce::jmin (6, area.getHeight()));
    hintArea = library.snippets.empty() ? juce::Rectangle<int>() : area.removeFromTop (juce::jmin (16, area.getHeight()));
    list.setBounds (area);
}

// The list ------------------------------------------------------------------------------

int SnippetsPanel::getNumRows()
{
    return (int) rows.size();
}

// Step rows ignore clicks. A popup click opens the menu wherever it lands on a snippet's row,
// before the icon areas are tested.
void SnippetsPanel::listBoxItemClicked (int row, const juce::MouseEvent& event)
{
    if (! juce::isPositiveAndBelow (row, (int) rows.size()) || rows[(size_t) row].step >= 0)
        return;
    const auto index = rows[(size_t) row].snippetIndex;
    const auto* snippet = snippetAt (index);
    if (snippet == nullptr)
        return;

    if (event.mods.isPopupMenu())
    {
        showRowMenu (index);
        return;
    }

    // The click position is relative to the component that was hit, so the width is taken from it
    // too; the list itself can be wider than its rows when a scroll bar shows.
    const auto width = event.eventComponent != nullptr ? event.eventComponent->getWidth() : list.getWidth();
    const auto x = event.position.x;
    const auto y = event.position.y;
    if (snippet->type == 0 && audioEngine != nullptr)
    {
        // This is the 16 by 12 icon that paintSnippetRow draws at width - 28 and, in a 34 high
        // row, at y 11, widened by 5 on every side. The two must be changed together.
        if (x >= (float) (width - 33) && x < (float) (width - 7) && y >= 6.0f && y < 28.0f)
            togglePreview (index);
    }
    else if (isMultiStepChain (index) && x >= 5.5f && x < 26.5f && y >= 6.5f && y < 27.5f)
    {
        // The area tested is the 7 by 7 triangle drawn at 12.5, 13.5, widened by 7 on every side.
        toggleExpanded (index);
    }
}

void SnippetsPanel::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    if (! juce::isPositiveAndBelow (row, (int) rows.size()) || rows[(size_t) row].step >= 0)
        return;
    const auto* snippet = snippetAt (rows[(size_t) row].snippetIndex);
    if (snippet != nullptr && snippet->type == 0 && onInsert)
        onInsert (*snippet);
}

// Gives "snippet-fx:3" or "snippet-audio:3", where the number is the library index and not the
// row. An empty var, for step rows or several selected rows, means that no drag starts.
juce::var SnippetsPanel::getDragSourceDescription (const juce::SparseSet<int>& selectedRows)
{
    if (selectedRows.size() != 1)
        return {};
    const auto row = selectedRows[0];
    if (! juce::isPositiveAndBelow (row, (int) rows.size()) || rows[(size_t) row].step >= 0)
        return {};
    const auto index = rows[(size_t) row].snippetIndex;
    const auto* snippet = snippetAt (index);
    if (snippet == nullptr)
        return {};
    return (snippet->type == 1 ? "snippet-fx:" : "snippet-audio:") + juce::String (index);
}

juce::String SnippetsPanel::getTooltipForRow (int row)
{
    return juce::isPositiveAndBelow (row, (int) rows.size()) ? tooltipFor (rows[(size_t) row]) : juce::String();
}

// The row menu ----------------------------------------------------------------------------

void SnippetsPanel::showRowMenu (int snippetIndex)
{
    const auto* snippet = snippetAt (snippetIndex);
    juce::PopupMenu menu;
    menu.setLookAndFeel (&combolnf::lookAndFeel());
    menu.addItem (renameItem, "Rename");
    if (snippet != nullptr && snippet->type == 0)
        menu.addItem (insertItem, "Insert at playhead");
    menu.addSeparator();
    menu.addItem (deleteItem, "Delete");
    // The menu answers after this method has returned, so the index is captured rather than the
    // snippet pointer.
    menu.showMenuAsync (juce::PopupMenu::Options(), [weak = juce::WeakReference<SnippetsPanel> (this), snippetIndex] (int result)
                        {
                            if (auto* panel = weak.get())
                                panel->applyMenuResult (snippetIndex, result); });
}

void SnippetsPanel::applyMenuResult (int snippetIndex, int result)
{
    // The library may have changed while the menu was open.
    const auto* snippet = snippetAt (snippetIndex);
    if (snippet == nullptr)
        return;

    if (result == renameItem)
        beginRename (snippetIndex);
    else if (result == insertItem && onInsert)
        onInsert (*snippet);
    else if (result == deleteItem)
        library.remove (snippetIndex);
}

// Previews ------------------------------------------------------------------------------

void SnippetsPanel::stopAnyPreview()
{
    // The count goes up even when nothing plays, because a clip may still be decoding; its
    // callback then finds a different number and drops it.
    ++previewRequests;
    stopTimer();
    if (previewIndex >= 0 && audioEngine != nullptr)
        audioEngine->stopPreview (previewVoice);
    previewIndex = -1;
}

void SnippetsPanel::togglePreview (int snippetIndex)
{
    const auto* snippet = snippetAt (snippetIndex);
    if (audioEngine == nullptr || snippet == nullptr)
        return;

    // previewIndex is set once a clip has landed, so a second click while it is still decoding
    // takes the other branch and asks again, and the first request is dropped.
    if (snippetIndex == previewIndex)
    {
        // A second click stops a preview that still plays, and replays one that has ended.
        const bool stillPlaying = audioEngine->isPreviewPlaying (previewVoice);
        stopAnyPreview();
        if (stillPlaying)
        {
            repaint();
            return;
        }
    }
    else
    {
        stopAnyPreview();
    }

    // Decoded on the library's worker, as an inserted snippet is: a long clip never holds the
    // window. It plays once it has landed, unless another preview or a stop came first.
    library.loadAudioInBackground (*snippet, [panel = juce::Component::SafePointer<SnippetsPanel> (this), asked = previewRequests, snippetIndex, name = snippet->name] (SourceAudio::SharedVersion clip, double rate, const juce::String& failure)
                                   {
                                       // asked was copied after stopAnyPreview had raised the
                                       // counter. If it was 5 then and another click makes it 6,
                                       // this clip is not played and its failure is not reported.
                                       if (panel != nullptr && panel->previewRequests == asked)
                                           panel->playPreview (std::move (clip), rate, snippetIndex, name, failure); });
    repaint();
}

void SnippetsPanel::playPreview (SourceAudio::SharedVersion clip, double rate, int snippetIndex, const juce::String& snippetName,
                                 const juce::String& failure)
{
    // A failed read is reported before the engine is looked at, so the user hears of it even if
    // the engine has gone in the meantime.
    if (clip == nullptr && failure.isNotEmpty() && onPreviewNotRead != nullptr)
        onPreviewNotRead (snippetName, failure);
    if (audioEngine == nullptr || clip == nullptr || clip->getNumSamples() == 0)
        return;
    previewVoice = audioEngine->previewSource (std::move (clip), rate, 0.0);
    previewIndex = snippetIndex;
    // The end of a preview is found by polling ten times a second, so the stop icon may stay for
    // about a tenth of a second after the sound.
    startTimerHz (10);
    repaint();
}

void SnippetsPanel::timerCallback()
{
    if (previewIndex >= 0 && (audioEngine == nullptr || ! audioEngine->isPreviewPlaying (previewVoice)))
    {
        previewIndex = -1;
        stopTimer();
        repaint();
    }
}

// Library changes, expansion and files ------------------------------------------------------

void SnippetsPanel::toggleExpanded (int snippetIndex)
{
    // erase returns how many entries it removed; 0 means the chain was folded and is now to be
    // unfolded.
    if (expanded.erase (snippetIndex) == 0)
        expanded.insert (snippetIndex);
    rebuildRows();
    list.updateContent();
    repaint();
}

void SnippetsPanel::onLibraryChanged()
{
    const auto count = (int) library.snippets.size();
    // A removal shifts the indices after it: no expanded chain can be trusted any more.
    if (count < knownCount)
        expanded.clear();
    else
        expanded.erase (expanded.lower_bound (count), expanded.end());
    // knownCount must be updated after the comparison above, since it is what tells a removal from
    // an addition or a rename at the next change.
    knownCount = count;
    rebuildRows();
    list.updateContent();
    // The hint strip exists only while there are snippets, so going to or from an empty library
    // changes the layout.
    resized();
    repaint();
}

void SnippetsPanel::chooseFile()
{
    FileChoosers::Request request;
    request.title = "Add an audio clip";
    request.patterns = "*.wav;*.aiff;*.aif;*.flac;*.ogg;*.mp3";
    // The file arrives in a later callback. An empty File does not exist as a file, so it adds
    // nothing.
    chooser = FileChoosers::launch (request, [weak = juce::WeakReference<SnippetsPanel> (this)] (const juce::File& chosen)
                                    {
                                        if (auto* panel = weak.get(); panel != nullptr && chosen.existsAsFile())
                                            panel->addFile (chosen); });
}

void SnippetsPanel::addFile (const juce::File& file)
{
    library.addFromFileInBackground (file, [weak = juce::WeakReference<SnippetsPanel> (this), file] (int, const juce::String& failure)
                                     {
                                         if (auto* panel = weak.get(); panel != nullptr && panel->onFileAdded != nullptr)
                                             panel->onFileAdded (file, failure); });
}

bool SnippetsPanel::isInterestedInFileDrag (const juce::StringArray& files)
{
    // One audio file is enough to accept the drag; filesDropped filters again, so dropping a.wav
    // with b.txt adds a.wav alone.
    for (const auto& file : files)
        if (isAudioFileName (file))
            return true;
    return false;
}

void SnippetsPanel::fileDragEnter (const juce::StringArray&, int, int)
{
    repaint();
}

void SnippetsPanel::fileDragExit (const juce::StringArray&)
{
    repaint();
}

void SnippetsPanel::filesDropped (const juce::StringArray& files, int, int)
{
    // Decoded and written on the library's worker; the list shows each clip as it is added.
    for (const auto& file : files)
        if (isAudioFileName (file))
            addFile (juce::File (file));
    repaint();
}

// Renaming ------------------------------------------------------------------------------

void SnippetsPanel::beginRename (int snippetIndex)
{
    const auto* snippet = snippetAt (snippetIndex);
    if (snippet == nullptr)
        return;

    // renamingIndex marks the rename as open: commitRename does nothing while it is negative.
    renamingIndex = snippetIndex;
    rebuildRows();
    list.updateContent();
    int rowNumber = -1;
    for (int r = 0; r < (int) rows.size(); ++r)
        if (rows[(size_t) r].snippetIndex == snippetIndex && rows[(size_t) r].step < 0)
            rowNumber = r;
    if (rowNumber < 0)
        return;
    // Scrolling comes before the row's position is read, because that position is relative to the
    // visible part of the list and changes as it scrolls.
    list.scrollToEnsureRowIsOnscreen (rowNumber);

    // With the 4 added below, the editor starts at 26 or 14, where paintSnippetRow starts the
    // name. In a 34 high row its height is min(30, max(15, 16)) = 16, so it covers the name and
    // leaves most of the subtitle visible.
    const auto inset = isMultiStepChain (snippetIndex) ? 22 : 10;
    const auto row = list.getRowPosition (rowNumber, true);
    renameEditor = std::make_unique<juce::TextEditor>();
    auto& editor = *renameEditor;
    styleEditor (editor);
    editor.setText (snippet->name, false);
    editor.setBounds (list.getX() + row.getX() + inset + 4, list.getY() + row.getY() + 2, juce::jmax (row.getWidth() - inset - 8, 0),
                      juce::jmin (row.getHeight() - 4, juce::jmax ((row.getHeight() - 4) / 2, 16)));
    addAndMakeVisible (editor);
    editor.selectAll();
    editor.onReturnKey = [this]
    {
        commitRename (true);
    };
    editor.onEscapeKey = [this]
    {
        commitRename (false);
    };
    // Clicking elsewhere keeps the new name; Escape is the way to drop it.
    editor.onFocusLost = [this]
    {
        commitRename (true);
    };

    // Focus is taken in a later message, by which time the rename may be over; hence the tests for
    // an editor that still exists and is showing.
    juce::MessageManager::callAsync ([weak = juce::WeakReference<SnippetsPanel> (this)]
                                     {
                                         if (auto* panel = weak.get(); panel != nullptr && panel->renameEditor != nullptr && panel->renameEditor->isShowing())
                                             panel->renameEditor->grabKeyboardFocus(); });
}

void SnippetsPanel::commitRename (bool apply)
{
    // Return is followed by the focus loss it causes: the second call finds nothing to do.
    if (renameEditor == nullptr || renamingIndex < 0)
        return;

    const auto text = renameEditor->getText();
    const auto index = renamingIndex;
    // The index is cleared before the editor is hidden, because hiding a focused editor can cause
    // the focus loss that calls this method again.
    renamingIndex = -1;
    renameEditor->setVisible (false);
    if (apply)
        library.rename (index, text);

    // This runs inside the editor's own callbacks; it goes once they have returned.
    juce::MessageManager::callAsync ([weak = juce::WeakReference<SnippetsPanel> (this)]
                                     {
                                         if (auto* panel = weak.get(); panel != nullptr && panel->renamingIndex < 0)
                                             panel->renameEditor.reset(); });
}

void SnippetsPanel::styleEditor (juce::TextEditor& editor)
{
    const auto& palette = ThemeManager::getInstance().palette;
    editor.setColour (juce::TextEditor::backgroundColourId, palette.surface);
    editor.setColour (juce::TextEditor::outlineColourId, palette.accent);
    editor.setColour (juce::TextEditor::focusedOutlineColourId, palette.accent);
    editor.setColour (juce::TextEditor::textColourId, palette.text);
    editor.setColour (juce::TextEditor::highlightColourId, palette.accent.withAlpha (0.35f));
    editor.setColour (juce::CaretComponent::caretColourId, palette.text);
    editor.setFont (juce::Font (12.0f, juce::Font::bold));
    editor.setIndents (6, 2);
    editor.setSelectAllWhenFocused (true);
}
