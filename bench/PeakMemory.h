#pragma once

#include <cstddef>

// Peak bytes held through operator new (std::vector and other C++ containers) since the last
// reset. Memory taken with malloc directly (juce::Image pixels, FFTW plans) is not counted.
namespace peakmemory
{
void reset();
std::size_t peakBytesSinceReset();
}
