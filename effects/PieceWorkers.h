#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

/** Runs the independent pieces of a slow effect's pass side by side on the process's own
    workers, at most one per core, while the render thread that asked waits and watches for its
    stop. The passes of every document share the workers fairly: each worker that comes free
    takes its next piece from the pass after the one it served last, so a short pass never waits
    behind another's long backlog. What the pieces in flight hold together stays within a memory
    budget, whatever the number of cores, and pieces that hold memory run on only as many workers
    as the budget has room for, since each worker's heap keeps what its last run freed.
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

/** How many pieces run at once at most: the machine's cores. */
int workerCount();

/** What the slow effects may hold beside the document on a machine with machineBytes of memory
    (0: unknown), the pieces in flight of every pass and the outputs PieceStore::shared()
    remembers together: 896 MiB, or a sixteenth of the memory where that is less. Beside a
    ten-minute stereo document (its source and render) and the runtime's own, the program then
    stays within 1.5 GB; the models' shared pool of threads keeps the cores busy with the few runs
    that fit.
*/
std::size_t memoryBudgetFor (std::size_t machineBytes) noexcept;

/** memoryBudgetFor the machine's memory as the audio's budget reads it (machinememory). */
std::size_t defaultMemoryBudget();

/** The share of budgetBytes the remembered outputs may hold: a third (298 MiB of the full
    budget, thirteen minutes of 48 kHz stereo). The pieces in flight have the rest.
*/
std::size_t rememberedShare (std::size_t budgetBytes) noexcept;

/** The most the slow effects hold within budgetBytes when each piece in flight holds
    bytesPerPiece: the budget, or, where one piece is larger than the pieces' share, the
    remembered share and that one piece, since a piece always runs, alone when it must.
*/
std::size_t boundFor (std::size_t budgetBytes, std::size_t bytesPerPiece) noexcept;

/** The memory budget of the slow effects, in bytes: the pieces in flight get
    bytes - rememberedShare (bytes) for pieces not yet started, and PieceStore::shared()
    rememberedShare (bytes) at once.
*/
void setMemoryBudget (std::size_t bytes);
std::size_t memoryBudget();

/** How many pieces that each hold bytesPerPiece run at once within budgetBytes: as many as fit,
    never fewer than one, never more than cores. Pieces that hold nothing worth counting (0) are
    bounded by the cores alone.
*/
int piecesInFlight (std::size_t budgetBytes, std::size_t bytesPerPiece, int cores) noexcept;

/** Runs every task on the workers; each may hold up to bytesPerTask while it runs, which the
    pieces' share of memoryBudget() bounds (piecesInFlight). The calling thread waits, asking
    renderguards::stopRequested() every few milliseconds; when it answers true, stop is
    requested. Once stop is requested, the tasks not yet started leave the queue at once and
    the call returns as soon as every started task has returned: no task runs after the call,
    so tasks may refer to the caller's stack. The first exception a task throws requests stop
    too and is thrown here once the started tasks have ended. True when every task ran and no
    stop was requested.
*/
bool runAll (const std::vector<std::function<void()>>& tasks, Stop& stop, std::size_t bytesPerTask = 0);
}
