/*
 * Learns of wheel steps from the X server's raw button presses, on a connection opened for this
 * alone. The constructor either finishes with the selection in place or leaves the display null,
 * and the query and the destructor go by that. Presses queue up between asks, and each ask folds
 * them into one yes or no.
 */
#include "plugins/WheelSteps.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace
{
// The core protocol's wheel buttons: up, down, left, right.
constexpr int firstWheelButton = 4;
constexpr int lastWheelButton = 7;
}

struct WheelSteps::Connection
{
    Display* display = nullptr;
    int inputOpcode = 0;
};

WheelSteps::WheelSteps() : connection (std::make_unique<Connection>())
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return;

    // Version 2.1 goes in as the one asked for and the server's answer comes back in the same
    // variables, so a reply of 2.0 is turned down.
    int event = 0, error = 0, major = 2, minor = 1;
    // Raw events reach the root window's selection whatever window or grab has the pointer from
    // version 2.1 on.
    if (! XQueryExtension (display, "XInputExtension", &connection->inputOpcode, &event, &error) || XIQueryVersion (display, &major, &minor) != Success || major < 2 || (major == 2 && minor < 1))
    {
        XCloseDisplay (display);
        return;
    }

    unsigned char bits[XIMaskLen (XI_LASTEVENT)] = {};
    XISetMask (bits, XI_RawButtonPress);
    XIEventMask mask { XIAllMasterDevices, (int) sizeof (bits), bits };
    XISelectEvents (display, DefaultRootWindow (display), &mask, 1);
    XSync (display, False);
    // Set last, so an early return leaves null.
    connection->display = display;
}

WheelSteps::~WheelSteps()
{
    if (connection->display != nullptr)
        XCloseDisplay (connection->display);
}

bool WheelSteps::turnedSinceLastAsked()
{
    auto* display = connection->display;
    if (display == nullptr)
        return false;

    bool turned = false;
    while (XPending (display) > 0)
    {
        XEvent event;
        XNextEvent (display, &event);
        auto& cookie = event.xcookie;
        if (cookie.type != GenericEvent || cookie.extension != connection->inputOpcode || ! XGetEventData (display, &cookie))
            continue;
        if (cookie.evtype == XI_RawButtonPress)
        {
            const auto button = static_cast<const XIRawEvent*> (cookie.data)->detail;
            // The loop goes on after a hit: a step left in the queue would be told again at the
            // next ask.
            turned = turned || (button >= firstWheelButton && button <= lastWheelButton);
        }
        XFreeEventData (display, &cookie);
    }
    return turned;
}
