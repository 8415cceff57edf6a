#include "effects/PieceWorkers.h"

#include "effects/PieceStore.h"
#include "effects/RenderGuards.h"
#include "storage/MachineMemory.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <list>
#include <memory>
#include <thread>

namespace pieceworkers
{
namespace
{
    // How often the waiting render thread asks whether it was told to stop.
    constexpr auto stopPollInterval = std::chrono::milliseconds (5);

    // One runAll's tasks. The batch owns copies of them, so nothing queued refers to the
    // caller's stack; they run only while the caller waits (see Workers::waitFor).
    struct Batch
    {
        std::vector<std::function<void()>> tasks;
        std::size_t bytesPerTask = 0;
        Stop* stop = nullptr; // read only while the caller waits
        // The rest is guarded by the workers' mutex.
        std::size_t next = 0; // the first task not yet started; tasks.size() once none is left
        int running = 0;
        std::exception_ptr error;
        std::condition_variable settled;

        bool done() const noexcept { return next == tasks.size() && running == 0; }
    };

    // Plain threads, not JUCE's: nothing kills them, and they end only when the process does,
    // idle by then (every pass waits for its started pieces).
    class Workers
    {
    public:
        explicit Workers (int count) : workerTotal (count)
        {
            for (int i = 0; i < count; ++i)
                threads.emplace_back ([this, i]
                                      { serve (i); });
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

        void add (const std::shared_ptr<Batch>& batch)
        {
            {
                const std::lock_guard<std::mutex> lock (mutex);
                passes.push_back (batch);
            }
            wake.notify_all();
        }

        // Returns once no task of batch is running and none will start.
        void waitFor (Batch& batch)
        {
            for (;;)
            {
                {
                    std::unique_lock<std::mutex> lock (mutex);
                    if (batch.stop->requested())
                        withdraw (batch);
                    if (batch.settled.wait_for (lock, stopPollInterval, [&batch]
                                                { return batch.done(); }))
                        return;
                    if (batch.stop->requested())
                        continue;
                }
                // Outside the lock: a stop's hooks end model runs in flight.
                if (renderguards::stopRequested())
                    batch.stop->request();
            }
        }

        void setBudget (std::size_t bytes)
        {
            {
                const std::lock_guard<std::mutex> lock (mutex);
                budget = bytes;
            }
            wake.notify_all();
        }

        std::size_t getBudget()
        {
            const std::lock_guard<std::mutex> lock (mutex);
            return budget;
        }

    private:
        struct Taken
        {
            std::shared_ptr<Batch> batch;
            std::size_t index = 0;
        };

        void serve (int index)
        {
            renderguards::yieldToTheWindow();
            juce::Thread::setCurrentThreadName ("Render pieces");
            std::unique_lock<std::mutex> lock (mutex);
            for (;;)
            {
                auto taken = takeNext (index);
                if (taken.batch == nullptr)
                {
                    if (ending)
                        return;
                    wake.wait (lock);
                    continue;
                }
                lock.unlock();
                auto error = run (*taken.batch, taken.index);
                lock.lock();
                finish (*taken.batch, std::move (error));
            }
        }

        // Stops at nothing: the task is counted as running, so its batch's caller still waits.
        static std::exception_ptr run (Batch& batch, std::size_t index)
        {
            if (batch.stop->requested())
                return nullptr;
            try
            {
                batch.tasks[index]();
                return nullptr;
            }
            catch (...) // handed to the waiting render thread, which rethrows it
            {
                batch.stop->request();
                return std::current_exception();
            }
        }

        void finish (Batch& batch, std::exception_ptr error)
        {
            if (error != nullptr && batch.error == nullptr)
                batch.error = std::move (error);
            --batch.running;
            bytesInFlight -= batch.bytesPerTask;
            if (batch.done())
                batch.settled.notify_all();
            if (batch.bytesPerTask > 0)
                wake.notify_all(); // what it held may let a waiting piece start
        }

        std::size_t piecesShare() const noexcept { return budget - rememberedShare (budget); }

        bool admits (std::size_t bytes) const noexcept
        {
            return bytes == 0 || bytesInFlight == 0 || bytesInFlight + bytes <= piecesShare();
        }

        // Pieces that hold memory run on the first workers only, as many as the budget has room
        // for: each worker's heap keeps what its runs freed for its next run, so pieces spread
        // over every worker would leave the budget's worth in each of them.
        bool mayHold (int workerIndex, std::size_t bytes) const noexcept
        {
            return bytes == 0 || workerIndex < piecesInFlight (piecesShare(), bytes, workerTotal);
        }

        // The next task of the first pass in turn that has one the budget admits for this worker;
        // that pass then goes to the back of the turn. Stopped passes leave the turn here.
        Taken takeNext (int workerIndex)
        {
            for (auto it = passes.begin(); it != passes.end();)
            {
                auto& batch = **it;
                if (batch.stop->requested())
                {
                    batch.next = batch.tasks.size();
                    if (batch.done())
                        batch.settled.notify_all();
                    it = passes.erase (it);
                    continue;
                }
                if (! admits (batch.bytesPerTask) || ! mayHold (workerIndex, batch.bytesPerTask))
                {
                    ++it;
                    continue;
                }
                Taken taken { *it, batch.next++ };
                ++batch.running;
                bytesInFlight += batch.bytesPerTask;
                passes.erase (it);
                if (taken.batch->next < taken.batch->tasks.size())
                    passes.push_back (taken.batch);
                return taken;
            }
            return {};
        }

        // Takes batch's tasks not yet started out of the turn.
        void withdraw (Batch& batch)
        {
            batch.next = batch.tasks.size();
            passes.remove_if ([&batch] (const std::shared_ptr<Batch>& listed)
                              { return listed.get() == &batch; });
        }

        std::mutex mutex;
        std::condition_variable wake;
        std::list<std::shared_ptr<Batch>> passes; // in turn: the next to serve first
        std::size_t budget = defaultMemoryBudget();
        std::size_t bytesInFlight = 0;
        bool ending = false;
        const int workerTotal;
        std::vector<std::thread> threads;
    };

    Workers& workers()
    {
        static Workers shared (workerCount());
        return shared;
    }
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

std::size_t memoryBudgetFor (std::size_t machineBytes) noexcept
{
    constexpr std::size_t fixedBudget = (std::size_t) 896 << 20;
    return machineBytes > 0 ? std::min (fixedBudget, machineBytes / 16) : fixedBudget;
}

std::size_t defaultMemoryBudget()
{
    return memoryBudgetFor ((std::size_t) std::max<std::int64_t> (0, machinememory::totalBytes()));
}

std::size_t rememberedShare (std::size_t budgetBytes) noexcept
{
    return budgetBytes / 3;
}

std::size_t boundFor (std::size_t budgetBytes, std::size_t bytesPerPiece) noexcept
{
    return std::max (budgetBytes, rememberedShare (budgetBytes) + bytesPerPiece);
}

void setMemoryBudget (std::size_t bytes)
{
    workers().setBudget (bytes);
    PieceStore::shared().setBudget (rememberedShare (bytes));
}

std::size_t memoryBudget()
{
    return workers().getBudget();
}

int piecesInFlight (std::size_t budgetBytes, std::size_t bytesPerPiece, int cores) noexcept
{
    const auto most = std::max (1, cores);
    if (bytesPerPiece == 0)
        return most;
    return (int) std::clamp<std::size_t> (budgetBytes / bytesPerPiece, 1, (std::size_t) most);
}

bool runAll (const std::vector<std::function<void()>>& tasks, Stop& stop, std::size_t bytesPerTask)
{
    if (renderguards::stopRequested())
        stop.request();
    if (tasks.empty() || stop.requested())
        return tasks.empty() && ! stop.requested();

    auto batch = std::make_shared<Batch>();
    batch->tasks = tasks;
    batch->bytesPerTask = bytesPerTask;
    batch->stop = &stop;
    workers().add (batch);
    workers().waitFor (*batch);
    if (batch->error != nullptr)
        std::rethrow_exception (batch->error);
    return ! stop.requested();
}
}
