#include "storage/AudioBudget.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

namespace
{
std::atomic<std::int64_t> held { 0 };
std::atomic<std::int64_t> peak { 0 };
std::atomic<std::int64_t> standInMachine { 0 };
std::atomic<std::int64_t> standInAvailable { 0 };

// A field of /proc/meminfo in bytes, or 0 when it cannot be read.
std::int64_t meminfoBytes (const std::string& field)
{
    std::ifstream meminfo ("/proc/meminfo");
    const auto prefix = field + ":";
    for (std::string line; std::getline (meminfo, line);)
        if (line.compare (0, prefix.size(), prefix) == 0)
            return (std::int64_t) std::atoll (line.c_str() + prefix.size()) * 1024; // in kB
    return 0;
}

std::int64_t configuredMachineBytes()
{
    // Read once: the environment does not change under a running program.
    static const std::int64_t configured = []
    {
        if (const char* text = std::getenv ("DOREZ_MEMORY_MB"))
        {
            const auto megabytes = std::atoll (text);
            if (megabytes > 0)
                return (std::int64_t) megabytes << 20;
        }
        return meminfoBytes ("MemTotal");
    }();
    return configured;
}

void notePeak (std::int64_t now) noexcept
{
    auto seen = peak.load();
    while (now > seen && ! peak.compare_exchange_weak (seen, now))
    {
    }
}

// Other programs' use shrinks what may be added; an unreadable figure leaves the limit alone.
bool machineHasRoomFor (std::int64_t wanted)
{
    const auto available = AudioBudget::availableBytes();
    return available <= 0 || wanted <= available - AudioBudget::reserveBytes;
}
}

namespace AudioBudget
{
std::int64_t machineBytes()
{
    if (const auto standIn = standInMachine.load(); standIn > 0)
        return standIn;
    return configuredMachineBytes();
}

std::int64_t limitBytes()
{
    return machineBytes() / machineShareDivisor;
}

std::int64_t availableBytes()
{
    if (const auto standIn = standInAvailable.load(); standIn > 0)
        return standIn;
    return meminfoBytes ("MemAvailable");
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

std::int64_t roomBytes()
{
    auto room = limitBytes() - held.load();
    if (const auto available = availableBytes(); available > 0)
        room = std::min (room, available - reserveBytes);
    return std::max<std::int64_t> (0, room);
}

void take (std::size_t bytes) noexcept
{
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
