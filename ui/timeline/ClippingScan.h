#pragma once

#include "analysis/RepairAnalysis.h"
#include "storage/SourceAudio.h"

#include <functional>
#include <optional>
#include <vector>

namespace ClippingScan
{
// Level at which the time line marks a sample as clipped.
inline constexpr float threshold = 0.9999f;

// Samples scanned between two checks for a request to stop.
inline constexpr int blockSamples = 1 << 16;

// Per-channel clipping of the first `length` samples (clamped to the buffer), scanned block by
// block so that a worker can stop between blocks. Runs that cross a block boundary come out
// whole. Nothing when shouldStop answered true. The rendered audio is read a block at a time.
std::optional<std::vector<Analysis::ClippingAnalysis>> scan (const SourceAudio::Version& audio, juce::int64 length,
                                                             const std::function<bool()>& shouldStop,
                                                             int samplesPerBlock = blockSamples);
std::optional<std::vector<Analysis::ClippingAnalysis>> scan (const juce::AudioBuffer<float>& audio, juce::int64 length,
                                                             const std::function<bool()>& shouldStop,
                                                             int samplesPerBlock = blockSamples);
} // namespace ClippingScan
