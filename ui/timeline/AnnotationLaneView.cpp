/*
 * Turns the document's annotations into lane items and paints them, and passes drags on them back
 * to the document through the live gesture recorder. Items carry only an id and copied values, so
 * each hook looks its annotation up again by id and has a neutral answer when it is gone. A drag
 * has to start with beginItemDrag, which captures the old state before applyItemRange or
 * reorderLive changes it. The author decides both whether a note is shown and its colour.
 */
#include "ui/timeline/AnnotationLaneView.h"

#include "ui/look/RichTooltip.h"
#include "ui/look/ThemeManager.h"

#include <algorithm>

AnnotationLaneView::AnnotationLaneView (AudioDocument& d, TimelineView& v) : SwimLane (d, v)
{
    // By now the filter flags have their defaults and virtual calls reach this class's overrides,
    // which they would not from the base's constructor.
    refresh();
}

AnnotationLaneView::~AnnotationLaneView() = default;

// The result points into the document's own list, so use it at once and do not keep it across a
// change to that list; null when no note has the id.
const Annotation* AnnotationLaneView::findAnnotation (int id) const
{
    const auto it = std::find_if (doc.annotations.begin(), doc.annotations.end(), [id] (const Annotation& note)
                                  { return note.id == id; });
    return it != doc.annotations.end() ? &*it : nullptr;
}

bool AnnotationLaneView::isAgentAuthor (const juce::String& author)
{
    // Any other author, an empty one included, counts as a user.
    return author.equalsIgnoreCase ("agent");
}

juce::String AnnotationLaneView::firstLineOf (const juce::String& text)
{
    // Cutting at both characters handles either kind of line break: "Intro\r\nVerse" gives
    // "Intro". A blank first line gives the placeholder even if text follows.
    const auto line = text.upToFirstOccurrenceOf ("\n", false, false).upToFirstOccurrenceOf ("\r", false, false).trim();
    return line.isNotEmpty() ? line : juce::String ("(empty note)");
}

// Items --------------------------------------------------------------------------------------

std::vector<SwimLane::Item> AnnotationLaneView::collectItems()
{
    std::vector<const Annotation*> shown;
    for (const auto& note : doc.annotations)
        if (isAgentAuthor (note.author) ? showAgentNotes : showUserNotes)
            shown.push_back (&note);
    // Sorts pointers, so the document's own order stays as it is; notes with equal lanes keep that
    // order, which stops their bars from swapping between refreshes.
    std::stable_sort (shown.begin(), shown.end(), [] (const Annotation* a, const Annotation* b)
                      { return a->lane < b->lane; });

    std::vector<Item> list;
    list.reserve (shown.size());
    // The label takes the whole text; paintItem cuts it to the first line.
    for (const auto* note : shown)
        list.push_back ({ note->id, note->start, note->end, 0, 0, note->text });
    return list;
}

void AnnotationLaneView::itemClicked (int itemId)
{
    if (itemId >= 0 && onOpenNote)
        onOpenNote (itemId);
}

// Drags --------------------------------------------------------------------------------------

void AnnotationLaneView::beginItemDrag (int itemId)
{
    auto& recorder = liveGesture();
    if (findAnnotation (itemId) != nullptr)
        recorder.captureNoteRange (itemId);
    // Captured for every drag, since any drag may turn into a reorder that changes lanes.
    recorder.captureNoteLanes();
}

void AnnotationLaneView::applyItemRange (int itemId, juce::int64 start, juce::int64 end, bool commit)
{
    const auto* note = findAnnotation (itemId);
    // A commit that matches the note's present range writes nothing, as after live steps that
    // already put it there. Live steps are written without this check.
    if (note == nullptr || (commit && note->start == start && note->end == end))
        return;
    liveGesture().setNoteRange (itemId, start, end);
}

void AnnotationLaneView::reorderLive (int itemId, int otherItemId)
{
    const auto* other = findAnnotation (otherItemId);
    if (other != nullptr && findAnnotation (itemId) != nullptr)
        liveGesture().moveNoteToLane (itemId, other->lane);
}

// The lanes already stand where the drag left them; the base's recorder records the change.
void AnnotationLaneView::commitReorder (int) {}

// Highlight and tooltip ----------------------------------------------------------------------

juce::Range<juce::int64> AnnotationLaneView::highlightRangeFor (int itemId) const
{
    const auto* note = findAnnotation (itemId);
    // An end before the start gives an empty range at the start.
    return note != nullptr ? juce::Range<juce::int64> (note->start, std::max (note->start, note->end)) : juce::Range<juce::int64>();
}

juce::Colour AnnotationLaneView::highlightColourFor (int itemId) const
{
    const auto* note = findAnnotation (itemId);
    if (note == nullptr)
        return juce::Colours::transparentBlack;
    return isAgentAuthor (note->author) ? juce::Colour (agentColour) : ThemeManager::getInstance().palette.accent;
}

juce::String AnnotationLaneView::tooltipFor (int itemId) const
{
    const auto* note = findAnnotation (itemId);
    if (note == nullptr)
        return {};
    // Shows the full text, unlike the bar, and the placeholder only when the text has no
    // characters at all.
    return apptooltip::encodeNote (isAgentAuthor (note->author), note->text.isEmpty() ? juce::String ("(empty note)") : note->text);
}

// Painting -----------------------------------------------------------------------------------

void AnnotationLaneView::paintItem (juce::Graphics& g, const Item& item, juce::Rectangle<float> box, bool selected)
{
    // A tall lane in its drawer repaints only what shows; a bar outside that costs nothing.
    if (! g.clipRegionIntersects (box.getSmallestIntegerContainer()))
        return;
    const auto& palette = ThemeManager::getInstance().palette;
    const auto* note = findAnnotation (item.id);
    // An item whose note is gone is still drawn, in the user's style.
    const bool agent = note != nullptr && isAgentAuthor (note->author);
    const auto colour = agent ? juce::Colour (agentColour) : palette.accent;
    const auto x = box.getX(), y = box.getY(), w = box.getWidth(), h = box.getHeight();

    g.setColour (colour.withAlpha (0.16f));
    g.fillRoundedRectangle (box, 6.0f);
    g.setColour (colour.withAlpha (0.55f));
    g.drawRoundedRectangle (box, 6.0f, 1.0f);
    if (selected)
    {
        g.setColour (palette.text);
        g.drawRoundedRectangle ({ x + 0.5f, y + 0.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f) }, 6.0f, 1.6f);
    }

    const auto badgeWidth = agent ? 16.0f : 12.0f;
    // Centred vertically, 6.5 being half the badge's height: in a box 24 px high it runs from 5.5
    // to 18.5.
    const juce::Rectangle<float> badge { x + 6.0f, y + h / 2.0f - 6.5f, badgeWidth, 13.0f };
    g.setColour (colour.withAlpha (0.85f));
    g.fillRoundedRectangle (badge, 3.0f);
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (9.0f, juce::Font::bold));
    g.drawText (agent ? "AI" : "U", badge, juce::Justification::centred, false);

    // The text starts 6 px after the badge and ends 6 px before the box does. In a 64 px box an
    // agent's note starts its text at 28 and has 30 px for it; below 34 px the width stops at zero
    // instead of going negative.
    const auto textLeft = x + 6.0f + badgeWidth + 6.0f;
    g.setColour (palette.text);
    g.setFont (juce::Font (10.5f));
    g.drawText (firstLineOf (item.label), juce::Rectangle<float> (textLeft, y, std::max (x + w - 6.0f - textLeft, 0.0f), h),
                juce::Justification::centredLeft, true);
}
