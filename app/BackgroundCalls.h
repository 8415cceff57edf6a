#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

// Network calls that run off the message thread, each on a detached thread of its own that
// owns what it uses. At shutdown the owner raises the abort flag, which the calls hand to their
// transfers, and waits a moment for them to end: quitting neither hangs on the network nor
// kills a thread, and a call that outlives the wait still touches nothing of the owner's.
class BackgroundCalls
{
public:
    using Task = std::function<void (const std::atomic<bool>& abort)>;

    BackgroundCalls();
    // Raises the abort flag without waiting; the owner waits first where it must.
    ~BackgroundCalls();

    static constexpr int defaultWaitMs = 3000;

    // Starts task on a thread of its own; nothing starts once the calls were aborted.
    void launch (Task task);

    // Raises the abort flag; true when every call had ended within timeoutMs.
    bool abortAndWait (int timeoutMs);

    int running() const;

private:
    struct State
    {
        std::atomic<bool> abort { false };
        mutable std::mutex lock;
        std::condition_variable ended;
        int running = 0;
    };

    std::shared_ptr<State> state;

    BackgroundCalls (const BackgroundCalls&) = delete;
    BackgroundCalls& operator= (const BackgroundCalls&) = delete;
};
