#include "effects/PieceWorkers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace
{
double millisecondsSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

// Another document's pass on a thread of its own: first one task per worker that holds its
// worker until released (or stopped), then queued tasks that each take taskLength.
class OtherPass
{
public:
    OtherPass (int queuedTasks, std::chrono::milliseconds taskLength)
    {
        std::vector<std::function<void()>> tasks;
        for (int i = 0; i < pieceworkers::workerCount(); ++i)
            tasks.push_back ([this]
                             {
                ++holding;
                std::unique_lock<std::mutex> lock (mutex);
                released.wait (lock, [this] { return release || stop.requested(); }); });
        for (int i = 0; i < queuedTasks; ++i)
            tasks.push_back ([taskLength]
                             { std::this_thread::sleep_for (taskLength); });
        thread = std::thread ([this, tasks]
                              { pieceworkers::runAll (tasks, stop); });
        while (holding.load() < pieceworkers::workerCount())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    ~OtherPass()
    {
        stop.request();
        letGo();
        thread.join();
    }

    void letGo()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            release = true;
        }
        released.notify_all();
    }

private:
    pieceworkers::Stop stop;
    std::atomic<int> holding { 0 };
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    std::thread thread;
};

std::vector<std::function<void()>> countingTasks (int count, std::atomic<int>& ran)
{
    return std::vector<std::function<void()>> ((size_t) count, [&ran]
                                               { ++ran; });
}
}

// Closing a tab stops its render while another document keeps every worker busy with a long
// backlog: the stopped pass's queued pieces leave at once and none of them runs.
TEST (PieceWorkers, AStoppedPassReturnsAtOnceWhileAnotherPassHoldsTheWorkers)
{
    OtherPass other (50 * pieceworkers::workerCount(), std::chrono::milliseconds (20));
    std::atomic<int> ran { 0 };
    pieceworkers::Stop stop;
    auto result = std::async (std::launch::async, [&]
                              { return pieceworkers::runAll (countingTasks (20, ran), stop); });
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    const auto stopped = Clock::now();
    stop.request();
    const auto answered = result.wait_for (std::chrono::seconds (2));
    const auto waited = millisecondsSince (stopped);
    other.letGo(); // the old queue returned only once the other pass had drained
    ASSERT_EQ (answered, std::future_status::ready);
    EXPECT_FALSE (result.get());
    EXPECT_LT (waited, 250.0);
    EXPECT_EQ (ran.load(), 0);
}

// What a stopped pass's tasks refer to (its caller's stack) may be gone when the workers come
// free: none of them may run then.
TEST (PieceWorkers, NoTaskOfAStoppedPassRunsAfterItsCallReturned)
{
    auto callReturned = std::make_shared<std::atomic<bool>> (false);
    auto ranLate = std::make_shared<std::atomic<int>> (0);
    {
        OtherPass other (0, std::chrono::milliseconds (0));
        [&]
        {
            int onTheStack[4] {};
            std::vector<std::function<void()>> tasks;
            for (int i = 0; i < 16; ++i)
                tasks.push_back ([&onTheStack, i, callReturned, ranLate]
                                 {
                    if (callReturned->load())
                        ++*ranLate;
                    onTheStack[i % 4] += 1; });
            // On the heap, so that AddressSanitizer sees any use of it after the call.
            auto stop = std::make_unique<pieceworkers::Stop>();
            auto result = std::async (std::launch::async, [&]
                                      { return pieceworkers::runAll (tasks, *stop); });
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
            stop->request();
            ASSERT_EQ (result.wait_for (std::chrono::seconds (2)), std::future_status::ready);
            EXPECT_FALSE (result.get());
            callReturned->store (true);
        }();
        other.letGo();
    }
    // The workers are free again: whatever they would still take, they take now.
    std::atomic<int> after { 0 };
    pieceworkers::Stop stop;
    EXPECT_TRUE (pieceworkers::runAll (countingTasks (4 * pieceworkers::workerCount(), after), stop));
    EXPECT_EQ (ranLate->load(), 0);
}

// A light render beside another document's long one takes the next worker that comes free.
TEST (PieceWorkers, ALightPassIsNotQueuedBehindAnotherPassesBacklog)
{
    OtherPass other (40 * pieceworkers::workerCount(), std::chrono::milliseconds (20));
    other.letGo(); // every worker now works through the backlog, 20 ms a task

    std::atomic<int> ran { 0 };
    pieceworkers::Stop stop;
    const auto started = Clock::now();
    EXPECT_TRUE (pieceworkers::runAll (countingTasks (3, ran), stop));
    EXPECT_LT (millisecondsSince (started), 300.0) << "the backlog alone takes 800 ms";
    EXPECT_EQ (ran.load(), 3);
}

TEST (PieceWorkers, PiecesInFlightFollowTheMemoryBudgetNotTheCores)
{
    constexpr std::size_t megabyte = 1 << 20;
    struct Case
    {
        std::size_t budget, perPiece;
        int expected;
    };
    const Case cases[] {
        { 1536 * megabyte, 370 * megabyte, 4 },
        { 100 * megabyte, 370 * megabyte, 1 }, // one piece always runs
        { 740 * megabyte, 370 * megabyte, 2 },
    };
    for (const auto& c : cases)
        for (const int cores : { 8, 32, 128 })
            EXPECT_EQ (pieceworkers::piecesInFlight (c.budget, c.perPiece, cores), c.expected) << c.budget << " " << cores;

    // The cores bound what costs nothing, and what fits more times than there are cores.
    EXPECT_EQ (pieceworkers::piecesInFlight (megabyte, 0, 6), 6);
    EXPECT_EQ (pieceworkers::piecesInFlight (64 * 1024 * megabyte, 370 * megabyte, 8), 8);
    EXPECT_EQ (pieceworkers::piecesInFlight (megabyte, 0, 0), 1);
}

// DOREZ_MEMORY_MB stands in for the machine's memory for the audio's budget; the slow effects'
// budget is a share of the same figure, so a smaller machine bounds both.
TEST (PieceWorkers, TheDefaultBudgetFollowsTheMachineMemoryTheAudioBudgetReads)
{
    const char* const before = std::getenv ("DOREZ_MEMORY_MB");
    const std::string kept = before != nullptr ? before : "";
    for (const auto& [megabytes, expected] : { std::pair { "2048", std::size_t (128) << 20 }, std::pair { "1024", std::size_t (64) << 20 } })
    {
        ::setenv ("DOREZ_MEMORY_MB", megabytes, 1);
        EXPECT_EQ (pieceworkers::defaultMemoryBudget(), expected) << megabytes;
    }
    if (before != nullptr)
        ::setenv ("DOREZ_MEMORY_MB", kept.c_str(), 1);
    else
        ::unsetenv ("DOREZ_MEMORY_MB");
}

TEST (PieceWorkers, TheWorkersKeepWithinTheMemoryBudget)
{
    if (pieceworkers::workerCount() < 3)
        GTEST_SKIP() << "needs three cores";
    const auto budget = pieceworkers::memoryBudget();
    constexpr std::size_t perTask = 100 << 20;
    pieceworkers::setMemoryBudget (10 * perTask / 3); // the pieces' share: two tasks and a half

    std::mutex mutex;
    int running = 0, most = 0;
    std::vector<std::function<void()>> tasks (24, [&]
                                              {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            most = std::max (most, ++running);
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
        const std::lock_guard<std::mutex> lock (mutex);
        --running; });
    pieceworkers::Stop stop;
    const auto finished = pieceworkers::runAll (tasks, stop, perTask);
    pieceworkers::setMemoryBudget (budget);
    EXPECT_TRUE (finished);
    EXPECT_EQ (most, 2);
}

// Each worker's heap keeps what its last run freed: pieces that hold memory stay on as many
// workers as the budget has room for, however many take turns, while the others serve pieces
// that hold nothing.
TEST (PieceWorkers, PiecesThatHoldMemoryStayOnAsManyWorkersAsTheBudgetHasRoomFor)
{
    if (pieceworkers::workerCount() < 3)
        GTEST_SKIP() << "needs three cores";
    const auto budget = pieceworkers::memoryBudget();
    constexpr std::size_t perTask = 100 << 20;
    pieceworkers::setMemoryBudget (10 * perTask / 3); // the pieces' share: two tasks and a half

    std::mutex mutex;
    std::set<std::thread::id> holding, light;
    const auto taskNoting = [&mutex] (std::set<std::thread::id>& threads)
    {
        return [&mutex, &threads]
        {
            {
                const std::lock_guard<std::mutex> lock (mutex);
                threads.insert (std::this_thread::get_id());
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (3));
        };
    };
    pieceworkers::Stop stop;
    auto heavy = std::async (std::launch::async, [&]
                             { return pieceworkers::runAll (std::vector<std::function<void()>> (48, taskNoting (holding)), stop, perTask); });
    const auto finished = pieceworkers::runAll (std::vector<std::function<void()>> (48, taskNoting (light)), stop);
    const auto heavyFinished = heavy.get();
    pieceworkers::setMemoryBudget (budget);
    EXPECT_TRUE (finished && heavyFinished);
    EXPECT_LE (holding.size(), 2u);
    EXPECT_GT (light.size(), 2u) << "the pieces that hold nothing use every worker";
}

// A task's exception stops its own pass only, and reaches the caller once the started tasks ended.
TEST (PieceWorkers, ATasksExceptionStopsItsPassAndReachesTheCaller)
{
    std::atomic<int> ran { 0 };
    auto tasks = countingTasks (200, ran);
    tasks.insert (tasks.begin(), []
                  { throw std::runtime_error ("piece failed"); });
    pieceworkers::Stop stop;
    EXPECT_THROW (pieceworkers::runAll (tasks, stop), std::runtime_error);
    EXPECT_TRUE (stop.requested());

    std::atomic<int> next { 0 };
    pieceworkers::Stop other;
    EXPECT_TRUE (pieceworkers::runAll (countingTasks (10, next), other));
    EXPECT_EQ (next.load(), 10);
}
