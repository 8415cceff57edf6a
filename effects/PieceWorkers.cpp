#include "effects/PieceWorkers.h"

#include "effects/RenderGuards.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <thread>

namespace pieceworkers
{
namespace
{
    // Plain threads, not JUCE's: nothing kills them, and they end only when the process does,
    // idle by then (every pass waits for its pieces).
    class Workers
    {
    public:
        explicit Workers (int count)
        {
            for (int i = 0; i < count; ++i)
                threads.emplace_back ([this]
                                      { serve(); });
        }

        ~Workers()
        {
            {
                const std::lock_guard<std::mutex> lock (mutex);
                ending = true;
            }
            wake.notify_all();
            for (auto& thread : threads)
                thread.join();
        }

        void post (std::function<void()> job)
        {
            {
                const std::lock_guard<std::mutex> lock (mutex);
                queue.push_back (std::move (job));
            }
            wake.notify_one();
        }

    private:
        void serve()
        {
            renderguards::yieldToTheWindow();
            for (;;)
            {
                std::function<void()> job;
                {
                    std::unique_lock<std::mutex> lock (mutex);
                    wake.wait (lock, [this]
                               { return ending || ! queue.empty(); });
                    if (queue.empty())
                        return;
                    job = std::move (queue.front());
                    queue.pop_front();
                }
                job();
            }
        }

        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::function<void()>> queue;
        bool ending = false;
        std::vector<std::thread> threads;
    };

    Workers& workers()
    {
        static Workers shared (workerCount());
        return shared;
    }

    struct Batch
    {
        std::mutex mutex;
        std::condition_variable finished;
        size_t remaining = 0;
        std::exception_ptr error;
    };

    // How often the waiting render thread asks whether it was told to stop.
    constexpr auto stopPollInterval = std::chrono::milliseconds (5);
}

void Stop::request()
{
    std::vector<std::function<void()>> toCall;
    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (flag.exchange (true))
            return;
        toCall.swap (hooks);
    }
    for (auto& hook : toCall)
        hook();
}

void Stop::whenRequested (std::function<void()> hook)
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (! flag.load())
        {
            hooks.push_back (std::move (hook));
            return;
        }
    }
    hook();
}

int workerCount()
{
    return std::max (1, (int) std::thread::hardware_concurrency());
}

bool runAll (const std::vector<std::function<void()>>& tasks, Stop& stop)
{
    if (renderguards::stopRequested())
        stop.request();
    if (tasks.empty() || stop.requested())
        return tasks.empty() && ! stop.requested();

    auto batch = std::make_shared<Batch>();
    batch->remaining = tasks.size();
    for (const auto& task : tasks)
        workers().post ([batch, &task, &stop]
                        {
            if (! stop.requested())
            {
                try
                {
                    task();
                }
                catch (...) // handed to the waiting render thread, which rethrows it
                {
                    {
                        const std::lock_guard<std::mutex> lock (batch->mutex);
                        if (batch->error == nullptr)
                            batch->error = std::current_exception();
                    }
                    stop.request();
                }
            }
            const std::lock_guard<std::mutex> lock (batch->mutex);
            if (--batch->remaining == 0)
                batch->finished.notify_all(); });

    // The tasks and stop live on this thread's stack: it leaves only when every task has ended.
    for (;;)
    {
        {
            std::unique_lock<std::mutex> lock (batch->mutex);
            if (batch->finished.wait_for (lock, stopPollInterval, [&]
                                          { return batch->remaining == 0; }))
                break;
        }
        if (! stop.requested() && renderguards::stopRequested())
            stop.request();
    }
    if (batch->error != nullptr)
        std::rethrow_exception (batch->error);
    return ! stop.requested();
}
}
