/*
 * Draws the header of the notes drawer and answers clicks and tooltips on it, around a lane that
 * shows the notes. The header's state is not stored here: the note count comes from the document,
 * the filters and the selection from the lane, and both are read at each paint. Document changes
 * and selection changes therefore only ask for a repaint. Painting, click handling and tooltips
 * each spell out the same control positions, measured from controlsX, and have to be changed
 * together.
 */
#include "app/AnnotationsDrawer.h"

#include "ui/look/LaneIcons.h"
#include "ui/look/ThemeManager.h"

#include <algorithm>

namespace
{
const juce::Colour agentViolet { 0xff9b6bff };

// Left and top edges count as inside, right and bottom edges do not.
bool within (juce::Point<float> p, float x0, float x1, float y0, float y1)
{
    return p.x >= x0 && p.x < x1 && p.y >= y0 && p.y < y1;
}

bool overCloseBox (juce::Point<int> p)
{
    return p.x >= 2 && p.x <= 21 && p.y >= 8 && p.y <= 27;
}
} // namespace

AnnotationsDrawer::AnnotationsDrawer (AudioDocument& doc, TimelineView& view)
    : document (doc), timeline (view)
{
    // The lane is a member of this class, so it exists from this body on but not yet while the
    // Drawer base is being constructed.
    attachContent();
    document.addChangeListener (this);
    // The trash icon depends on whether anything is selected, so the header must be redrawn with
    // the selection.
    lane.onSelectionChanged = [this]
    {
        repaint();
    };
}

AnnotationsDrawer::~AnnotationsDrawer()
{
    // The document is only referenced and can outlive the drawer; it must not keep a pointer to a
    // destroyed listener.
    document.removeChangeListener (this);
}

int AnnotationsDrawer::controlsX() const
{
    const int gutter = timeline.gutterWidth;
    // With a width of 1000 and a gutter of 100 this is 100 + (900 - 69) / 2 = 515. In a drawer
    // narrower than its gutter the content width counts as 0, and the group is centred on the
    // gutter's edge.
    return gutter + (juce::jmax (getWidth() - gutter, 0) - controlGroupWidth) / 2;
}

void AnnotationsDrawer::paintHeaderContent (juce::Graphics& g, juce::Rectangle<int> header)
{
    const auto& palette = ThemeManager::getInstance().palette;
    const int x = header.getX(), y = header.getY(), h = header.getHeight();

    // Centres a 14 pixel box in the header: a height of 36 at y = 0 gives t = 11, and the cross
    // spans 14 to 22.
    const float t = (float) (y + (h - 14) / 2);
    g.setColour (palette.textDim);
    g.drawLine ((float) x + 8.0f, t + 3.0f, (float) x + 16.0f, t + 11.0f, 1.2f);
    g.drawLine ((float) x + 16.0f, t + 3.0f, (float) x + 8.0f, t + 11.0f, 1.2f);

    g.setColour (palette.text);
    g.setFont (juce::Font (12.0f, juce::Font::bold));
    g.drawText ("Notes", x + 25, y, 60, h, juce::Justification::centredLeft, true);

    const auto count = (int) document.annotations.size();
    g.setColour (palette.textDim);
    g.setFont (juce::Font (11.0f, juce::Font::plain));
    g.drawText (juce::String (count) + (count == 1 ? " note" : " notes"), x + 77, y, 100, h, juce::Justification::centredLeft, true);

    // The group runs from a to a + 69, the trash icon's right edge, which is where
    // controlGroupWidth comes from.
    const auto a = (float) controlsX();
    paintAuthorToggle (g, { a, 10.5f, 14.0f, 15.0f }, palette.accent, "U", lane.showUserNotes);
    paintAuthorToggle (g, { a + 22.0f, 10.5f, 18.0f, 15.0f }, agentViolet, "AI", lane.showAgentNotes);
    // The flag is true only with a selection, the case in which promptDeleteSelected goes on to
    // ask.
    laneicons::drawTrashIcon (g, { a + 54.0f, 10.5f, 15.0f, 15.0f }, ! lane.selectedIds.empty());
}

void AnnotationsDrawer::paintAuthorToggle (juce::Graphics& g, juce::Rectangle<float> box, juce::Colour colour,
                                           const juce::String& text, bool on)
{
    const auto& palette = ThemeManager::getInstance().palette;
    if (on)
    {
        g.setColour (colour);
        g.fillRoundedRectangle (box, 3.5f);
        // Both branches end by setting the colour that the text below is drawn in.
        g.setColour (juce::Colours::white);
    }
    else
    {
        g.setColour (palette.hairline);
        g.drawRoundedRectangle (box, 3.5f, 1.4f);
        g.setColour (palette.textDim);
    }
    g.setFont (juce::Font (8.5f, juce::Font::bold));
    g.drawText (text, box, juce::Justification::centred, false);
}

bool AnnotationsDrawer::handleHeaderClick (juce::Point<float> p)
{
    if (overCloseBox (p.toInt()))
    {
        // A click on the box counts as handled even when the drawer is already hidden.
        if (! hidden)
            setHidden (true);
        return true;
    }

    const auto a = (float) controlsX();
    if (within (p, a, a + 14.0f, 10.5f, 25.5f))
    {
        lane.showUserNotes = ! lane.showUserNotes;
        lane.refresh();
        repaint();
        return true;
    }
    if (within (p, a + 22.0f, a + 40.0f, 10.5f, 25.5f))
    {
        lane.showAgentNotes = ! lane.showAgentNotes;
        lane.refresh();
        repaint();
        return true;
    }
    // The target reaches 3 pixels beyond the drawn icon on each side.
    if (within (p, a + 51.0f, a + 72.0f, 7.5f, 28.5f))
    {
        promptDeleteSelected();
        return true;
    }
    return false;
}

juce::String AnnotationsDrawer::getTooltip()
{
    const auto p = getMouseXYRelative();
    const int a = controlsX();
    if (overCloseBox (p))
        return "Close Notes";
    // Whole-pixel form of the click area: 10.5 up to but excluding 25.5 holds the integers 11 to
    // 25. Likewise 7.5 to 28.5 becomes 8 to 28 for the trash icon.
    if (p.x >= a && p.x < a + 14 && p.y >= 11 && p.y <= 25)
        return "Show/Hide User Notes";
    if (p.x >= a + 22 && p.x < a + 40 && p.y >= 11 && p.y <= 25)
        return "Show/Hide Agent Notes";
    if (p.x >= a + 51 && p.x < a + 72 && p.y >= 8 && p.y <= 28)
        return "Delete Selected Notes";
    return {};
}

void AnnotationsDrawer::promptDeleteSelected()
{
    const auto n = (int) lane.selectedIds.size();
    if (n == 0)
        return;
    // The answer comes later: it deletes what is selected then, and only notes that still exist.
    confirmDelete ("Delete notes", n == 1 ? juce::String ("1 note") : juce::String (n) + " notes", [this]
                   {
                       // Collecting the ids first means the loop over the selection has ended
                       // before the document changes.
                       std::vector<int> ids;
                       for (auto id : lane.selectedIds)
                           if (std::any_of (document.annotations.begin(), document.annotations.end(),
                                            [id] (const Annotation& note) { return note.id == id; }))
                               ids.push_back (id);
                       if (! ids.empty())
                           document.deleteAnnotations (ids); });
}

void AnnotationsDrawer::changeListenerCallback (juce::ChangeBroadcaster*)
{
    repaint();
}
