#pragma once

#include "ui/timeline/SwimLane.h"

#include <functional>

// The swim lane of a document's time notes, in one group "Notes": each note that passes the
// author filters is a bar over its range with an author badge ("U" or "AI") and the first line
// of its text. Notes are packed first-fit in the order of their lanes, so dragging a note onto
// another note's row gives it that note's place; a click asks for the note editor.
class AnnotationLaneView : public SwimLane
{
public:
    static constexpr juce::uint32 agentColour = 0xff9b6bff;

    AnnotationLaneView (AudioDocument&, TimelineView&);
    ~AnnotationLaneView() override;

    // A note was clicked: its editor should open.
    std::function<void (int noteId)> onOpenNote;
    bool showUserNotes = true;
    bool showAgentNotes = true;

    const Annotation* findAnnotation (int id) const;
    static bool isAgentAuthor (const juce::String& author);
    // The note's first line, trimmed, or "(empty note)".
    static juce::String firstLineOf (const juce::String& text);

    std::vector<Item> collectItems() override;
    int numGroups() const override { return 1; }
    juce::String groupLabel (int) const override { return "Notes"; }
    void paintItem (juce::Graphics&, const Item&, juce::Rectangle<float> box, bool selected) override;
    void handleWidget (int, int) override {}
    void itemClicked (int itemId) override;
    juce::Range<juce::int64> highlightRangeFor (int itemId) const override;
    juce::Colour highlightColourFor (int itemId) const override;
    juce::String highlightTooltipFor (int itemId) const override { return tooltipFor (itemId); }
    juce::String tooltipFor (int itemId) const override;
    float minSegmentWidth() const override { return 64.0f; }
    bool stacksByOverlap() const override { return true; }
    void beginItemDrag (int itemId) override;
    void applyItemRange (int itemId, juce::int64 start, juce::int64 end, bool commit) override;
    void reorderLive (int itemId, int otherItemId) override;
    void commitReorder (int itemId) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AnnotationLaneView)
};
