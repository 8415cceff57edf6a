#pragma once

#include <juce_events/juce_events.h>

#include <vector>

// Hands the display's events that Xlib has already read off its connection to JUCE's handler.
// JUCE's Linux event loop looks at the display connection only when poll() says its socket has
// data. An Xlib call made while a message is handled (a window's position, a paint's sync) reads
// whatever input has arrived into Xlib's own queue, and a click or key that was read that way
// then waits until some other event reaches the socket. A window that repaints all the time
// hides this; one that rests while nothing changes would leave the click unanswered. Checking
// the queue a few times a second costs next to nothing: no request goes to the display.
class PendingWindowEvents : private juce::Timer
{
public:
    static constexpr int checksPerSecond = 10;

    PendingWindowEvents();
    ~PendingWindowEvents() override;

    // The event loop's descriptors that are connections to an X display.
    static std::vector<int> displayConnections();

private:
    void timerCallback() override;

    // Found once: the display stays connected for as long as the program has windows.
    const std::vector<int> connections = displayConnections();
};
