#include "services/UrlOpener.h"

#include <memory>
#include <mutex>
#include <vector>

namespace
{
// Function-local, so a replacement made during static initialisation finds them built.
struct Replacement
{
    std::mutex lock;
    UrlOpener::Handler handler;
};

Replacement& replacement()
{
    static Replacement instance;
    return instance;
}

// Opener processes that may still run; finished ones are reaped on the next open. Built on
// first use, after JUCE's leak counters for the child processes, so it lets them go at exit
// before those counters look for leaks.
struct RunningChildren
{
    std::mutex lock;
    std::vector<std::unique_ptr<juce::ChildProcess>> children;

    void reapFinished()
    {
        children.erase (std::remove_if (children.begin(), children.end(),
                                        [] (auto& child)
                                        { return ! child->isRunning(); }),
                        children.end());
    }
};

RunningChildren& runningChildren()
{
    static RunningChildren instance;
    return instance;
}
} // namespace

bool UrlOpener::isOpenable (const juce::String& url)
{
    if (! (url.startsWithIgnoreCase ("http://") || url.startsWithIgnoreCase ("https://")))
        return false;

    for (auto c : url)
        if (c <= ' ' || c == 127)
            return false;

    return true;
}

bool UrlOpener::open (const juce::String& url)
{
    if (! isOpenable (url))
        return false;

    Handler handler;
    {
        std::lock_guard<std::mutex> guard (replacement().lock);
        handler = replacement().handler;
    }

    return handler ? handler (url) : openWithSystem (url);
}

bool UrlOpener::openWithSystem (const juce::String& url)
{
    // DOREZ_BROWSER lets a run without a desktop (the journeys) name the program that plays
    // the browser.
    auto opener = juce::SystemStats::getEnvironmentVariable ("DOREZ_BROWSER", {});
    if (opener.isEmpty())
        opener = "xdg-open";

    auto child = std::make_unique<juce::ChildProcess>();
    if (! child->start (juce::StringArray { opener, url }, 0))
        return false;

    // A missing opener or browser shows as a quick non-zero exit; a browser that keeps
    // xdg-open waiting counts as opened.
    if (child->waitForProcessToFinish (250))
        return child->getExitCode() == 0;

    auto& running = runningChildren();
    std::lock_guard<std::mutex> guard (running.lock);
    running.reapFinished();
    running.children.push_back (std::move (child));
    return true;
}

UrlOpener::ScopedReplacement::ScopedReplacement (Handler handler)
{
    std::lock_guard<std::mutex> guard (replacement().lock);
    previous = std::move (replacement().handler);
    replacement().handler = std::move (handler);
}

UrlOpener::ScopedReplacement::~ScopedReplacement()
{
    std::lock_guard<std::mutex> guard (replacement().lock);
    replacement().handler = std::move (previous);
}
