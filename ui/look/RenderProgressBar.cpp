/*
 * Draws a label and a track with a sliding segment, all derived from the component's size and one
 * phase value. advance() steps the phase and setPhase() stores it and repaints; paint() then asks
 * trackArea() and segmentArea() for the geometry, so no rectangle is kept between calls.
 */
#include "ui/look/RenderProgressBar.h"
#include "ui/look/ThemeManager.h"

namespace
{
constexpr int labelWidth = 66; // the word, before the track starts
constexpr float maxTrackLength = 96.0f;
} // namespace

void RenderProgressBar::setPhase (float newPhase)
{
    phase = newPhase;
    repaint();
}

void RenderProgressBar::advance()
{
    // Subtracting 1 instead of resetting to 0 keeps the remainder: 0.98 becomes 0.03.
    auto next = phase + phaseStep;
    if (next > 1.0f)
        next -= 1.0f;
    setPhase (next);
}

juce::Rectangle<float> RenderProgressBar::trackArea() const
{
    if (getWidth() <= labelWidth)
        return {};

    return { (float) labelWidth, 9.0f, juce::jmin ((float) (getWidth() - labelWidth), maxTrackLength),
             (float) getHeight() - 18.0f };
}

juce::Rectangle<float> RenderProgressBar::segmentArea() const
{
    const auto track = trackArea();
    if (track.isEmpty())
        return {};

    const auto t = track.getWidth();
    const auto s = juce::jmax (0.4f * t, 16.0f);
    // The path is track plus segment long, so the segment enters and leaves completely. At width
    // 172 the track is 66 to 162 and the segment 38.4 wide: phase 0 starts it at 27.6, phase 1 at
    // 162, both fully hidden.
    const auto start = track.getX() + (s + t) * phase - s;
    const auto segment = juce::Rectangle<float> (start, track.getY(), s, track.getHeight()).getIntersection (track);
    return segment.getWidth() > 0.0f && segment.getHeight() > 0.0f ? segment : juce::Rectangle<float>();
}

void RenderProgressBar::paint (juce::Graphics& g)
{
    const auto& p = ThemeManager::getInstance().palette;
    g.fillAll (p.chrome);

    g.setColour (p.textSecondary);
    g.setFont (juce::Font (11.0f, juce::Font::plain));
    g.drawText ("Rendering", 8, 0, juce::jmin (getWidth(), labelWidth) - 16, getHeight(), juce::Justification::centredLeft, true);

    const auto track = trackArea();
    if (track.isEmpty())
        return;

    g.setColour (p.hairline);
    g.fillRoundedRectangle (track, 2.0f);

    const auto segment = segmentArea();
    if (! segment.isEmpty())
    {
        g.setColour (p.accent);
        g.fillRoundedRectangle (segment, 2.0f);
    }
}
