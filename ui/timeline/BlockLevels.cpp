#include "ui/timeline/BlockLevels.h"
#include "analysis/NonFiniteSamples.h"

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define BLOCK_LEVELS_HAS_AVX2 1
#endif

#include <algorithm>
#include <cmath>

namespace
{
double scalarSummarise (const float* samples, juce::int64 length, juce::int64 blockSize, float* mins, float* maxs) noexcept
{
    double sumOfSquares = 0.0;
    for (juce::int64 start = 0, b = 0; start < length; start += blockSize, ++b)
    {
        const auto end = juce::jmin (start + blockSize, length);
        float lo = samples[start], hi = lo;
        for (auto i = start; i < end; ++i)
        {
            const float v = samples[i];
            lo = juce::jmin (lo, v);
            hi = juce::jmax (hi, v);
            sumOfSquares += (double) v * (double) v;
        }
        mins[b] = lo;
        maxs[b] = hi;
    }
    return sumOfSquares;
}

#if defined(BLOCK_LEVELS_HAS_AVX2)
// The minimum and maximum of each of eight vectors, in one vector, lane k from vector k: a
// reduction tree across the eight, so no vector pays for a reduction of its own.
template <bool minimum>
__attribute__ ((target ("avx2"))) inline __m256 op (__m256 a, __m256 b) noexcept
{
    if constexpr (minimum)
        return _mm256_min_ps (a, b);
    else
        return _mm256_max_ps (a, b);
}

template <bool minimum>
__attribute__ ((target ("avx2"))) inline __m256 reduceEight (const __m256 (&v)[8]) noexcept
{
    constexpr auto op = ::op<minimum>;
    // Pairs of neighbouring lanes, then pairs of pairs, then the two halves.
    __m256 pairs[4];
    for (int k = 0; k < 4; ++k)
        pairs[k] = op (_mm256_shuffle_ps (v[2 * k], v[2 * k + 1], 0x88), _mm256_shuffle_ps (v[2 * k], v[2 * k + 1], 0xdd));
    const auto quads0 = op (_mm256_shuffle_ps (pairs[0], pairs[1], 0x88), _mm256_shuffle_ps (pairs[0], pairs[1], 0xdd));
    const auto quads1 = op (_mm256_shuffle_ps (pairs[2], pairs[3], 0x88), _mm256_shuffle_ps (pairs[2], pairs[3], 0xdd));
    // quads0 holds vectors 0-3 reduced over their lower halves, then over their upper ones; quads1 the same of 4-7.
    return op (_mm256_permute2f128_ps (quads0, quads1, 0x20), _mm256_permute2f128_ps (quads0, quads1, 0x31));
}

// Eight whole blocks of eight to sixteen samples (ten minutes of audio and less): each block
// is two loads of eight, the second ending at the block's end. Lanes read twice change neither
// minimum nor maximum, and the energy counts each sample once by masking them in the second.
__attribute__ ((target ("avx2,fma"))) void shortBlocksOfEight (const float* samples, juce::int64 blockSize, float* mins, float* maxs, __m256d& total) noexcept
{
    // Lane j of the second load holds sample blockSize - 8 + j, new when that is 8 or more.
    const auto isNew = _mm256_castsi256_ps (_mm256_cmpgt_epi32 (_mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32 ((int) (15 - blockSize))));
    __m256 lows[8], highs[8];
    auto squares = _mm256_setzero_ps();
    // The samples eight groups on, ahead of the hardware's own prefetching.
    for (juce::int64 line = 0; line < 8 * blockSize; line += 16)
        _mm_prefetch (reinterpret_cast<const char*> (samples + 64 * blockSize + line), _MM_HINT_T0);
    for (int k = 0; k < 8; ++k)
    {
        const float* block = samples + k * blockSize;
        const auto first = _mm256_loadu_ps (block);
        const auto last = _mm256_loadu_ps (block + blockSize - 8);
        lows[k] = _mm256_min_ps (first, last);
        highs[k] = _mm256_max_ps (first, last);
        const auto lastNew = _mm256_and_ps (last, isNew);
        squares = _mm256_fmadd_ps (lastNew, lastNew, _mm256_fmadd_ps (first, first, squares));
    }
    _mm256_storeu_ps (mins, reduceEight<true> (lows));
    _mm256_storeu_ps (maxs, reduceEight<false> (highs));
    total = _mm256_add_pd (total, _mm256_add_pd (_mm256_cvtps_pd (_mm256_castps256_ps128 (squares)), _mm256_cvtps_pd (_mm256_extractf128_ps (squares, 1))));
}

// Eight whole blocks of more than sixteen samples: loads of eight, the last one ending at the
// block's end and, for the energy (up to longestBlockWithEnergy samples), masked to the samples
// the others did not cover. Even and odd blocks add their squares apart, so no float lane sums
// more than 64 squares; longer blocks leave the energy to addSquares.
constexpr juce::int64 longestBlockWithEnergy = 128;

template <bool withEnergy>
__attribute__ ((target ("avx2,fma"))) void longBlocksOfEight (const float* samples, juce::int64 blockSize, float* mins, float* maxs, __m256d& total) noexcept
{
    const auto covered = (blockSize - 8 + 7) / 8 * 8; // by the loads before the last
    const auto isNew = _mm256_castsi256_ps (_mm256_cmpgt_epi32 (_mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32 ((int) (covered + 7 - blockSize))));
    __m256 lows[8], highs[8];
    __m256 squares[2] = { _mm256_setzero_ps(), _mm256_setzero_ps() };
    for (juce::int64 line = 0; line < 8 * blockSize; line += 16)
        _mm_prefetch (reinterpret_cast<const char*> (samples + 16 * blockSize + line), _MM_HINT_T0);
    for (int k = 0; k < 8; ++k)
    {
        const float* block = samples + k * blockSize;
        const auto last = _mm256_loadu_ps (block + blockSize - 8);
        auto low = last, high = last;
        const auto lastNew = _mm256_and_ps (last, isNew);
        auto sum = withEnergy ? _mm256_fmadd_ps (lastNew, lastNew, squares[k & 1]) : squares[k & 1];
        for (juce::int64 i = 0; i < covered; i += 8)
        {
            const auto v = _mm256_loadu_ps (block + i);
            low = _mm256_min_ps (v, low);
            high = _mm256_max_ps (v, high);
            if constexpr (withEnergy)
                sum = _mm256_fmadd_ps (v, v, sum);
        }
        squares[k & 1] = sum;
        lows[k] = low;
        highs[k] = high;
    }
    _mm256_storeu_ps (mins, reduceEight<true> (lows));
    _mm256_storeu_ps (maxs, reduceEight<false> (highs));
    if constexpr (withEnergy)
        for (const auto& sum : squares)
            total = _mm256_add_pd (total, _mm256_add_pd (_mm256_cvtps_pd (_mm256_castps256_ps128 (sum)), _mm256_cvtps_pd (_mm256_extractf128_ps (sum, 1))));
}

// Adds the squares of count samples (a multiple of eight) to total: eight float lanes, each
// adding at most 16 squares before they reach the double lanes.
__attribute__ ((target ("avx2,fma"))) inline void addSquares (const float* samples, juce::int64 count, __m256d& total) noexcept
{
    for (juce::int64 i = 0; i < count;)
    {
        auto partial = _mm256_setzero_ps();
        const auto end = std::min (count, i + 128);
        for (; i < end; i += 8)
        {
            const auto v = _mm256_loadu_ps (samples + i);
            partial = _mm256_fmadd_ps (v, v, partial);
        }
        total = _mm256_add_pd (total, _mm256_add_pd (_mm256_cvtps_pd (_mm256_castps256_ps128 (partial)), _mm256_cvtps_pd (_mm256_extractf128_ps (partial, 1))));
    }
}

__attribute__ ((target ("avx2"))) float avx2PeakOf (const float* mins, const float* maxs, juce::int64 count) noexcept
{
    auto peak = _mm256_setzero_ps();
    const auto sign = _mm256_set1_ps (-0.0f);
    juce::int64 i = 0;
    for (; i + 8 <= count; i += 8)
        peak = _mm256_max_ps (_mm256_max_ps (_mm256_loadu_ps (maxs + i), _mm256_xor_ps (_mm256_loadu_ps (mins + i), sign)), peak);
    alignas (32) float lanes[8];
    _mm256_store_ps (lanes, peak);
    float result = *std::max_element (lanes, lanes + 8);
    for (; i < count; ++i)
        result = juce::jmax (result, -mins[i], maxs[i]);
    return result;
}

__attribute__ ((target ("avx2,fma"))) double avx2Summarise (const float* samples, juce::int64 length, juce::int64 blockSize, float* mins, float* maxs) noexcept
{
    juce::int64 start = 0, b = 0;
    auto total = _mm256_setzero_pd();
    // The energy of each group of blocks is taken while its samples are still in the cache.
    for (; start + 8 * blockSize <= length; start += 8 * blockSize, b += 8)
    {
        if (blockSize <= 16)
        {
            shortBlocksOfEight (samples + start, blockSize, mins + b, maxs + b, total);
        }
        else if (blockSize <= longestBlockWithEnergy)
        {
            longBlocksOfEight<true> (samples + start, blockSize, mins + b, maxs + b, total);
        }
        else
        {
            longBlocksOfEight<false> (samples + start, blockSize, mins + b, maxs + b, total);
            addSquares (samples + start, 8 * blockSize, total);
        }
    }
    const auto sum2 = _mm_add_pd (_mm256_castpd256_pd128 (total), _mm256_extractf128_pd (total, 1));
    double sumOfSquares = _mm_cvtsd_f64 (_mm_add_sd (sum2, _mm_unpackhi_pd (sum2, sum2)));
    // The last few blocks, the short one included, one by one.
    if (start < length)
        sumOfSquares += scalarSummarise (samples + start, length - start, blockSize, mins + b, maxs + b);
    return sumOfSquares;
}
#endif
}

namespace
{
double fastSummarise (const float* samples, juce::int64 length, juce::int64 blockSize, float* mins, float* maxs) noexcept
{
#if defined(BLOCK_LEVELS_HAS_AVX2)
    static const bool hasAvx2 = __builtin_cpu_supports ("avx2");
    if (hasAvx2 && blockSize >= 8)
        return avx2Summarise (samples, length, blockSize, mins, maxs);
#endif
    return scalarSummarise (samples, length, blockSize, mins, maxs);
}

// Block by block, each non-finite sample set apart: slower, and needed only where one is.
blocklevels::Summary carefulSummarise (const float* samples, juce::int64 length, juce::int64 blockSize, float* mins, float* maxs) noexcept
{
    blocklevels::Summary summary;
    for (juce::int64 start = 0, b = 0; start < length; start += blockSize, ++b)
    {
        const auto span = Analysis::spanOf (samples + start, juce::jmin (blockSize, length - start));
        mins[b] = span.lo;
        maxs[b] = span.hi;
        summary.sumOfSquares += span.sumOfSquares;
        summary.nonFinite += span.nonFinite;
    }
    return summary;
}
}

namespace blocklevels
{
Summary summarise (const float* samples, juce::int64 length, juce::int64 blockSize, float* mins, float* maxs) noexcept
{
    // Every sample adds its square, so a NaN or an infinity (or a square beyond float range in
    // the vector sums) leaves the sum non-finite: only then is the pass made again with care.
    const auto sumOfSquares = fastSummarise (samples, length, blockSize, mins, maxs);
    if (std::isfinite (sumOfSquares))
        return { sumOfSquares, 0 };
    return carefulSummarise (samples, length, blockSize, mins, maxs);
}

float peakOf (const float* mins, const float* maxs, juce::int64 count) noexcept
{
#if defined(BLOCK_LEVELS_HAS_AVX2)
    static const bool hasAvx2 = __builtin_cpu_supports ("avx2");
    if (hasAvx2)
        return avx2PeakOf (mins, maxs, count);
#endif
    float peak = 0.0f;
    for (juce::int64 i = 0; i < count; ++i)
        peak = juce::jmax (peak, -mins[i], maxs[i]);
    return peak;
}
}
