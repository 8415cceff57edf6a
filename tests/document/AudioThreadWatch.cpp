/*
 * Counts the mutex locks, heap allocations and frees of a thread while a watch marks it. The
 * constructor zeroes the counters and sets a thread-local mark; the replaced pthread_mutex_lock
 * and the sanitizer hooks add to the counters only where that mark is set. The destructor clears
 * the mark but leaves the counts, so they can still be read until the next watch starts. The mark
 * belongs to one thread but the counters to the whole program, so watches that overlap share one
 * set of totals.
 */
#include "tests/document/AudioThreadWatch.h"

#include <atomic>
#include <cstddef>
#include <dlfcn.h>
#include <pthread.h>

#if defined(__SANITIZE_THREAD__)
#define DOREZ_WATCH_LOCKS 0
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
// Nested rather than joined to the #elif, because a compiler without __has_feature could not parse
// the call in one condition.
#define DOREZ_WATCH_LOCKS 0
#endif
#endif
#ifndef DOREZ_WATCH_LOCKS
#define DOREZ_WATCH_LOCKS 1
#endif

#if defined(__SANITIZE_ADDRESS__)
#define DOREZ_WATCH_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DOREZ_WATCH_HEAP 1
#endif
#endif
#ifndef DOREZ_WATCH_HEAP
#define DOREZ_WATCH_HEAP 0
#endif

namespace
{
// Constant-initialised, so reading it needs no call (the hooks run inside the allocator).
thread_local bool marked = false;
std::atomic<long long> lockCount { 0 };
std::atomic<long long> allocationCount { 0 };
std::atomic<long long> freeCount { 0 };

#if DOREZ_WATCH_HEAP
void onAllocate (const volatile void*, size_t)
{
    if (marked)
        allocationCount.fetch_add (1, std::memory_order_relaxed);
}

void onFree (const volatile void*)
{
    if (marked)
        freeCount.fetch_add (1, std::memory_order_relaxed);
}
#endif
}

#if DOREZ_WATCH_HEAP
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*onAllocate) (const volatile void*, size_t),
                                                          void (*onFree) (const volatile void*));
#endif

#if DOREZ_WATCH_LOCKS
namespace
{
using LockFunction = int (*) (pthread_mutex_t*);

// The C library's pthread_mutex_lock, found on first use (the dynamic linker's own lock does
// not come through here).
LockFunction libraryLock()
{
    // Constant-initialised, so no guard is taken on first use. Threads arriving together may each
    // look the function up, and they store the same address.
    static std::atomic<LockFunction> function { nullptr };
    auto found = function.load (std::memory_order_acquire);
    if (found == nullptr)
    {
        // RTLD_NEXT skips the definition below; a plain lookup could find that one again and
        // recurse without end.
        found = reinterpret_cast<LockFunction> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
        function.store (found, std::memory_order_release);
    }
    return found;
}
}

// Every lock of the program, the shared libraries' included, comes here first.
extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex) noexcept
{
    if (marked)
        lockCount.fetch_add (1, std::memory_order_relaxed);
    return libraryLock() (mutex);
}
#endif

namespace documenttest
{
AudioThreadWatch::AudioThreadWatch()
{
#if DOREZ_WATCH_HEAP
    // Static, so later watches do not install the hooks again.
    static const bool installed = __sanitizer_install_malloc_and_free_hooks (onAllocate, onFree) != 0;
    (void) installed;
#endif
    lockCount = 0;
    allocationCount = 0;
    freeCount = 0;
    // Set last, so nothing the set-up itself does is counted.
    marked = true;
}

AudioThreadWatch::~AudioThreadWatch()
{
    marked = false;
}

bool AudioThreadWatch::countsLocks() noexcept
{
    return DOREZ_WATCH_LOCKS != 0;
}

bool AudioThreadWatch::countsHeap() noexcept
{
    return DOREZ_WATCH_HEAP != 0;
}

long long AudioThreadWatch::locks() noexcept
{
    return lockCount.load();
}

long long AudioThreadWatch::allocations() noexcept
{
    return allocationCount.load();
}

long long AudioThreadWatch::frees() noexcept
{
    return freeCount.load();
}
}
