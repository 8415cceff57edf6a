#pragma once

#include <atomic>
#include <cstddef>
#include <string_view>

#if defined(__SANITIZE_ADDRESS__)
#define DOREZ_HEAP_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DOREZ_HEAP_HOOKS 1
#endif
#endif

#if DOREZ_HEAP_HOOKS
// The sanitizer runtime's allocation interface (GCC installs no header for it).
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*onAllocate) (const volatile void*, size_t),
                                                          void (*onFree) (const volatile void*));
extern "C" size_t __sanitizer_get_allocated_size (const volatile void* pointer);
extern "C" const char* __asan_locate_address (void* address, char* name, size_t nameSize, void** regionAddress,
                                              size_t* regionSize);
#endif

namespace documenttest
{
// The size of the heap allocation that holds address (anywhere inside it), or 0 where that cannot
// be told: it asks the address sanitizer, so it answers only in the check tree.
inline size_t heapBlockHolding (const void* address)
{
#if DOREZ_HEAP_HOOKS
    void* region = nullptr;
    size_t size = 0;
    const char* kind = __asan_locate_address (const_cast<void*> (address), nullptr, 0, &region, &size);
    return kind != nullptr && std::string_view (kind) == "heap" ? size : 0;
#else
    (void) address;
    return 0;
#endif
}

// The most heap in use at once while one lives, beyond what was in use when it began. Counts
// through the address sanitizer's allocation hooks, so it measures only in the check tree
// (available() says whether it does); memory mapped directly is not seen.
class HeapPeak
{
public:
    HeapPeak()
    {
#if DOREZ_HEAP_HOOKS
        static const bool installed = __sanitizer_install_malloc_and_free_hooks (onAllocate, onFree) != 0;
        hooked = installed;
        inUse() = 0;
        peak() = 0;
        counting() = true;
#endif
    }

    ~HeapPeak() { counting() = false; }

    HeapPeak (const HeapPeak&) = delete;
    HeapPeak& operator= (const HeapPeak&) = delete;

    bool available() const noexcept { return hooked; }
    long long bytes() const noexcept { return peak().load(); }
    // Heap in use now beyond what was in use when it began (negative when more was freed).
    long long inUseNow() const noexcept { return inUse().load(); }

private:
    static std::atomic<long long>& inUse()
    {
        static std::atomic<long long> value { 0 };
        return value;
    }
    static std::atomic<long long>& peak()
    {
        static std::atomic<long long> value { 0 };
        return value;
    }
    static std::atomic<bool>& counting()
    {
        static std::atomic<bool> value { false };
        return value;
    }

#if DOREZ_HEAP_HOOKS
    static void onAllocate (const volatile void*, size_t size)
    {
        if (! counting())
            return;
        const auto now = inUse() += (long long) size;
        for (auto high = peak().load(); now > high && ! peak().compare_exchange_weak (high, now);)
        {
        }
    }

    static void onFree (const volatile void* pointer)
    {
        if (counting())
            inUse() -= (long long) __sanitizer_get_allocated_size (pointer);
    }
#endif

    bool hooked = false;
};

// Counts the heap blocks of at least minBytes that the thread which made it frees while it
// lives: the frees that would hold that thread (the window's, in the tests that make one here).
// Counts through the address sanitizer's hooks, so only in the check tree (available()).
class LargeFreesHere
{
public:
    explicit LargeFreesHere (size_t minBytes)
    {
#if DOREZ_HEAP_HOOKS
        static const bool installed = __sanitizer_install_malloc_and_free_hooks (onAllocate, onFree) != 0;
        hooked = installed;
        smallest() = minBytes;
        count() = 0;
        watching() = true;
#else
        (void) minBytes;
#endif
    }

    ~LargeFreesHere() { watching() = false; }

    LargeFreesHere (const LargeFreesHere&) = delete;
    LargeFreesHere& operator= (const LargeFreesHere&) = delete;

    bool available() const noexcept { return hooked; }
    long long frees() const noexcept { return count().load(); }

private:
    static bool& watching()
    {
        static thread_local bool value = false;
        return value;
    }
    static std::atomic<size_t>& smallest()
    {
        static std::atomic<size_t> value { 0 };
        return value;
    }
    static std::atomic<long long>& count()
    {
        static std::atomic<long long> value { 0 };
        return value;
    }

#if DOREZ_HEAP_HOOKS
    static void onAllocate (const volatile void*, size_t)
    {
    }

    static void onFree (const volatile void* pointer)
    {
        if (watching() && __sanitizer_get_allocated_size (pointer) >= smallest().load())
            ++count();
    }
#endif

    bool hooked = false;
};
}
