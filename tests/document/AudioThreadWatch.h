#pragma once

// What a thread does that the audio thread must never do, counted while it is marked: locking a
// mutex (every pthread_mutex_lock of the test program, the standard library's shared-pointer
// locks and JUCE's included), and allocating or freeing heap memory (through the address
// sanitizer's hooks, so only in the check tree).
namespace documenttest
{
class AudioThreadWatch
{
public:
    // Marks the calling thread for its life; counts start from zero.
    AudioThreadWatch();
    ~AudioThreadWatch();

    AudioThreadWatch (const AudioThreadWatch&) = delete;
    AudioThreadWatch& operator= (const AudioThreadWatch&) = delete;

    // Whether locks are counted (not under the thread sanitizer, which keeps the lock to itself).
    static bool countsLocks() noexcept;
    // Whether heap allocations and frees are counted (only under the address sanitizer).
    static bool countsHeap() noexcept;

    static long long locks() noexcept;
    static long long allocations() noexcept;
    static long long frees() noexcept;
};
}
