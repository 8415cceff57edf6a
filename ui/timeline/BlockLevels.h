#pragma once

#include <juce_core/juce_core.h>

// The waveform cache's pass over one channel: the minimum and maximum of every block and the
// energy of all samples, in one read, eight samples at a time where the processor allows.
namespace blocklevels
{
struct Summary
{
    double sumOfSquares = 0.0; // of the finite samples
    juce::int64 nonFinite = 0; // NaN and infinite samples
};

// Writes the minimum and maximum of each block of blockSize samples of samples[0, length) to
// mins and maxs (one value per block, the last block may be short) and returns the sum of the
// squares of the samples, each squared and added in double precision. For finite samples the
// minima and maxima are those of a plain scan; the sum may differ from a sample-by-sample one in
// its last bits. A block with NaN or infinite samples reaches full scale the way they point
// (Analysis::spanOf); they are counted, and left out of the sum.
Summary summarise (const float* samples, juce::int64 length, juce::int64 blockSize, float* mins, float* maxs) noexcept;

// The largest magnitude among count block minima and maxima, at least 0.
float peakOf (const float* mins, const float* maxs, juce::int64 count) noexcept;
}
