/*
 * Opens a second Xlib connection that owns an unmanaged window and injects pointer input through
 * the XTest extension. The display pointer doubles as the sign that the object is usable: without
 * it the window's actions return at once. Xlib buffers requests, so the constructor and each
 * action end with XSync, which waits until the server has processed them. handleEventsReadAhead
 * alone works on JUCE's own connection.
 */
#include "tests/support/ForeignWindow.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
// After Xlib: the program's own display connection, and JUCE's handler of its events.
#include <juce_events/native/juce_linux_EventLoopInternal.h>
#include <juce_gui_basics/native/x11/juce_linux_XWindowSystem.h>

struct ForeignWindow::Connection
{
    Display* display = nullptr;
    ::Window window = 0;
};

ForeignWindow::ForeignWindow (juce::Rectangle<int> windowArea)
    : connection (std::make_unique<Connection>()), area (windowArea)
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return;
    int event = 0, error = 0, major = 0, minor = 0;
    if (! XTestQueryExtension (display, &event, &error, &major, &minor))
    {
        XCloseDisplay (display);
        return;
    }
    // Stored only after the extension was found, so isOpen vouches for both the display and XTest.
    connection->display = display;

    XSetWindowAttributes attributes {};
    // Override-redirect keeps the window manager from placing, framing or stacking the window.
    // Button events are selected so that clicks end here; unselected, they would propagate to the
    // parent window.
    attributes.override_redirect = True;
    attributes.event_mask = ButtonPressMask | ButtonReleaseMask;
    const auto root = DefaultRootWindow (display);
    connection->window = XCreateWindow (display, root, area.getX(), area.getY(), (unsigned) area.getWidth(),
                                        (unsigned) area.getHeight(), 0, CopyFromParent, InputOutput, CopyFromParent,
                                        CWOverrideRedirect | CWEventMask, &attributes);
    XMapRaised (display, connection->window);
    XSync (display, False);
}

ForeignWindow::~ForeignWindow()
{
    if (connection->display == nullptr)
        return;
    // Must come while the connection is open: the button's state lives in the server and concerns
    // every client.
    release();
    XDestroyWindow (connection->display, connection->window);
    XCloseDisplay (connection->display);
}

bool ForeignWindow::isOpen() const
{
    return connection->display != nullptr;
}

void ForeignWindow::takeFocus()
{
    if (! isOpen())
        return;
    XSetInputFocus (connection->display, connection->window, RevertToParent, CurrentTime);
    XSync (connection->display, False);
}

void ForeignWindow::press()
{
    if (! isOpen())
        return;
    const auto centre = area.getCentre();
    // With no source window given, the move is unconditional, and the centre is relative to the
    // root window, as area is.
    XWarpPointer (connection->display, None, DefaultRootWindow (connection->display), 0, 0, 0, 0, centre.x, centre.y);
    XTestFakeButtonEvent (connection->display, 1, True, CurrentTime);
    XSync (connection->display, False);
    held = true;
}

void ForeignWindow::turnWheel()
{
    if (! isOpen())
        return;
    const auto centre = area.getCentre();
    XWarpPointer (connection->display, None, DefaultRootWindow (connection->display), 0, 0, 0, 0, centre.x, centre.y);
    XTestFakeButtonEvent (connection->display, 4, True, CurrentTime);
    XTestFakeButtonEvent (connection->display, 4, False, CurrentTime);
    XSync (connection->display, False);
}

void ForeignWindow::release()
{
    // The held flag lets the destructor call this whether or not a test has released the button
    // already.
    if (! isOpen() || ! held)
        return;
    XTestFakeButtonEvent (connection->display, 1, False, CurrentTime);
    XSync (connection->display, False);
    held = false;
}

void ForeignWindow::handleEventsReadAhead()
{
    // JUCE registers its event callback under the connection's file descriptor. Calling it
    // directly handles events already in Xlib's queue, for which the descriptor would not become
    // readable again. Without a window system or display nothing happens.
    if (auto* system = juce::XWindowSystem::getInstanceWithoutCreating())
        if (auto* display = system->getDisplay())
            juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (ConnectionNumber (display));
}
