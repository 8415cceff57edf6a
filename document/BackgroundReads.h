#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <deque>
#include <functional>
#include <mutex>

// Files read for the window on a thread of its own, one after another: decoding an hour of a
// snippet takes seconds, and the window never waits for it. Each piece of work runs on the
// worker and hands back what to do with its result on the message thread, which runs there in
// the order asked unless this has gone by then. Going, this stops the work under way at its next
// stop check (readers ask juce::Thread::currentThreadShouldExit between blocks) and waits for
// it without a time limit: the thread is never killed.
class BackgroundReads : private juce::Thread
{
public:
    // Runs on the worker; returns what to run on the message thread (may be empty).
    using Work = std::function<std::function<void()>()>;

    BackgroundReads();
    ~BackgroundReads() override;

    void add (Work work);
    // Whether work was added whose result has not been handed back yet.
    bool isBusy() const noexcept { return pending > 0; }

private:
    void run() override;
    void handBack (std::function<void()> then);

    std::mutex mutex;
    std::deque<Work> queue;
    juce::WaitableEvent wake;
    // Message thread: work added and not handed back.
    int pending = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (BackgroundReads)
    JUCE_DECLARE_NON_COPYABLE (BackgroundReads)
};
