/*
 * Work passes from the message thread through a locked queue to one worker, started by the first
 * add, and its result returns as a posted message. The count of pending work changes on the
 * message thread alone, so it needs no lock.
 */
#include "document/BackgroundReads.h"

#include <utility>

BackgroundReads::BackgroundReads() : juce::Thread ("Clip reads")
{
    // Made here, so that the worker only ever reads the shared reference.
    juce::WeakReference<BackgroundReads> (this);
}

BackgroundReads::~BackgroundReads()
{
    signalThreadShouldExit();
    wake.signal();
    // No time limit: the readers give up within a block of their stop check.
    waitForThreadToExit (-1);
    // Results already posted find a null reference from here on and are dropped.
    masterReference.clear();
}

void BackgroundReads::add (Work work)
{
    JUCE_ASSERT_MESSAGE_THREAD
    {
        const std::lock_guard<std::mutex> lock (mutex);
        queue.push_back (std::move (work));
    }
    ++pending;
    if (! isThreadRunning())
        startThread();
    wake.signal();
}

void BackgroundReads::run()
{
    while (! threadShouldExit())
    {
        Work work;
        {
            const std::lock_guard<std::mutex> lock (mutex);
            if (! queue.empty())
            {
                work = std::move (queue.front());
                queue.pop_front();
            }
        }
        // A signal sent between the look at the queue and this wait is kept by the event, so added
        // work is not slept through.
        if (work == nullptr)
        {
            wake.wait (-1);
            continue;
        }
        auto then = work();
        if (threadShouldExit())
            return;
        juce::MessageManager::callAsync ([self = juce::WeakReference<BackgroundReads> (this), then = std::move (then)]
                                         {
            if (auto* reads = self.get())
                reads->handBack (then); });
    }
}

void BackgroundReads::handBack (std::function<void()> then)
{
    // Counted down first, so that isBusy asked from within then leaves this piece out.
    --pending;
    if (then != nullptr)
        then();
}
