// A display event that Xlib has read off the connection into its own queue, while the socket
// stays quiet, still reaches the window: the program's window rests when nothing changes, so no
// repaint of its own would bring it along.
#include "app/PendingWindowEvents.h"
#include "tests/support/MessagePump.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

// After gtest, whose own names X11's macros would replace.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// JUCE's own display connection, to look into its Xlib queue.
#include <juce_gui_basics/native/x11/juce_linux_XWindowSystem.h>

#include <poll.h>

#include <atomic>
#include <memory>
#include <thread>

namespace
{
struct CountedPaints : juce::Component
{
    void paint (juce::Graphics& g) override
    {
        ++paints;
        g.fillAll (juce::Colours::black);
    }
    int paints = 0;
};

// An Expose for the window's whole area, sent by the display after a clear asked for from a
// connection of the test's own.
void askForExpose (::Window window)
{
    auto* other = XOpenDisplay (nullptr);
    ASSERT_NE (other, nullptr);
    XClearArea (other, window, 0, 0, 0, 0, True);
    XSync (other, False);
    XCloseDisplay (other);
}

// True when the program's display connection holds an event in Xlib's queue while its socket
// has nothing to read: the state in which JUCE's event loop, which waits on the socket, would
// not see it.
bool eventWaitsInXlibsQueueAlone()
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    if (display == nullptr || XEventsQueued (display, QueuedAlready) == 0)
        return false;
    pollfd socket { ConnectionNumber (display), POLLIN, 0 };
    return poll (&socket, 1, 0) == 0;
}

// Runs the message loop until the window's paints stay as they are for a while.
int paintsOnceQuiet (CountedPaints& window)
{
    for (int before = -1; before != window.paints;)
    {
        before = window.paints;
        testsupport::pumpMessages (300);
    }
    return window.paints;
}

class PendingWindowEventsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.setBounds (100, 100, 200, 120);
        window.setOpaque (true);
        window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        window.setVisible (true);
        paintsOnceQuiet (window);
    }

    // The Expose arrives on the program's connection, and a request that waits for its reply
    // (where the pointer is) reads it into Xlib's queue before the event loop has seen it; a
    // loaded display server may take a while to send it. readAhead tells whether it was read
    // so, before the loop runs.
    int exposeReadAheadThenWait (int milliseconds, bool& readAhead)
    {
        const auto before = paintsOnceQuiet (window);
        askForExpose ((::Window) (juce::pointer_sized_uint) window.getWindowHandle());
        readAhead = false;
        for (int look = 0; look < 40 && ! readAhead; ++look)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
            juce::Desktop::getMousePosition();
            readAhead = eventWaitsInXlibsQueueAlone();
        }
        testsupport::pumpMessages (milliseconds);
        return window.paints - before;
    }

    CountedPaints window;
};
} // namespace

TEST_F (PendingWindowEventsTest, FindsTheDisplayConnectionAmongTheEventLoopsDescriptors)
{
    EXPECT_EQ (PendingWindowEvents::displayConnections().size(), 1u);
}

TEST_F (PendingWindowEventsTest, AnEventReadIntoXlibsQueueReachesTheWindowWithinAFewChecks)
{
    const PendingWindowEvents pending;
    bool readAhead = false;
    EXPECT_GT (exposeReadAheadThenWait (4000 / PendingWindowEvents::checksPerSecond, readAhead), 0);
    // Else the event loop would have found it on the socket, and the test would show nothing.
    EXPECT_TRUE (readAhead) << "the Expose was not read into Xlib's queue ahead of the event loop";
}
