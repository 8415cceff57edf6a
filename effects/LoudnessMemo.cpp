/*
 * Remembers loudness measurements by content, so that a range already measured at the same rate
 * can be looked up. A lookup hashes the range, searches the entries under the lock, and on a miss
 * measures unlocked and then stores the result. A stop request is checked after the hash and again
 * after the measurement, because either may have ended early, and a result seen to be cut short is
 * not stored. Entries run from least to most recently used.
 */
#include "effects/LoudnessMemo.h"

#include "effects/RenderGuards.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr std::uint64_t prime1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t prime2 = 0xC2B2AE3D27D4EB4FULL;

std::uint64_t rotate (std::uint64_t value, int bits) noexcept
{
    // bits must be 1 to 63: at 0 the right shift would be by 64, which is undefined.
    return (value << bits) | (value >> (64 - bits));
}

std::uint64_t mixIn (std::uint64_t lane, std::uint64_t word) noexcept
{
    return rotate (lane + word * prime2, 31) * prime1;
}

// Four independent lanes over the channel's bit patterns, two samples to a word, so the
// digest runs at memory speed.
std::uint64_t hashSamples (const float* samples, int count, std::uint64_t seed) noexcept
{
    std::uint64_t lanes[4] = { seed + prime1 + prime2, seed + prime2, seed, seed - prime1 };
    int i = 0;
    // With count 19, two rounds take 16 samples, 2 per lane each time, and the last 3 go in singly
    // below.
    for (; i + 8 <= count; i += 8)
    {
        std::uint64_t words[4];
        std::memcpy (words, samples + i, sizeof (words));
        for (int lane = 0; lane < 4; ++lane)
            lanes[lane] = mixIn (lanes[lane], words[lane]);
    }
    // The differing rotations make the result depend on which lane held which value.
    std::uint64_t hash = rotate (lanes[0], 1) + rotate (lanes[1], 7) + rotate (lanes[2], 12) + rotate (lanes[3], 18);
    for (; i < count; ++i)
    {
        std::uint32_t bits = 0;
        std::memcpy (&bits, samples + i, sizeof (bits));
        hash = mixIn (hash, bits);
    }
    hash ^= hash >> 33;
    hash *= prime2;
    return hash ^ (hash >> 29);
}
}

Analysis::LoudnessStats LoudnessMemo::measureUnlessStopped (const juce::AudioBuffer<float>& buffer,
                                                            juce::Range<juce::int64> range, double sampleRate)
{
    return Analysis::loudness (buffer, range, sampleRate, []
                               { return renderguards::stopRequested(); });
}

// A capacity of at least one keeps the eviction in loudness from erasing out of an empty list.
LoudnessMemo::LoudnessMemo (size_t capacityToUse, Measure measureToUse)
    : capacity (std::max<size_t> (capacityToUse, 1)), measure (std::move (measureToUse))
{
}

LoudnessMemo& LoudnessMemo::shared()
{
    static LoudnessMemo memo (8);
    return memo;
}

std::uint64_t LoudnessMemo::contentHash (const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range) noexcept
{
    const auto start = (int) range.getStart();
    const auto length = (int) range.getLength();
    std::uint64_t hash = mixIn ((std::uint64_t) length, (std::uint64_t) buffer.getNumChannels());
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        // Block by block, so that a render asked to stop is not held here.
        const auto* samples = buffer.getReadPointer (c, start);
        // Seeded with the running hash, so the order of the channels counts as well as their
        // samples.
        auto channelHash = hash;
        const auto finished = renderguards::forEachBlock ({ 0, length }, [&] (int first, int count)
                                                          { channelHash = mixIn (channelHash, hashSamples (samples + first, count, channelHash)); });
        if (! finished)
            break;
        hash = mixIn (hash, channelHash);
    }
    return hash;
}

Analysis::LoudnessStats LoudnessMemo::loudness (const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range,
                                                double sampleRate)
{
    Entry key;
    key.hash = contentHash (buffer, range);
    if (renderguards::stopRequested())
        return {}; // the hash may be unfinished
    key.length = range.getLength();
    key.numChannels = buffer.getNumChannels();
    key.sampleRate = sampleRate;
    const auto matches = [&key] (const Entry& entry)
    {
        return entry.hash == key.hash && entry.length == key.length && entry.numChannels == key.numChannels && entry.sampleRate == key.sampleRate;
    };

    {
        const std::lock_guard<std::mutex> guard (lock);
        const auto found = std::find_if (entries.begin(), entries.end(), matches);
        if (found != entries.end())
        {
            // A hit moves to the back: {A, B, C} with B found becomes {A, C, B}, which keeps the
            // front as the one to evict.
            std::rotate (found, found + 1, entries.end());
            return entries.back().stats;
        }
    }

    // Measured outside the lock: another thread's render never waits for this one's.
    key.stats = measure (buffer, range, sampleRate);
    if (renderguards::stopRequested())
        return key.stats; // cut short: not worth remembering

    const std::lock_guard<std::mutex> guard (lock);
    // Another thread may have measured and stored the same content while the lock was released.
    if (std::none_of (entries.begin(), entries.end(), matches))
    {
        if (entries.size() >= capacity)
            entries.erase (entries.begin());
        entries.push_back (key);
    }
    return key.stats;
}
