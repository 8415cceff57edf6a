#pragma once

#include "document/AudioDocument.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The call-out bubble in which a time note is written: who wrote it, its time range and the
// text. There is no OK button: the note is written when the bubble closes (a click outside it
// or Escape), and a new note closed empty is thrown away.
class NoteEditorContent : public juce::Component
{
public:
    static constexpr int width = 300;
    static constexpr int height = 156;

    NoteEditorContent (AudioDocument& doc, int noteId, juce::String text, bool isNew);
    // Writes the note, if its document still exists.
    ~NoteEditorContent() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void parentHierarchyChanged() override;

    // Writes the note into its document, if it still exists; only the first call writes.
    void writeNote();

    juce::TextEditor& textField() { return text; }
    const juce::String& headerText() const { return header; }
    juce::Colour headerColour() const { return colour; }
    const juce::String& timeText() const { return time; }

private:
    juce::WeakReference<AudioDocument> document;
    juce::TextEditor text;
    juce::Colour colour;
    juce::String header;
    juce::String time;
    int noteId = 0;
    bool isNew = false;
    bool focusRequested = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (NoteEditorContent)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NoteEditorContent)
};

namespace noteeditor
{
// The bubble's own background: a shadowed surface with a border and round corners.
class LookAndFeel : public juce::LookAndFeel_V4
{
public:
    void drawCallOutBoxBackground (juce::CallOutBox&, juce::Graphics&, const juce::Path&, juce::Image&) override;
    float getCallOutBoxCornerSize (const juce::CallOutBox&) override;
};

LookAndFeel& lookAndFeel();

// Opens the bubble for a note, pointing at area (screen coordinates). The bubble owns its
// content and writes the note when it closes.
void launch (AudioDocument& doc, int noteId, bool isNew, juce::Rectangle<int> area);

// Closes every open bubble at once, writing its note: the main component calls it as it goes,
// before any document does.
void closeAll();

// m:ss.s, so 75.3 s reads 1:15.3 and 600 s reads 10:00.0.
juce::String formatTime (juce::int64 samples, double sampleRate);
} // namespace noteeditor
