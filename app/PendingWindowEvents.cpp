#include "app/PendingWindowEvents.h"

#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <string_view>

namespace
{
// X servers listen on /tmp/.X11-unix/X<n> (as a path or in the abstract namespace) and on TCP
// ports from 6000.
bool isDisplayConnection (int fd)
{
    sockaddr_storage peer {};
    socklen_t length = sizeof (peer);
    if (getpeername (fd, reinterpret_cast<sockaddr*> (&peer), &length) != 0)
        return false;
    if (peer.ss_family == AF_UNIX)
    {
        const auto& address = reinterpret_cast<const sockaddr_un&> (peer);
        const auto pathBytes = length > offsetof (sockaddr_un, sun_path) ? length - offsetof (sockaddr_un, sun_path) : 0;
        const std::string_view path (address.sun_path, pathBytes);
        return path.find ("/.X11-unix/") != std::string_view::npos;
    }
    const auto port = peer.ss_family == AF_INET ? ntohs (reinterpret_cast<const sockaddr_in&> (peer).sin_port)
        : peer.ss_family == AF_INET6            ? ntohs (reinterpret_cast<const sockaddr_in6&> (peer).sin6_port)
                                                : 0;
    return port >= 6000 && port < 6064;
}
} // namespace

PendingWindowEvents::PendingWindowEvents()
{
    startTimerHz (checksPerSecond);
}

PendingWindowEvents::~PendingWindowEvents()
{
    stopTimer();
}

std::vector<int> PendingWindowEvents::displayConnections()
{
    std::vector<int> found;
    for (const auto fd : juce::LinuxEventLoopInternal::getRegisteredFds())
        if (isDisplayConnection (fd))
            found.push_back (fd);
    return found;
}

void PendingWindowEvents::timerCallback()
{
    // JUCE's handler reads only what Xlib says is pending, so with nothing queued it returns at
    // once without blocking.
    for (const auto fd : connections)
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (fd);
}
