// A dialog's window reaches the desktop at its content's size: the size a window has when it is
// mapped is the one a window manager frames and shows first, and may keep. Watched from a
// display connection of the test's own, as a window manager watches the root window.
#include "tests/support/MessagePump.h"
#include "ui/dialogs/DialogLauncher.h"
#include "ui/dialogs/FloatingWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

// After gtest, whose own names X11's macros would replace.
#include <X11/Xlib.h>
// JUCE's own display connection, to send what it has asked for.
#include <juce_gui_basics/native/x11/juce_linux_XWindowSystem.h>

#include <functional>
#include <map>
#include <optional>
#include <utility>

namespace
{
using Size = std::pair<int, int>;

// The size each child of the root window had when it was mapped.
class MapWatch
{
public:
    MapWatch()
        : display (XOpenDisplay (nullptr))
    {
        if (display == nullptr)
            return;
        XSelectInput (display, DefaultRootWindow (display), SubstructureNotifyMask);
        XSync (display, False);
    }

    ~MapWatch()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    bool isOpen() const { return display != nullptr; }

    // The window's size when it was first mapped; none when it has not been.
    std::optional<Size> sizeWhenMapped (::Window window)
    {
        readEvents();
        const auto found = mapped.find (window);
        return found != mapped.end() ? std::optional<Size> (found->second) : std::nullopt;
    }

private:
    void readEvents()
    {
        XSync (display, False);
        const auto root = DefaultRootWindow (display);
        while (XPending (display) > 0)
        {
            XEvent event;
            XNextEvent (display, &event);
            if (event.type == CreateNotify)
                sizes[event.xcreatewindow.window] = { event.xcreatewindow.width, event.xcreatewindow.height };
            else if (event.type == ConfigureNotify && event.xconfigure.event == root)
                sizes[event.xconfigure.window] = { event.xconfigure.width, event.xconfigure.height };
            else if (event.type == MapNotify && event.xmap.event == root)
                mapped.emplace (event.xmap.window, sizes[event.xmap.window]);
        }
    }

    Display* display = nullptr;
    std::map<::Window, Size> sizes, mapped;
};

::Window nativeWindowOf (juce::Component& window)
{
    auto* peer = window.getPeer();
    return peer != nullptr ? (::Window) (juce::pointer_sized_uint) peer->getNativeHandle() : 0;
}

// What the program has asked of the display reaches it, and its answers come back.
void settleDisplay()
{
    if (auto* display = juce::XWindowSystem::getInstance()->getDisplay())
        XFlush (display);
    testsupport::pumpMessages (100);
}

juce::Component* contentOfSize (Size size)
{
    auto* content = new juce::Component();
    content->setSize (size.first, size.second);
    return content;
}

struct Opening
{
    const char* what;
    std::function<juce::Component*(juce::Component* content)> open;
    std::function<void()> closeAll;
};
} // namespace

TEST (DialogWindowMapping, EachDialogWindowIsMappedAtItsContentsSize)
{
    MapWatch watch;
    ASSERT_TRUE (watch.isOpen());
    int owner = 0;
    const Opening openings[] = {
        { "a floating window", [&owner] (juce::Component* content) -> juce::Component*
          { return new FloatingWindow ("Floating", juce::Colours::darkgrey, content, &owner); },
          []
          {
              FloatingWindow::closeAll();
          } },
        { "a modal dialog", [] (juce::Component* content) -> juce::Component*
          { return dialoglauncher::launch (content, "Modal"); },
          []
          {
              dialoglauncher::closeAll();
          } },
    };
    for (const auto& opening : openings)
    {
        SCOPED_TRACE (opening.what);
        const Size size { 340, 230 };
        auto* window = opening.open (contentOfSize (size));
        settleDisplay();

        const auto native = nativeWindowOf (*window);
        ASSERT_NE (native, 0u);
        EXPECT_EQ (watch.sizeWhenMapped (native), std::optional<Size> (size));
        EXPECT_EQ (window->getWidth(), size.first);
        EXPECT_EQ (window->getHeight(), size.second);
        opening.closeAll();
    }
}
