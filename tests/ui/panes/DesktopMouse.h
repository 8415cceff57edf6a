#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Real mouse input for a view on the desktop: events go through the window's peer and JUCE's
// mouse source, so a component sees its button held down as it would under the user's hand.
class DesktopMouse
{
public:
    explicit DesktopMouse (juce::Component& windowToUse) : window (windowToUse)
    {
        window.addToDesktop (0);
        window.setVisible (true);
    }

    // A focused child would otherwise keep the focus off the screen, and hiding it later hands
    // the focus to a parent that is not showing.
    ~DesktopMouse()
    {
        if (window.hasKeyboardFocus (true))
            juce::Component::unfocusAllComponents();
        window.removeFromDesktop();
    }

    void down (juce::Component& target, juce::Point<float> position)
    {
        time += 2000; // far from the last press, so no press reads as a double-click
        send (target, position, juce::ModifierKeys::leftButtonModifier);
    }

    void drag (juce::Component& target, juce::Point<float> position)
    {
        time += 20;
        send (target, position, juce::ModifierKeys::leftButtonModifier);
    }

    void up (juce::Component& target, juce::Point<float> position)
    {
        time += 20;
        send (target, position, 0);
    }

    // A press in the target's centre, a drag up by the given pixels in steps, and a release.
    void dragUp (juce::Component& target, int pixels, int steps = 5)
    {
        const auto centre = target.getLocalBounds().getCentre().toFloat();
        down (target, centre);
        for (int i = 1; i <= steps; ++i)
            drag (target, centre.translated (0.0f, -(float) pixels * (float) i / (float) steps));
        up (target, centre.translated (0.0f, -(float) pixels));
    }

private:
    void send (juce::Component& target, juce::Point<float> position, int buttons)
    {
        auto* peer = window.getPeer();
        jassert (peer != nullptr);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, window.getLocalPoint (&target, position),
                                juce::ModifierKeys (buttons), juce::MouseInputSource::defaultPressure,
                                juce::MouseInputSource::defaultOrientation, time);
    }

    juce::Component& window;
    juce::int64 time = juce::Time::currentTimeMillis();
};
