/*
 * Replaces the global operator new and delete so that a running total follows the usable size of
 * the blocks held, and a peak follows that total upwards. A reset makes the present total the
 * baseline for later peaks. Resident figures come from the kernel through /proc/self instead.
 */
#include "PeakMemory.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>

namespace
{
std::atomic<std::size_t> currentBytes { 0 };
std::atomic<std::size_t> peakBytes { 0 };
std::atomic<std::size_t> baselineBytes { 0 };

void* track (void* pointer)
{
    if (pointer == nullptr)
        throw std::bad_alloc();
    // Counts the usable size, not the requested one, since release can get it again from the
    // pointer alone.
    const auto now = currentBytes += malloc_usable_size (pointer);
    auto peak = peakBytes.load();
    // A failed exchange reloads peak, so the loop also ends when another thread has stored a
    // higher one.
    while (now > peak && ! peakBytes.compare_exchange_weak (peak, now))
    {
    }
    return pointer;
}

void release (void* pointer) noexcept
{
    if (pointer != nullptr)
    {
        // The size must be read before free ends the block's life.
        currentBytes -= malloc_usable_size (pointer);
        std::free (pointer);
    }
}
}

// malloc (0) may return null, which track would report as bad_alloc.
void* operator new (std::size_t size) { return track (std::malloc (size == 0 ? 1 : size)); }
void* operator new[] (std::size_t size) { return track (std::malloc (size == 0 ? 1 : size)); }
void operator delete (void* pointer) noexcept { release (pointer); }
void operator delete[] (void* pointer) noexcept { release (pointer); }
void operator delete (void* pointer, std::size_t) noexcept { release (pointer); }
void operator delete[] (void* pointer, std::size_t) noexcept { release (pointer); }

namespace peakmemory
{
void reset()
{
    baselineBytes = currentBytes.load();
    // With 100 bytes held here, a later peak of 250 reports 150.
    peakBytes = baselineBytes.load();
}

std::size_t peakBytesSinceReset() { return peakBytes.load() - baselineBytes.load(); }
}

namespace
{
// A "Vm…:" line of /proc/self/status, in bytes.
std::size_t statusBytes (const std::string& key)
{
    std::ifstream status ("/proc/self/status");
    std::string line;
    // stoull skips the padding and stops at the unit: "VmRSS:  2048 kB" gives 2097152.
    while (std::getline (status, line))
        if (line.rfind (key + ":", 0) == 0)
            return (std::size_t) std::stoull (line.substr (key.size() + 1)) * 1024;
    return 0;
}
}

namespace peakmemory
{
void resetResident()
{
    std::ofstream ("/proc/self/clear_refs") << "5";
}

std::size_t residentBytes() { return statusBytes ("VmRSS"); }
std::size_t peakResidentBytes() { return statusBytes ("VmHWM"); }
}
