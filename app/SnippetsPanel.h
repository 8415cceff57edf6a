#pragma once

#include "document/SnippetLibrary.h"
#include "ui/look/FileChoosers.h"
#include "ui/look/IconButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

class AudioEngine;

// The "Snippets" side pane: the user's saved audio clips and effect chains, to preview,
// expand, rename, delete, insert and drag onto a time line, and audio files to add by the
// folder button or by dropping them here. Everything that touches a document goes to the main
// component through the two callbacks.
class SnippetsPanel : public juce::Component,
                      public juce::FileDragAndDropTarget,
                      public juce::ListBoxModel,
                      public juce::Timer
{
public:
    static constexpr int rowHeight = 34;

    explicit SnippetsPanel (SnippetLibrary& library);
    ~SnippetsPanel() override;

    // Capture the current selection as a new snippet.
    std::function<void()> onCaptureSelection;
    // Insert this audio clip into the current document.
    std::function<void (const Snippet&)> onInsert;
    // A file asked to be added (by the button or a drop) has been added, or could not be:
    // failure says why (empty when it was added, or the store is locked, which the pane says).
    std::function<void (const juce::File& file, const juce::String& failure)> onFileAdded;
    // A snippet asked to be previewed could not be read: failure says why.
    std::function<void (const juce::String& snippetName, const juce::String& failure)> onPreviewNotRead;

    SnippetLibrary& library;
    // Plays previews; set by the owner after construction.
    AudioEngine* audioEngine = nullptr;

    // One list row: a snippet's own row (step -1) or step `step` of an expanded chain.
    struct Row
    {
        int snippetIndex = 0;
        int step = -1;
    };

    // The row menu's items.
    enum MenuItem
    {
        renameItem = 1,
        insertItem = 2,
        deleteItem = 3
    };

    // Starts editing the name of the snippet at this index in place.
    void beginRename (int snippetIndex);
    void commitRename (bool apply);
    void togglePreview (int snippetIndex);
    void toggleExpanded (int snippetIndex);
    void chooseFile();
    // Adds an audio file to the store on the library's worker; onFileAdded is told the outcome.
    void addFile (const juce::File& file);
    void onLibraryChanged();
    void rebuildRows();
    // What a row menu's answer does for the snippet it was opened on; an index the library no
    // longer holds, or 0 (dismissed), does nothing.
    void applyMenuResult (int snippetIndex, int result);

    static void styleEditor (juce::TextEditor& editor);
    static juce::String subtitleFor (const Snippet& snippet);
    static juce::String paramsBody (const juce::var& params);
    static juce::String paramLine (const juce::DynamicObject& param);
    static juce::String indentLines (const juce::String& text, const juce::String& indent);
    // The tooltip of a list row: none for clips, a titled text of the settings for chains.
    juce::String tooltipFor (const Row& row) const;

    const std::vector<Row>& getRows() const { return rows; }
    const std::set<int>& getExpanded() const { return expanded; }
    int getPreviewIndex() const { return previewIndex; }
    int getRenamingIndex() const { return renamingIndex; }
    juce::TextEditor* getRenameEditor() const { return renameEditor.get(); }
    juce::ListBox& getList() { return list; }
    IconButton& getAddButton() { return addButton; }
    juce::Rectangle<int> getHintArea() const { return hintArea; }

    // juce::Component
    void paint (juce::Graphics&) override;
    void resized() override;

    // juce::FileDragAndDropTarget
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    // juce::ListBoxModel
    int getNumRows() override;
    void paintListBoxItem (int rowNumber, juce::Graphics&, int width, int height, bool rowIsSelected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;
    juce::var getDragSourceDescription (const juce::SparseSet<int>& rowsToDescribe) override;
    juce::String getTooltipForRow (int row) override;

    // juce::Timer: watches a running preview for its end.
    void timerCallback() override;

private:
    const Snippet* snippetAt (int index) const;
    bool isMultiStepChain (int index) const;
    void showRowMenu (int snippetIndex);
    void stopAnyPreview();
    void playPreview (SourceAudio::SharedVersion clip, double rate, int snippetIndex, const juce::String& snippetName,
                      const juce::String& failure);
    void paintSnippetRow (juce::Graphics&, int width, int height, const Snippet&, int index, bool selected) const;
    void paintEffectSubRow (juce::Graphics&, int width, int height, const Snippet&, int step, bool selected) const;

    int previewIndex = -1;
    // The preview this panel started; another previewer's audio is not ours to stop.
    std::uint64_t previewVoice = 0;
    // Raised with each preview asked and each stop: a clip read for an earlier one never plays.
    std::uint64_t previewRequests = 0;
    std::vector<Row> rows;
    std::set<int> expanded;
    int knownCount = 0;
    juce::Rectangle<int> hintArea;
    juce::ListBox list;
    IconButton addButton;
    FileChoosers::Chooser chooser;
    std::unique_ptr<juce::TextEditor> renameEditor;
    int renamingIndex = -1;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SnippetsPanel)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SnippetsPanel)
};

// The small glyphs of the snippets pane.
namespace snipicons
{
// Five vertical strokes of a waveform, for a clip that cannot be previewed.
void drawWave (juce::Graphics& g, juce::Rectangle<float> box, juce::Colour colour);
} // namespace snipicons
