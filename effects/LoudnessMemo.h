#pragma once

#include "analysis/LevelAnalysis.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

// Remembers the last few loudness measurements by the content they measured. A loudness
// Normalize measures its whole input on every render, which costs seconds on a long file,
// while the input is usually what it was last time (a knob moved on a later effect). Effects
// keep no state and run as clones on other threads, so the memory lives here, shared and
// locked, and is keyed by a hash of the samples themselves plus the rate: a changed input
// measures afresh, an unchanged one from anywhere gives the remembered result.
class LoudnessMemo
{
public:
    using Measure = std::function<Analysis::LoudnessStats (const juce::AudioBuffer<float>&, juce::Range<juce::int64>, double)>;

    explicit LoudnessMemo (size_t capacity, Measure measure = measureUnlessStopped);

    // Analysis::loudness, which a render asked to stop ends early (renderguards::stopRequested()).
    static Analysis::LoudnessStats measureUnlessStopped (const juce::AudioBuffer<float>& buffer,
                                                         juce::Range<juce::int64> range, double sampleRate);

    // Analysis::loudness of the range, measured or remembered. A render asked to stop gets
    // stats that mean nothing, and they are not remembered.
    Analysis::LoudnessStats loudness (const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate);

    // The one every Normalize shares.
    static LoudnessMemo& shared();

    // A 64-bit digest of the range's samples (bit patterns), its channel count and length.
    static std::uint64_t contentHash (const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range) noexcept;

private:
    struct Entry
    {
        std::uint64_t hash = 0;
        juce::int64 length = 0;
        int numChannels = 0;
        double sampleRate = 0.0;
        Analysis::LoudnessStats stats;
    };

    const size_t capacity;
    const Measure measure;
    std::mutex lock;
    std::vector<Entry> entries; // most recently used last
};
