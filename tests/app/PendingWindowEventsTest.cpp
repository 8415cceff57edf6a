// A display event that Xlib has read off the connection into its own queue, while the socket
// stays quiet, still reaches the window: the program's window rests when nothing changes, so no
// repaint of its own would bring it along.
#include "app/PendingWindowEvents.h"
#include "tests/support/MessagePump.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

// After gtest, whose own names X11's macros would replace.
#include <X11/Xlib.h>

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
    // (where the pointer is) reads it into Xlib's queue before the event loop has seen it.
    int exposeReadAheadThenWait (int milliseconds)
    {
        const auto before = paintsOnceQuiet (window);
        askForExpose ((::Window) (juce::pointer_sized_uint) window.getWindowHandle());
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        juce::Desktop::getInstance().getMainMouseSource().getScreenPosition();
        juce::Desktop::getMousePosition();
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
    EXPECT_GT (exposeReadAheadThenWait (4000 / PendingWindowEvents::checksPerSecond), 0);
}
