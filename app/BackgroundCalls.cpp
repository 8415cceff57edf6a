/*
 * Runs each task on a thread launched for it and counts the unfinished ones in a state block that
 * owner and threads share. launch counts a call, its thread uncounts it and signals, and
 * abortAndWait sleeps on that signal until the count is zero or the time is up.
 */
#include "app/BackgroundCalls.h"

#include <chrono>
#include <juce_core/juce_core.h>

BackgroundCalls::BackgroundCalls()
    : state (std::make_shared<State>())
{
}

BackgroundCalls::~BackgroundCalls()
{
    state->abort = true;
}

void BackgroundCalls::launch (Task task)
{
    if (state->abort)
        return;

    {
        std::lock_guard<std::mutex> guard (state->lock);
        // Counted before the thread exists, so a wait that starts right after launch already
        // includes this call.
        ++state->running;
    }

    // The thread keeps the state alive, so it may end after its owner has gone.
    auto body = [shared = state, task = std::move (task)]
    {
        task (shared->abort);
        {
            std::lock_guard<std::mutex> guard (shared->lock);
            --shared->running;
        }
        shared->ended.notify_all();
    };

    if (! juce::Thread::launch (std::move (body)))
    {
        std::lock_guard<std::mutex> guard (state->lock);
        // A thread that never started cannot uncount itself.
        --state->running;
    }
}

bool BackgroundCalls::abortAndWait (int timeoutMs)
{
    state->abort = true;
    std::unique_lock<std::mutex> guard (state->lock);
    return state->ended.wait_for (guard, std::chrono::milliseconds (timeoutMs), [this]
                                  { return state->running == 0; });
}

int BackgroundCalls::running() const
{
    std::lock_guard<std::mutex> guard (state->lock);
    return state->running;
}
