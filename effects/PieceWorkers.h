#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

/** Runs the independent pieces of a slow effect's pass side by side on the process's own
    workers, one per core, while the render thread that asked waits and watches for its stop.
*/
namespace pieceworkers
{
/** Tells the pieces of one pass to give up. Pieces poll requested(); work that cannot poll
    (a model run in flight) is ended by a hook.
*/
class Stop
{
public:
    bool requested() const noexcept { return flag.load(); }

    /** Sets the flag and calls every hook once, on the calling thread. */
    void request();

    /** hook runs when a stop is requested (at once when it already was). */
    void whenRequested (std::function<void()> hook);

private:
    std::atomic<bool> flag { false };
    std::mutex mutex;
    std::vector<std::function<void()>> hooks;
};

/** How many pieces run at once: the machine's cores. */
int workerCount();

/** Runs every task on the workers. The calling thread waits, asking renderguards::stopRequested()
    every few milliseconds; when it answers true, stop is requested, tasks not yet started are
    skipped, and the call returns once every started task has returned. The first exception a
    task throws requests stop too and is thrown here once all have ended. True when every task
    ran and no stop was requested.
*/
bool runAll (const std::vector<std::function<void()>>& tasks, Stop& stop);
}
