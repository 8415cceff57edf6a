#include "storage/HugePages.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>

#if defined(__linux__) && ! defined(MADV_POPULATE_WRITE)
#define MADV_POPULATE_WRITE 23 // Linux 5.14; older kernels refuse it and nothing changes
#endif

namespace hugepages
{
void adviseFor (juce::AudioBuffer<float>& buffer) noexcept
{
#if defined(MADV_HUGEPAGE)
    if (buffer.getNumChannels() == 0)
        return;
    // An AudioBuffer keeps its channels one after another in one block.
    const auto first = reinterpret_cast<std::uintptr_t> (buffer.getReadPointer (0));
    const auto last = reinterpret_cast<std::uintptr_t> (buffer.getReadPointer (buffer.getNumChannels() - 1) + buffer.getNumSamples());
    constexpr std::uintptr_t hugePage = 2u << 20;
    const auto start = (first + hugePage - 1) & ~(hugePage - 1);
    const auto end = last & ~(hugePage - 1);
    if (last - first < smallestAdvisedBytes || end <= start)
        return;
    madvise (reinterpret_cast<void*> (start), end - start, MADV_HUGEPAGE);
#else
    juce::ignoreUnused (buffer);
#endif
}

void populate (float* first, size_t numSamples) noexcept
{
#if defined(MADV_POPULATE_WRITE)
    if (first == nullptr || numSamples * sizeof (float) < smallestAdvisedBytes)
        return;
    constexpr std::uintptr_t page = 4096;
    const auto start = reinterpret_cast<std::uintptr_t> (first) & ~(page - 1);
    const auto end = reinterpret_cast<std::uintptr_t> (first + numSamples) & ~(page - 1);
    // In steps: the kernel holds the process's memory map for the whole of one call, and any
    // other thread that maps or unmaps memory meanwhile (the message thread painting, say)
    // waits for it; an hour of audio takes seconds to populate.
    for (auto from = start; from < end; from += populateStepBytes)
        madvise (reinterpret_cast<void*> (from), std::min<std::uintptr_t> (populateStepBytes, end - from), MADV_POPULATE_WRITE);
#else
    juce::ignoreUnused (first, numSamples);
#endif
}

void release (float* first, size_t numSamples) noexcept
{
    if (first == nullptr)
        return;
    // Only pages the samples cover whole: the allocator's own bytes around them stay.
    constexpr std::uintptr_t page = 4096;
    const auto start = (reinterpret_cast<std::uintptr_t> (first) + page - 1) & ~(page - 1);
    const auto end = reinterpret_cast<std::uintptr_t> (first + numSamples) & ~(page - 1);
    if (end > start)
        madvise (reinterpret_cast<void*> (start), end - start, MADV_DONTNEED);
}
}
