#include "effects/ContentCuts.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace contentcuts
{
namespace
{
    constexpr juce::uint64 prime1 = 0x9E3779B185EBCA87ull;
    constexpr juce::uint64 prime2 = 0xC2B2AE3D27D4EB4Full;

    // A sample's bits spread over 64 bits, so that the top bits of the rolling hash vary.
    juce::uint64 gear (juce::uint32 bits) noexcept
    {
        juce::uint64 z = (juce::uint64) bits * prime1 + prime2;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // How many top bits of the hash must be zero for a cut: on average one cut every
    // typical - shortest samples past the shortest.
    int cutBitsFor (Lengths lengths) noexcept
    {
        const auto spread = std::max<juce::int64> (2, lengths.typical - lengths.shortest);
        return juce::jlimit (1, 63, (int) std::lround (std::log2 ((double) spread)));
    }
}

Lengths lengthsFor (double shortestSeconds, double typicalSeconds, double longestSeconds, double sampleRate)
{
    const auto samples = [sampleRate] (double seconds)
    {
        return std::max<juce::int64> (1, (juce::int64) std::llround (seconds * sampleRate));
    };
    const auto shortest = samples (shortestSeconds);
    return { shortest, std::max (shortest + 1, samples (typicalSeconds)), std::max (shortest, samples (longestSeconds)) };
}

std::vector<juce::int64> find (const float* samples, juce::int64 n, Lengths lengths,
                               const std::vector<juce::Range<juce::int64>>& avoid, const std::function<bool()>& shouldStop)
{
    std::vector<juce::int64> cuts;
    const int shift = 64 - cutBitsFor (lengths);
    juce::uint64 hash = 0;
    juce::int64 previous = 0;
    size_t nextAvoided = 0;
    for (juce::int64 i = 0; i < n; ++i)
    {
        if ((i & 0xFFFFF) == 0 && shouldStop != nullptr && shouldStop())
            break;
        // hash covers samples [i - 64, i): a cut at i depends on them only.
        const auto sinceCut = i - previous;
        if (sinceCut >= lengths.shortest && n - i >= lengths.shortest)
        {
            while (nextAvoided < avoid.size() && avoid[nextAvoided].getEnd() <= i)
                ++nextAvoided;
            const bool avoided = nextAvoided < avoid.size() && avoid[nextAvoided].contains (i);
            if (sinceCut >= lengths.longest || ((hash >> shift) == 0 && ! avoided))
            {
                cuts.push_back (i);
                previous = i;
            }
        }
        juce::uint32 bits = 0;
        std::memcpy (&bits, samples + i, sizeof (bits));
        hash = (hash << 1) + gear (bits);
    }
    return cuts;
}

juce::uint64 mix (juce::uint64 state, juce::uint64 value) noexcept
{
    state += value * prime2;
    state = (state << 31) | (state >> 33);
    return state * prime1;
}

juce::uint64 mixSamples (juce::uint64 state, const float* samples, juce::int64 n) noexcept
{
    // Four lanes of pairs side by side: the multiply chains overlap, and long pieces hash at
    // memory speed.
    juce::uint64 lanes[4] = { state, state ^ prime1, state ^ prime2, state + prime1 };
    juce::int64 i = 0;
    for (; i + 8 <= n; i += 8)
        for (int lane = 0; lane < 4; ++lane)
        {
            juce::uint64 pair = 0;
            std::memcpy (&pair, samples + i + 2 * lane, sizeof (pair));
            lanes[lane] = mix (lanes[lane], pair);
        }
    for (; i < n; ++i)
        lanes[0] = mix (lanes[0], bitsOf (samples[i]));
    for (int lane = 1; lane < 4; ++lane)
        lanes[0] = mix (lanes[0], lanes[lane]);
    return mix (lanes[0], (juce::uint64) n);
}

juce::uint64 bitsOf (float value) noexcept
{
    juce::uint32 bits = 0;
    std::memcpy (&bits, &value, sizeof (bits));
    return bits;
}

juce::uint64 bitsOf (double value) noexcept
{
    juce::uint64 bits = 0;
    std::memcpy (&bits, &value, sizeof (bits));
    return bits;
}
}
