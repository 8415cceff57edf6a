#pragma once

#include <cstddef>

// Peak bytes held through operator new (std::vector and other C++ containers) since the last
// reset. Memory taken with malloc directly (juce::Image pixels, FFTW plans) is not counted.
namespace peakmemory
{
void reset();
std::size_t peakBytesSinceReset();

// The process's resident memory as the kernel counts it (every allocator, shared libraries'
// included): restarts the high-water mark at the present resident size (Linux clear_refs).
void resetResident();
// Resident bytes now, and the most held since resetResident.
std::size_t residentBytes();
std::size_t peakResidentBytes();
}
