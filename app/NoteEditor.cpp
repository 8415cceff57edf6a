#include "app/NoteEditor.h"

#include "ui/look/ThemeManager.h"

#include <cmath>
#include <utility>

namespace
{
const juce::Colour agentViolet { 0xff9b6bff };

// The bubbles that may still be open; message thread only.
juce::Array<juce::Component::SafePointer<juce::CallOutBox>>& openBubbles()
{
    static juce::Array<juce::Component::SafePointer<juce::CallOutBox>> boxes;
    return boxes;
}

const Annotation* findNote (const AudioDocument& doc, int id)
{
    for (const auto& note : doc.annotations)
        if (note.id == id)
            return &note;
    return nullptr;
}
} // namespace

NoteEditorContent::NoteEditorContent (AudioDocument& doc, int id, juce::String initialText, bool isNewNote)
    : document (&doc), noteId (id), isNew (isNewNote)
{
    const auto* note = findNote (doc, id);
    const juce::String author = note != nullptr ? note->author : juce::String ("user");
    const auto start = note != nullptr ? note->start : 0;
    const auto end = note != nullptr ? note->end : 0;
    const bool agent = author.equalsIgnoreCase ("agent");
    const auto& palette = ThemeManager::getInstance().palette;

    colour = agent ? agentViolet : palette.accent;
    header = agent ? "AI note" : "Your note";
    time = noteeditor::formatTime (start, doc.sampleRate);
    if (start < end)
        time << " - " << noteeditor::formatTime (end, doc.sampleRate);

    text.setMultiLine (true, true);
    text.setReturnKeyStartsNewLine (true);
    text.setScrollbarsShown (true);
    text.setFont (juce::Font (13.5f));
    text.setText (initialText, false);
    text.setTextToShowWhenEmpty ("Type a note...", palette.textDim);
    text.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    text.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    text.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    text.setColour (juce::TextEditor::textColourId, palette.text);
    text.setColour (juce::TextEditor::highlightColourId, palette.accent.withAlpha (0.25f));
    text.setColour (juce::TextEditor::highlightedTextColourId, palette.text);
    text.setColour (juce::CaretComponent::caretColourId, palette.accent);
    text.onEscapeKey = [this]
    {
        if (auto* box = findParentComponentOfClass<juce::CallOutBox>())
            box->dismiss();
    };
    // The colours above apply to text typed from now on; the first text takes them too.
    text.applyColourToAllText (palette.text);

    addAndMakeVisible (text);
    setSize (width, height);
}

NoteEditorContent::~NoteEditorContent()
{
    writeNote();
}

void NoteEditorContent::writeNote()
{
    // Once only: a bubble closed early is deleted later, by the framework.
    auto* doc = std::exchange (document, nullptr).get();
    if (doc == nullptr)
        return;
    const auto written = text.getText();
    if (! isNew)
        doc->setAnnotationText (noteId, written);
    else if (written.trim().isEmpty())
        doc->discardAnnotation (noteId);
    else
        doc->commitNewAnnotation (noteId, written);
}

void NoteEditorContent::parentHierarchyChanged()
{
    if (focusRequested || getParentComponent() == nullptr)
        return;
    focusRequested = true;
    juce::MessageManager::callAsync ([self = juce::WeakReference<NoteEditorContent> (this)]
                                     {
                                         // A bubble closed before this runs is gone or hidden.
                                         if (self == nullptr || ! self->isShowing())
                                             return;
                                         self->text.grabKeyboardFocus();
                                         self->text.moveCaretToEnd(); });
}

void NoteEditorContent::resized()
{
    // 14 px margins around a 26 px header band and an 18 px footer band.
    text.setBounds (14, 40, getWidth() - 28, getHeight() - 72);
}

void NoteEditorContent::paint (juce::Graphics& g)
{
    const auto& palette = ThemeManager::getInstance().palette;
    const int w = getWidth(), h = getHeight();

    g.setColour (colour);
    g.setFont (juce::Font (11.5f, juce::Font::bold));
    g.drawText (header, 14, 14, w - 28, 18, juce::Justification::centredLeft, true);

    g.setColour (palette.textDim);
    g.setFont (juce::Font (11.0f, juce::Font::plain));
    g.drawText (time, 14, 14, w - 28, 18, juce::Justification::centredRight, true);

    g.setColour (palette.hairline);
    g.fillRect (14, 35, w - 28, 1);

    g.setColour (palette.textDim);
    g.setFont (juce::Font (10.5f, juce::Font::plain));
    g.drawText ("Click away or press Esc to save", 14, h - 28, w - 28, 14, juce::Justification::centredLeft, false);
}

namespace noteeditor
{
void LookAndFeel::drawCallOutBoxBackground (juce::CallOutBox& box, juce::Graphics& g, const juce::Path& path, juce::Image&)
{
    const auto& palette = ThemeManager::getInstance().palette;
    // Without a compositor the bubble's window cannot be transparent around its outline: the
    // window is then the card, edge to edge with square corners, as the menus are.
    if (! juce::Desktop::canUseSemiTransparentWindows() && box.isOnDesktop())
    {
        g.fillAll (palette.surface);
        g.setColour (palette.border);
        g.drawRect (box.getLocalBounds(), 1);
        return;
    }
    juce::DropShadow (juce::Colours::black.withAlpha (0.4f), 16, { 0, 3 }).drawForPath (g, path);
    g.setColour (palette.surface);
    g.fillPath (path);
    g.setColour (palette.border);
    g.strokePath (path, juce::PathStrokeType (1.0f));
}

float LookAndFeel::getCallOutBoxCornerSize (const juce::CallOutBox&)
{
    return 10.0f;
}

LookAndFeel& lookAndFeel()
{
    static LookAndFeel instance;
    return instance;
}

void launch (AudioDocument& doc, int noteId, bool isNew, juce::Rectangle<int> area)
{
    const auto* note = findNote (doc, noteId);
    auto content = std::make_unique<NoteEditorContent> (doc, noteId, note != nullptr ? note->text : juce::String(), isNew);
    auto& box = juce::CallOutBox::launchAsynchronously (std::move (content), area, nullptr);
    box.setLookAndFeel (&lookAndFeel());
    auto& boxes = openBubbles();
    boxes.removeIf ([] (const auto& open)
                    { return open == nullptr; });
    boxes.add (&box);
}

void closeAll()
{
    // The framework owns a bubble and deletes it after the current event: it is closed here,
    // its note written, and its later end finds nothing to do.
    const auto boxes = std::exchange (openBubbles(), {});
    for (const auto& box : boxes)
    {
        if (box == nullptr)
            continue;
        for (auto* child : box->getChildren())
            if (auto* content = dynamic_cast<NoteEditorContent*> (child))
                content->writeNote();
        box->exitModalState (0);
        box->setVisible (false);
    }
}

juce::String formatTime (juce::int64 samples, double sampleRate)
{
    // Rounded to tenths before the minutes are split off, so 119.97 s reads 2:00.0, not 1:60.0.
    const double seconds = (double) samples / juce::jmax (sampleRate, 1.0);
    const auto tenths = (juce::int64) std::llround (seconds * 10.0);
    const auto minutes = tenths / 600;
    const auto rest = tenths % 600;
    return juce::String (minutes) + ":" + juce::String (rest / 10).paddedLeft ('0', 2) + "." + juce::String (rest % 10);
}
} // namespace noteeditor
