#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// A window of another program's on the display, made over a display connection of its own, and
// the user's hand on the pointer over it: what the window gets never reaches the program's own
// events, as with a native plug-in editor embedded in a window of ours, or another application.
class ForeignWindow
{
public:
    // An unmanaged window over area (in screen pixels), on top of the others.
    explicit ForeignWindow (juce::Rectangle<int> area);

    // Releases a button still held.
    ~ForeignWindow();

    // False when the display or its test extension is not there.
    bool isOpen() const;

    // Takes the keyboard focus, as another application the user clicks into does.
    void takeFocus();

    // Moves the pointer to the window's centre and holds the left button down there.
    void press();

    void release();

    // Moves the pointer to the window's centre and turns the mouse's wheel one step up there: a
    // press and release of button 4, too quick for any poll of the buttons to see.
    void turnWheel();

    // Hands JUCE the display events that Xlib already read off the program's own connection, as
    // the application does (PendingWindowEvents): a focus that went elsewhere is told that way.
    static void handleEventsReadAhead();

private:
    struct Connection;
    std::unique_ptr<Connection> connection;
    juce::Rectangle<int> area;
    bool held = false;
};
