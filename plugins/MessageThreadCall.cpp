/*
 * The caller and the posted call share one atomic state, and whichever moves it out of waiting
 * first decides whether the task runs or is dropped. The caller looks for a stop request between
 * short waits. Shared ownership keeps the task and its event alive until both sides are done with
 * them.
 */
#include "plugins/MessageThreadCall.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

namespace
{
enum class CallState
{
    waiting,
    running,
    abandoned
};

struct PendingCall
{
    std::function<void()> task;
    std::atomic<CallState> state { CallState::waiting };
    juce::WaitableEvent finished;
};

bool callerShouldStop()
{
    if (auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob())
        if (job->shouldExit())
            return true;
    return juce::Thread::currentThreadShouldExit();
}

// Succeeds for one side only, because nothing sets the state back to waiting.
bool claim (PendingCall& call, CallState newState)
{
    auto expected = CallState::waiting;
    return call.state.compare_exchange_strong (expected, newState);
}
}

bool runOnMessageThreadUnlessStopped (std::function<void()> task)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        task();
        return true;
    }

    auto call = std::make_shared<PendingCall>();
    call->task = std::move (task);
    const bool posted = juce::MessageManager::callAsync ([call]
                                                         {
        if (! claim (*call, CallState::running))
            return; // its caller stopped waiting, and what the task refers to may be gone
        call->task();
        call->finished.signal(); });
    if (! posted)
        return false;

    constexpr int pollMs = 5;
    while (! call->finished.wait (pollMs))
    {
        if (! callerShouldStop())
            continue;
        // Losing this claim means the task has started and may still use what the caller owns, so
        // returning before it ends would leave it with dangling references.
        if (claim (*call, CallState::abandoned))
            return false;
        // Already running on the message thread, which does not wait for this thread meanwhile.
        call->finished.wait();
        break;
    }
    return true;
}
