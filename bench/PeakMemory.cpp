#include "PeakMemory.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
std::atomic<std::size_t> currentBytes { 0 };
std::atomic<std::size_t> peakBytes { 0 };
std::atomic<std::size_t> baselineBytes { 0 };

void* track (void* pointer)
{
    if (pointer == nullptr)
        throw std::bad_alloc();
    const auto now = currentBytes += malloc_usable_size (pointer);
    auto peak = peakBytes.load();
    while (now > peak && ! peakBytes.compare_exchange_weak (peak, now))
    {
    }
    return pointer;
}

void release (void* pointer) noexcept
{
    if (pointer != nullptr)
    {
        currentBytes -= malloc_usable_size (pointer);
        std::free (pointer);
    }
}
}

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
    peakBytes = baselineBytes.load();
}

std::size_t peakBytesSinceReset() { return peakBytes.load() - baselineBytes.load(); }
}
