/*
 * Shows one of several panes under a strip of tabs, or shrinks to a bar with a single expand
 * button. `panes`, `activeIndex` and `collapsed` hold the state; each method that changes them
 * then calls updateVisibility(), resized() and repaint() so that children, bounds and picture
 * agree. Clicks reach setActiveIndex() through tabAt(), and the buttons call setCollapsed() or
 * onMovePane. The panel makes the pane components its children but does not delete them.
 */
#include "ui/look/SidePanel.h"
#include "ui/look/ThemeManager.h"

SidePanel::SidePanel (Side dockSide)
    : side (dockSide)
{
    updateGlyphs();
    addAndMakeVisible (moveButton);
    addAndMakeVisible (collapseButton);
    // Added hidden; updateVisibility() shows it only while the panel is collapsed.
    addChildComponent (expandButton);

    moveButton.onClick = [this]
    {
        if (onMovePane && juce::isPositiveAndBelow (activeIndex, (int) panes.size()))
            onMovePane (panes[(size_t) activeIndex].name);
    };
    collapseButton.onClick = [this]
    {
        setCollapsed (true);
    };
    expandButton.onClick = [this]
    {
        setCollapsed (false);
    };
}

SidePanel::~SidePanel()
{
    // The panes' components belong to the owner and may outlive the dock.
    for (auto& pane : panes)
        if (pane.content != nullptr)
            removeChildComponent (pane.content);
}

// The arrows depend on the side: the move and expand arrows point right on the left dock and left
// on the right dock. The collapse cross is the same on both.
void SidePanel::updateGlyphs()
{
    const bool isLeft = side == Side::left;
    moveButton.glyph = IconButton::glyphFromSvg (isLeft ? "M10 6 L16 12 L10 18" : "M14 6 L8 12 L14 18");
    moveButton.setTooltip (isLeft ? "Move this tab to the right" : "Move this tab to the left");
    collapseButton.glyph = IconButton::glyphFromSvg ("M6 6 L18 18 M6 18 L18 6");
    collapseButton.setTooltip ("Collapse panel");
    expandButton.glyph = IconButton::glyphFromSvg (isLeft ? "M9 6 L15 12 L9 18" : "M15 6 L9 12 L15 18");
    expandButton.setTooltip ("Expand panel");

    for (auto* button : { &moveButton, &collapseButton, &expandButton })
    {
        button->stroked = true;
        button->style = IconButton::plain;
    }
}

// Finds the first pane with exactly this name, or gives -1.
int SidePanel::indexOf (const juce::String& name) const
{
    for (size_t i = 0; i < panes.size(); ++i)
        if (panes[i].name == name)
            return (int) i;
    return -1;
}

juce::String SidePanel::getActivePaneName() const
{
    return juce::isPositiveAndBelow (activeIndex, (int) panes.size()) ? panes[(size_t) activeIndex].name : juce::String();
}

void SidePanel::updateVisibility()
{
    // A pane is visible only if it is current and the panel is expanded; this also hides the
    // previous pane after a switch.
    for (size_t i = 0; i < panes.size(); ++i)
        if (panes[i].content != nullptr)
            panes[i].content->setVisible (! collapsed && (int) i == activeIndex);

    moveButton.setVisible (! collapsed);
    collapseButton.setVisible (! collapsed);
    expandButton.setVisible (collapsed);
}

// The new pane becomes current without a call to onActivePaneChanged, and a collapsed panel stays
// collapsed. Null content is allowed and gives a tab with nothing below it.
void SidePanel::addPane (const juce::String& name, juce::Component* content)
{
    panes.push_back ({ name, content });
    if (content != nullptr)
        addChildComponent (content);

    activeIndex = (int) panes.size() - 1;
    updateVisibility();
    resized();
    repaint();
}

void SidePanel::removePane (const juce::String& name)
{
    const auto index = indexOf (name);
    if (index < 0)
        return;

    // Detached before the entry is erased, as the entry holds the pointer needed for it.
    if (auto* content = panes[(size_t) index].content)
        removeChildComponent (content);
    panes.erase (panes.begin() + index);

    // Keeps the index in range: removing the last of three panes while it is current turns 2 into
    // 1. When no pane is left it becomes -1, for which getActivePaneName() returns an empty
    // string.
    if (activeIndex >= (int) panes.size())
        activeIndex = (int) panes.size() - 1;

    updateVisibility();
    resized();
    repaint();
}

void SidePanel::setCollapsed (bool shouldBeCollapsed)
{
    // Without a change there is no callback, so listeners that save the state or lay out again are
    // not run for nothing.
    if (shouldBeCollapsed == collapsed)
        return;

    collapsed = shouldBeCollapsed;
    updateVisibility();
    resized();
    repaint();

    if (onCollapsedChanged)
        onCollapsedChanged (collapsed);
}

void SidePanel::setActiveIndex (int index)
{
    index = juce::jlimit (0, juce::jmax ((int) panes.size() - 1, 0), index);
    // Choosing the current tab does nothing unless the panel is collapsed; then the call must go
    // on to expand it.
    if (index == activeIndex && ! collapsed)
        return;

    // Set before expanding, so the panel opens on the new pane and onCollapsedChanged already sees
    // it as current. onActivePaneChanged follows afterwards.
    activeIndex = index;
    if (collapsed)
        setCollapsed (false);

    updateVisibility();
    resized();
    repaint();

    if (onActivePaneChanged)
        onActivePaneChanged (getActivePaneName());
}

int SidePanel::tabAt (juce::Point<int> position) const
{
    const auto stripWidth = getWidth() - buttonsWidth;
    // Positions over the buttons, below the strip or outside the panel hit no tab, nor does
    // anything while collapsed.
    if (collapsed || panes.empty() || position.y >= tabStripHeight || position.x >= stripWidth || position.x < 0 || position.y < 0)
        return -1;

    const auto n = (int) panes.size();
    // Whole-number division picks the tab: in a strip 240 wide with three tabs, x 100 gives 300 /
    // 240, so tab 1. The clamp guards the ends.
    return juce::jlimit (0, n - 1, position.x * n / juce::jmax (stripWidth, 1));
}

void SidePanel::mouseMove (const juce::MouseEvent& e)
{
    const auto tab = tabAt (e.getPosition());
    if (tab != hoveredTab)
    {
        hoveredTab = tab;
        repaint();
    }
}

void SidePanel::mouseExit (const juce::MouseEvent&)
{
    if (hoveredTab != -1)
    {
        hoveredTab = -1;
        repaint();
    }
}

void SidePanel::mouseDown (const juce::MouseEvent& e)
{
    const auto tab = tabAt (e.getPosition());
    if (tab >= 0)
        setActiveIndex (tab);
}

void SidePanel::resized()
{
    const auto w = getWidth();
    if (collapsed)
    {
        // The panes keep their old bounds while collapsed; they are hidden, and expanding calls
        // resized() again.
        expandButton.setBounds ((w - 22) / 2, 6, 22, 22);
        return;
    }

    // 24 px buttons 4 px apart at the right end; a dock narrower than 60 px shrinks them.
    const auto buttonSize = juce::jlimit (0, 24, (w - 12) / 2);
    // At width 240 the buttons span 184 to 208 and 212 to 236.
    moveButton.setBounds (w - 2 * buttonSize - 8, 6, buttonSize, buttonSize);
    collapseButton.setBounds (w - buttonSize - 4, 6, buttonSize, buttonSize);

    // Hidden panes are sized too, so all of them share the same bounds below the strip.
    for (auto& pane : panes)
        if (pane.content != nullptr)
            pane.content->setBounds (0, tabStripHeight, w, juce::jmax (getHeight() - tabStripHeight, 0));
}

void SidePanel::paint (juce::Graphics& g)
{
    const auto& p = ThemeManager::getInstance().palette;
    const auto w = getWidth();

    if (collapsed)
    {
        g.fillAll (p.chrome);
        g.setColour (p.hairline);
        // The line lies on the edge facing the documents: right for the left dock, left for the
        // right one.
        g.fillRect (side == Side::left ? w - 1 : 0, 0, 1, getHeight());
        return;
    }

    g.setColour (p.chrome);
    g.fillRect (0, 0, w, tabStripHeight);
    g.setColour (p.hairline);
    g.fillRect (0, tabStripHeight - 1, w, 1);

    if (panes.empty())
        return;

    const auto n = (int) panes.size();
    // Must divide the strip as tabAt() does, or clicks would land on a different tab from the one
    // drawn.
    const auto tabWidth = (float) (w - buttonsWidth) / (float) n;
    g.setFont (juce::Font (12.0f, juce::Font::bold));

    for (int i = 0; i < n; ++i)
    {
        const auto tabX = tabWidth * (float) i;
        g.setColour (i == activeIndex ? p.text : (i == hoveredTab ? p.textSecondary : p.textDim));
        g.drawText (panes[(size_t) i].name, juce::Rectangle<float> (tabX, 0.0f, tabWidth, (float) tabStripHeight),
                    juce::Justification::centred, true);

        if (i == activeIndex)
        {
            g.setColour (p.accent);
            // The underline is 10 px shorter than the tab at each end, and the jmax stops its
            // width from going negative on tabs under 20 px.
            g.fillRect (juce::Rectangle<float> (tabX + 10.0f, 34.0f, juce::jmax (tabWidth - 20.0f, 0.0f), 2.0f));
        }
    }
}
