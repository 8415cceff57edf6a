/*
 * Draws a slim vertical grip and passes its drags on through two optional callbacks. A press fires
 * onDragStart before onDrag receives offsets, so an owner can note the starting width there.
 */
#include "ui/look/SidebarResizer.h"
#include "ui/look/ThemeManager.h"

SidebarResizer::SidebarResizer()
{
    setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
}

void SidebarResizer::paint (juce::Graphics& g)
{
    const auto& p = ThemeManager::getInstance().palette;
    g.fillAll (p.surface);

    // The accent stays on during a drag even when the pointer leaves the handle.
    const bool active = isMouseOverOrDragging();
    g.setColour (active ? p.accent : p.hairline);
    const auto centreY = (float) getHeight() / 2.0f;
    g.drawLine ((float) getWidth() / 2.0f, centreY - 14.0f, (float) getWidth() / 2.0f, centreY + 14.0f, 1.0f);
}

void SidebarResizer::mouseEnter (const juce::MouseEvent&)
{
    repaint();
}

void SidebarResizer::mouseExit (const juce::MouseEvent&)
{
    repaint();
}

void SidebarResizer::mouseDown (const juce::MouseEvent&)
{
    if (onDragStart)
        onDragStart();
    repaint();
}

void SidebarResizer::mouseDrag (const juce::MouseEvent& e)
{
    // The offset is the total since the press, not the step since the last event, so it must not
    // be accumulated.
    if (onDrag)
        onDrag (e.getDistanceFromDragStartX());
}

void SidebarResizer::mouseUp (const juce::MouseEvent&)
{
    repaint();
}
