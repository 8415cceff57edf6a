/*
 * Shows effect groups as a searchable, collapsible list on a floating card. The list flattens its
 * groups into one vector of header and item rows, and painting, hit testing and sizing all work
 * from that vector. Search text reaches it as a filter, which takes effect on the next rebuild.
 * Whenever the rows change, sizeList must run so that the viewport scrolls over the right height.
 * Picks and dismissals leave through the onPick and onDismiss callbacks.
 */
#include "ui/look/EffectPickerPanel.h"
#include "ui/look/ThemeManager.h"

namespace
{
constexpr int scrollBarThickness = 10;

// Points down for an open group and right for a closed one; the offsets are relative to the centre
// c.
void drawChevron (juce::Graphics& g, juce::Point<float> c, bool open)
{
    juce::Path chevron;
    if (open)
    {
        chevron.startNewSubPath (c.x - 3.2f, c.y - 1.92f);
        chevron.lineTo (c.x, c.y + 2.24f);
        chevron.lineTo (c.x + 3.2f, c.y - 1.92f);
    }
    else
    {
        chevron.startNewSubPath (c.x - 1.92f, c.y - 3.2f);
        chevron.lineTo (c.x + 2.24f, c.y);
        chevron.lineTo (c.x - 1.92f, c.y + 3.2f);
    }
    g.strokePath (chevron, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
} // namespace

//==============================================================================
void EffectPickerPanel::List::setModel (std::vector<Group> newGroups)
{
    groups = std::move (newGroups);
    // One flag per group, in the same order; mouseUp indexes it with a row's group number, so the
    // sizes must match.
    expanded.assign (groups.size(), true);
    rebuild();
}

// Only stores the text, so the caller must call rebuild afterwards. It has to be lower case
// already, because rebuild lowers only the labels before comparing.
void EffectPickerPanel::List::setFilter (const juce::String& newFilter)
{
    filter = newFilter;
}

bool EffectPickerPanel::List::isGroupOpen (int group) const
{
    return filter.isNotEmpty() || (juce::isPositiveAndBelow (group, (int) expanded.size()) && expanded[(size_t) group]);
}

// Each shown group adds a header row, followed by its matching items if it is open. Without a
// filter, an open group of three items and a closed one give five rows: header, three items,
// header.
void EffectPickerPanel::List::rebuild()
{
    rows.clear();
    for (size_t g = 0; g < groups.size(); ++g)
    {
        std::vector<int> matches;
        const auto& items = groups[g].items;
        for (size_t i = 0; i < items.size(); ++i)
            if (filter.isEmpty() || items[i].label.toLowerCase().contains (filter))
                matches.push_back ((int) i);

        // A search hides groups without a match and opens the others, whatever their state.
        if (filter.isNotEmpty() && matches.empty())
            continue;

        rows.push_back ({ Row::headerRow, (int) g, -1 });
        if (isGroupOpen ((int) g))
            for (auto i : matches)
                rows.push_back ({ Row::itemRow, (int) g, i });
    }

    // Row numbers have changed meaning, so the old hover index could mark a different row.
    hoveredRow = -1;
    repaint();
}

// Looks only at rows now in the list, so items of a closed group are passed over. Returns -1 when
// no item row is left.
int EffectPickerPanel::List::firstItemCommandId() const
{
    for (const auto& row : rows)
        if (row.kind == Row::itemRow)
            return groups[(size_t) row.group].items[(size_t) row.item].commandId;
    return -1;
}

int EffectPickerPanel::List::rowAt (int y) const
{
    // Integer division rounds toward zero, so without this check a y just above the list would
    // count as row 0.
    if (y < 0)
        return -1;
    const auto index = y / rowHeight;
    return index < (int) rows.size() ? index : -1;
}

void EffectPickerPanel::List::mouseMove (const juce::MouseEvent& e)
{
    const auto row = rowAt (e.getPosition().y);
    // Repaints only when the mouse crosses into another row, not on every move.
    if (row != hoveredRow)
    {
        hoveredRow = row;
        repaint();
    }
}

void EffectPickerPanel::List::mouseExit (const juce::MouseEvent&)
{
    if (hoveredRow != -1)
    {
        hoveredRow = -1;
        repaint();
    }
}

void EffectPickerPanel::List::mouseUp (const juce::MouseEvent& e)
{
    // A drag across the list (or a scroll gesture) picks nothing.
    if (e.mouseWasDraggedSinceMouseDown())
        return;

    const auto index = rowAt (e.getPosition().y);
    if (index < 0)
        return;

    // A copy, because the pick callback or the rebuild below may replace the rows.
    const auto row = rows[(size_t) index];
    if (row.kind == Row::itemRow)
    {
        if (onItemPicked)
            onItemPicked (groups[(size_t) row.group].items[(size_t) row.item].commandId);
        return;
    }

    // During a search every shown group is open anyway, so the new state becomes visible once the
    // filter is cleared.
    expanded[(size_t) row.group] = ! expanded[(size_t) row.group];
    rebuild();
    // The row count has changed, so the owner has to fit the list's height again.
    if (onRowsChanged)
        onRowsChanged();
}

void EffectPickerPanel::List::paintItem (juce::Graphics& g, const Row& row, int y, bool hovered) const
{
    const auto& p = ThemeManager::getInstance().palette;
    const auto w = getWidth();
    if (hovered)
    {
        g.setColour (p.accent.withAlpha (p.isDark ? 0.16f : 0.12f));
        g.fillRoundedRectangle (4.0f, (float) y + 1.0f, (float) juce::jmax (w - 8, 0), 28.0f, 5.0f);
    }

    g.setColour (hovered ? p.text : p.textSecondary);
    g.setFont (juce::Font (12.5f, juce::Font::plain));
    g.drawText (groups[(size_t) row.group].items[(size_t) row.item].label, 26, y, w - 38, rowHeight,
                juce::Justification::centredLeft, true);
}

void EffectPickerPanel::List::paintHeader (juce::Graphics& g, const Row& row, int y) const
{
    const auto& p = ThemeManager::getInstance().palette;
    const auto w = getWidth();
    const auto& group = groups[(size_t) row.group];

    g.setColour (p.inset);
    g.fillRect (0, y, w, rowHeight);

    g.setColour (p.textSecondary);
    const auto chevronArea = juce::Rectangle<int> (0, y, juce::jmin (w, 24), rowHeight).toFloat();
    drawChevron (g, chevronArea.getCentre(), isGroupOpen (row.group));

    g.setFont (juce::Font (11.0f, juce::Font::bold));
    // At width 300 the name may run from 26 to 256 and the count ends at 288, which leaves the
    // count its own space at the right.
    g.drawText (group.name.toUpperCase(), 26, y, w - 70, rowHeight, juce::Justification::centredLeft, true);

    // The count is of the whole group, not of the matches.
    g.setColour (p.textDim);
    g.setFont (juce::Font (10.5f, juce::Font::plain));
    g.drawText (juce::String ((int) group.items.size()), 24, y, w - 36, rowHeight, juce::Justification::centredRight, false);
}

void EffectPickerPanel::List::paint (juce::Graphics& g)
{
    for (size_t i = 0; i < rows.size(); ++i)
    {
        // The same row height as in rowAt, so what is drawn under the mouse is what gets picked.
        const auto y = (int) i * rowHeight;
        if (rows[i].kind == Row::itemRow)
            paintItem (g, rows[i], y, (int) i == hoveredRow);
        else
            paintHeader (g, rows[i], y);
    }
}

//==============================================================================
EffectPickerPanel::EffectPickerPanel()
{
    setWantsKeyboardFocus (true);
    setOpaque (false);

    // Passing false leaves ownership of the list with this panel; the viewport must not delete it.
    viewport.setViewedComponent (&list, false);
    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (scrollBarThickness);
    addAndMakeVisible (viewport);

    closeButton.glyph = IconButton::glyphFromSvg ("M6 6 L18 18 M18 6 L6 18");
    closeButton.stroked = true;
    addAndMakeVisible (closeButton);

    searchField.setMultiLine (false);
    searchField.setJustification (juce::Justification::centredLeft);
    searchField.setIndents (8, 4);
    addAndMakeVisible (searchField);
    applySearchColours();
    applyScrollBarColours();

    list.onItemPicked = [this] (int commandId)
    {
        if (onPick)
            onPick (commandId);
    };
    list.onRowsChanged = [this]
    {
        sizeList();
    };

    // The close button and Escape in the search field share this handler; Escape on the panel
    // itself arrives through keyPressed.
    const auto dismiss = [this]
    {
        if (onDismiss)
            onDismiss();
    };
    closeButton.onClick = dismiss;
    searchField.onEscapeKey = dismiss;
    searchField.onTextChange = [this]
    {
        searchChanged();
    };
    // Return picks the topmost visible item. A negative result means there is none, so nothing is
    // picked.
    searchField.onReturnKey = [this]
    {
        const auto first = list.firstItemCommandId();
        if (first >= 0 && onPick)
            onPick (first);
    };
}

void EffectPickerPanel::applyScrollBarColours()
{
    const auto& p = ThemeManager::getInstance().palette;
    auto& bar = viewport.getVerticalScrollBar();
    bar.setColour (juce::ScrollBar::thumbColourId, p.textSecondary);
    bar.setColour (juce::ScrollBar::trackColourId, p.text.withAlpha (0.06f));
    // Remembers which theme the bar was coloured for, so paint can tell when to do it again.
    themeSeen = p.isDark ? 1 : 0;
}

void EffectPickerPanel::applySearchColours()
{
    const auto& p = ThemeManager::getInstance().palette;
    searchField.setTextToShowWhenEmpty (juce::String::fromUTF8 ("Search effects…"), p.textDim);
    searchField.setColour (juce::TextEditor::backgroundColourId, p.inset);
    searchField.setColour (juce::TextEditor::outlineColourId, p.border);
    searchField.setColour (juce::TextEditor::focusedOutlineColourId, p.accent);
    searchField.setColour (juce::TextEditor::textColourId, p.text);
    // Setting the text colour affects only text entered later; this recolours what is already in
    // the field.
    searchField.applyColourToAllText (p.text);
    searchField.setColour (juce::TextEditor::highlightColourId, p.accent.withAlpha (0.3f));
}

void EffectPickerPanel::setModel (std::vector<Group> groups)
{
    applySearchColours();
    list.setModel (std::move (groups));
    // Cleared silently, so searchChanged does not run; the filter, rows and size are therefore
    // reset by hand below.
    searchField.setText ({}, juce::dontSendNotification);
    list.setFilter ({});
    list.rebuild();
    sizeList();
}

void EffectPickerPanel::searchChanged()
{
    list.setFilter (searchField.getText().trim().toLowerCase());
    list.rebuild();
    sizeList();
}

void EffectPickerPanel::sizeList()
{
    // Before the first layout the viewport has no size to fit the list to.
    if (viewport.getWidth() < 1 || viewport.getHeight() < 1)
        return;

    const auto contentHeight = list.getNumRows() * List::rowHeight;
    // The list gives up the bar's width only when it overflows: in a 300 px viewport it is 290 px
    // wide then, otherwise 300.
    const auto scrollBar = contentHeight > viewport.getHeight() ? viewport.getScrollBarThickness() : 0;
    list.setSize (juce::jmax (viewport.getWidth() - scrollBar, 1), juce::jmax (contentHeight, 1));
}

// The margin around the card holds only the shadow, so clicks there go to whatever lies behind the
// panel.
bool EffectPickerPanel::hitTest (int x, int y)
{
    return getLocalBounds().reduced (cardMargin).contains (x, y);
}

bool EffectPickerPanel::keyPressed (const juce::KeyPress& key)
{
    // Other keys are reported as unused, so a parent can still handle them.
    if (key != juce::KeyPress::escapeKey)
        return false;

    if (onDismiss)
        onDismiss();
    return true;
}

void EffectPickerPanel::paint (juce::Graphics& g)
{
    const auto& p = ThemeManager::getInstance().palette;
    if ((p.isDark ? 1 : 0) != themeSeen)
        applyScrollBarColours();

    const auto w = getWidth();
    const auto h = getHeight();
    const auto card = juce::Rectangle<int> (cardMargin, cardMargin, juce::jmax (w - 2 * cardMargin, 0), juce::jmax (h - 2 * cardMargin, 0)).toFloat();

    juce::Path cardShape;
    cardShape.addRoundedRectangle (card, 10.0f);
    // The shadow is drawn first so that the card's fill covers its inner part.
    juce::DropShadow (juce::Colours::black.withAlpha (0.4f), 16, { 0, 3 }).drawForPath (g, cardShape);
    g.setColour (p.surface);
    g.fillPath (cardShape);
    g.setColour (p.border);
    g.strokePath (cardShape, juce::PathStrokeType (1.0f));

    g.setColour (p.text);
    g.setFont (juce::Font (13.0f, juce::Font::bold));
    g.drawText ("Add effect", 30, 16, w - 84, 38, juce::Justification::centredLeft, true);

    g.setColour (p.hairline);
    g.fillRect (cardMargin, 92, juce::jmax (w - 2 * cardMargin, 0), 1);
}

void EffectPickerPanel::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    closeButton.setBounds (w - 45, 25, 20, 20);
    searchField.setBounds (28, 57, juce::jmax (w - 56, 0), 28);
    // The 120 px taken off equal the 88 px of title and search plus both card margins that
    // EffectPickerOverlay adds to the list's height. A list that fits its room therefore fills the
    // viewport exactly and needs no scroll bar; change these numbers together.
    viewport.setBounds (16, 96, juce::jmax (w - 32, 0), juce::jmax (h - 120, 0));
    sizeList();
}
