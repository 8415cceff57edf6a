/*
 * Keeps the count of audio bytes held in memory and decides whether more may be added. tryTake
 * checks the machine's available memory, then adds to held under the limit; take adds without
 * asking, and giveBack subtracts. The counters are atomics without a lock, so a caller has to give
 * back exactly the bytes it took or the count drifts.
 */
#include "storage/AudioBudget.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include "storage/MachineMemory.h"

namespace
{
std::atomic<std::int64_t> held { 0 };
std::atomic<std::int64_t> peak { 0 };
std::atomic<std::int64_t> standInMachine { 0 };
std::atomic<std::int64_t> standInAvailable { 0 };

void notePeak (std::int64_t now) noexcept
{
    auto seen = peak.load();
    // A failed exchange reloads seen, so the loop ends once this value is stored or another thread
    // has noted one at least as high.
    while (now > seen && ! peak.compare_exchange_weak (seen, now))
    {
    }
}

// Other programs' use shrinks what may be added; an unreadable figure leaves the limit alone.
bool machineHasRoomFor (std::int64_t wanted)
{
    const auto available = AudioBudget::availableBytes();
    // With 1500 MB available and 512 MB in reserve, 988 MB fits and 989 MB does not.
    return available <= 0 || wanted <= available - AudioBudget::reserveBytes;
}
}

namespace AudioBudget
{
std::int64_t machineBytes()
{
    if (const auto standIn = standInMachine.load(); standIn > 0)
        return standIn;
    return machinememory::totalBytes();
}

std::int64_t limitBytes()
{
    return machineBytes() / machineShareDivisor;
}

std::int64_t availableBytes()
{
    if (const auto standIn = standInAvailable.load(); standIn > 0)
        return standIn;
    return machinememory::meminfoBytes ("MemAvailable");
}

bool tryTake (std::size_t bytes)
{
    const auto wanted = (std::int64_t) bytes;
    const auto limit = limitBytes();
    if (! machineHasRoomFor (wanted))
        return false;
    auto now = held.load();
    do
    {
        // A failed exchange reloads now, so the limit is tested again after another thread's take,
        // and two threads cannot both get the last room.
        if (now + wanted > limit)
            return false;
    } while (! held.compare_exchange_weak (now, now + wanted));
    notePeak (now + wanted);
    return true;
}

bool fits (std::size_t bytes)
{
    const auto wanted = (std::int64_t) bytes;
    return machineHasRoomFor (wanted) && held.load() + wanted <= limitBytes();
}

std::int64_t roomBytes (std::int64_t comingBack)
{
    auto room = limitBytes() - held.load();
    if (const auto available = availableBytes(); available > 0)
        room = std::min (room, available - reserveBytes);
    // Added before the clamp to zero: with a limit of 1000, 1200 held and 300 coming back, the
    // room is 100, not 300.
    return std::max<std::int64_t> (0, room + comingBack);
}

void take (std::size_t bytes) noexcept
{
    // fetch_add returns the count from before the addition, hence the second bytes.
    notePeak (held.fetch_add ((std::int64_t) bytes) + (std::int64_t) bytes);
}

void giveBack (std::size_t bytes) noexcept
{
    held.fetch_sub ((std::int64_t) bytes);
}

std::int64_t heldBytes() noexcept
{
    return held.load();
}

std::int64_t peakHeldBytes() noexcept
{
    return peak.load();
}

void resetPeak() noexcept
{
    // Audio still held counts towards the new peak, so it does not restart from zero.
    peak = held.load();
}

ScopedMachine::ScopedMachine (std::int64_t machine, std::int64_t available)
{
    standInMachine = machine;
    standInAvailable = available;
}

ScopedMachine::~ScopedMachine()
{
    standInMachine = 0;
    standInAvailable = 0;
}
}
