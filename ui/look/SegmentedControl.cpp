/*
 * Maps horizontal mouse positions to equal segments and paints the chosen and hovered ones. A
 * press goes through segmentAt() to setSelected(), the one place that changes the choice, repaints
 * and calls onChange. Hovering only alters `hovered`, where -1 means none, and is never reported.
 */
#include "ui/look/SegmentedControl.h"
#include "ui/look/ThemeManager.h"

SegmentedControl::SegmentedControl (const juce::StringArray& segmentLabels)
    : labels (segmentLabels)
{
}

int SegmentedControl::segmentAt (float x) const
{
    const int n = labels.size();
    const auto width = juce::jmax (getWidth(), 1);
    // Truncation picks the segment: x 150 of width 200 with three labels gives 2.25, so index 2.
    // The right edge itself would give 3, which the clamp below turns into 2. The jmax calls avoid
    // dividing by a zero width.
    const auto index = (int) (x / (float) width * (float) juce::jmax (n, 1));
    return juce::jlimit (0, juce::jmax (n - 1, 0), index);
}

void SegmentedControl::setSelected (int index)
{
    // Exactly one segment is always chosen, so a negative index chooses the first.
    index = juce::jlimit (0, juce::jmax (labels.size() - 1, 0), index);
    if (index == selected)
        return;

    // Stored before the callback runs, so onChange already sees the new value in getSelected().
    selected = index;
    repaint();
    if (onChange)
        onChange (selected);
}

void SegmentedControl::mouseMove (const juce::MouseEvent& e)
{
    // Mouse moves arrive often; repainting only on a change of segment avoids needless work.
    const auto index = segmentAt (e.position.x);
    if (index != hovered)
    {
        hovered = index;
        repaint();
    }
}

void SegmentedControl::mouseExit (const juce::MouseEvent&)
{
    if (hovered != -1)
    {
        hovered = -1;
        repaint();
    }
}

void SegmentedControl::mouseDown (const juce::MouseEvent& e)
{
    setSelected (segmentAt (e.position.x));
}

void SegmentedControl::paint (juce::Graphics& g)
{
    const auto& p = ThemeManager::getInstance().palette;
    const auto bounds = getLocalBounds().toFloat();
    const auto w = juce::jmax (bounds.getWidth() - 1.0f, 0.0f);
    const auto h = juce::jmax (bounds.getHeight() - 1.0f, 0.0f);
    const auto x = bounds.getX() + 0.5f;
    const auto y = bounds.getY() + 0.5f;

    g.setColour (p.inset);
    g.fillRoundedRectangle (x, y, w, h, h / 2.0f);
    g.setColour (p.hairline);
    g.drawRoundedRectangle (x, y, w, h, h / 2.0f, 1.0f);

    g.setFont (juce::Font (11.0f, juce::Font::bold));
    const int n = labels.size();
    const auto segmentWidth = w / (float) juce::jmax (n, 1);

    // Runs once even without labels, drawing one blank segment, since StringArray returns an empty
    // string for an index out of range.
    for (int i = 0; i < juce::jmax (n, 1); ++i)
    {
        const auto left = x + segmentWidth * (float) i;
        if (i == selected)
        {
            g.setColour (p.accent.withAlpha (0.2f));
            // The highlight is inset 1.5 px from the pill, and its radius shrinks by the same
            // amount to keep the curves parallel.
            g.fillRoundedRectangle (left + 1.5f, bounds.getY() + 2.0f, juce::jmax (segmentWidth - 3.0f, 0.0f),
                                    juce::jmax (h - 3.0f, 0.0f), h / 2.0f - 1.5f);
            g.setColour (p.accent);
        }
        else
        {
            g.setColour (i == hovered ? p.text : p.textSecondary);
        }

        g.drawText (labels[i], juce::Rectangle<float> (left, y, segmentWidth, h), juce::Justification::centred, true);
    }
}
