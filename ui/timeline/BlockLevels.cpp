#include "ui/timeline/BlockLevels.h"

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define BLOCK_LEVELS_HAS_AVX2 1
#endif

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
__attribute__ ((target ("avx2"))) inline __m256d squaresOf (__m256 v, __m256d sum) noexcept
{
    const auto low = _mm256_cvtps_pd (_mm256_castps256_ps128 (v));
    const auto high = _mm256_cvtps_pd (_mm256_extractf128_ps (v, 1));
    return _mm256_add_pd (sum, _mm256_add_pd (_mm256_mul_pd (low, low), _mm256_mul_pd (high, high)));
}

// A block of at least eight samples: whole groups of eight, then the last eight, whose lanes
// already counted add nothing to the energy.
__attribute__ ((target ("avx2"))) void summariseBlock (const float* samples, juce::int64 count, float& lo, float& hi, double& squares) noexcept
{
    auto low = _mm256_loadu_ps (samples);
    auto high = low;
    auto sum = squaresOf (low, _mm256_setzero_pd());
    juce::int64 i = 8;
    for (; i + 8 <= count; i += 8)
    {
        const auto v = _mm256_loadu_ps (samples + i);
        low = _mm256_min_ps (v, low);
        high = _mm256_max_ps (v, high);
        sum = squaresOf (v, sum);
    }
    if (i < count)
    {
        const auto v = _mm256_loadu_ps (samples + count - 8);
        low = _mm256_min_ps (v, low);
        high = _mm256_max_ps (v, high);
        // Lanes below 8 - (count - i) were counted by the groups before.
        const auto firstNew = _mm256_set1_epi32 ((int) (8 - (count - i)));
        const auto isNew = _mm256_cmpgt_epi32 (_mm256_setr_epi32 (1, 2, 3, 4, 5, 6, 7, 8), firstNew);
        sum = squaresOf (_mm256_and_ps (v, _mm256_castsi256_ps (isNew)), sum);
    }
    auto low4 = _mm_min_ps (_mm256_castps256_ps128 (low), _mm256_extractf128_ps (low, 1));
    auto high4 = _mm_max_ps (_mm256_castps256_ps128 (high), _mm256_extractf128_ps (high, 1));
    low4 = _mm_min_ps (low4, _mm_movehl_ps (low4, low4));
    high4 = _mm_max_ps (high4, _mm_movehl_ps (high4, high4));
    low4 = _mm_min_ss (low4, _mm_shuffle_ps (low4, low4, 1));
    high4 = _mm_max_ss (high4, _mm_shuffle_ps (high4, high4, 1));
    lo = _mm_cvtss_f32 (low4);
    hi = _mm_cvtss_f32 (high4);
    const auto sum2 = _mm_add_pd (_mm256_castpd256_pd128 (sum), _mm256_extractf128_pd (sum, 1));
    squares = _mm_cvtsd_f64 (_mm_add_sd (sum2, _mm_unpackhi_pd (sum2, sum2)));
}

__attribute__ ((target ("avx2"))) double avx2Summarise (const float* samples, juce::int64 length, juce::int64 blockSize, float* mins, float* maxs) noexcept
{
    double sumOfSquares = 0.0;
    juce::int64 start = 0, b = 0;
    for (; start + blockSize <= length; start += blockSize, ++b)
    {
        double squares = 0.0;
        summariseBlock (samples + start, blockSize, mins[b], maxs[b], squares);
        sumOfSquares += squares;
    }
    if (start < length)
    {
        if (length - start >= 8)
        {
            double squares = 0.0;
            summariseBlock (samples + start, length - start, mins[b], maxs[b], squares);
            sumOfSquares += squares;
        }
        else
        {
            sumOfSquares += scalarSummarise (samples + start, length - start, blockSize, mins + b, maxs + b);
        }
    }
    return sumOfSquares;
}
#endif
}

namespace blocklevels
{
double summarise (const float* samples, juce::int64 length, juce::int64 blockSize, float* mins, float* maxs) noexcept
{
#if defined(BLOCK_LEVELS_HAS_AVX2)
    static const bool hasAvx2 = __builtin_cpu_supports ("avx2");
    if (hasAvx2 && blockSize >= 8)
        return avx2Summarise (samples, length, blockSize, mins, maxs);
#endif
    return scalarSummarise (samples, length, blockSize, mins, maxs);
}
}
