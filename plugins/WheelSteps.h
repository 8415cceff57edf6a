#pragma once

#include <memory>

/**
    Tells whether the mouse's wheel turned anywhere on the display since the last ask. A native
    editor embedded in a window of ours takes the wheel's events itself, and a step of the wheel
    is a press and release of a button at once, over before any poll of the buttons comes: the
    display's raw input events are read on a connection of this watch's own. Where they cannot
    be had (no display, no input extension), no step is ever told. Message thread.
*/
class WheelSteps
{
public:
    WheelSteps();
    ~WheelSteps();

    /** Whether a step of the wheel (up, down, left or right) came since the last call. */
    bool turnedSinceLastAsked();

private:
    struct Connection;
    std::unique_ptr<Connection> connection;
};
