#include "effects/Compressor.h"

#include "effects/DynamicsProcessing.h"
#include "effects/EffectHelpers.h"
#include "effects/RenderGuards.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

// The same arithmetic as juce::dsp::Compressor (a peak ballistics follower from rest, then
// (envelope / threshold)^(1/ratio - 1) above the threshold), rearranged for speed: the
// followers of two channels run side by side so neither waits on the other's latency, and
// the gains of a block are worked out together afterwards with a double-precision power
// instead of one powf call per sample (within a unit in the last place of powf), for the
// samples whose envelope is at or above the threshold only.
namespace
{
constexpr int samplesPerBlock = 1024;

struct Ballistics
{
    float attack = 0.0f, release = 0.0f;

    float follow (float input, float& level) const noexcept
    {
        const float rectified = std::abs (input);
        const float factor = rectified > level ? attack : release;
        level = rectified + factor * (level - rectified);
        return level;
    }
};

struct GainCurve
{
    float threshold = 0.0f, thresholdInverse = 0.0f, exponent = 0.0f;
};

// The processor's own constants from the stored settings, limited as the processor needs.
struct CompressorSetup
{
    Ballistics ballistics;
    GainCurve curve;
};

float ballisticsFactor (double expFactor, float timeMs) noexcept
{
    return timeMs < 1.0e-3f ? 0.0f : (float) std::exp (expFactor / (double) timeMs);
}

CompressorSetup makeSetup (const Compressor& settings, double sampleRate)
{
    const auto limits = dynamicsprocessing::limitedSettings (settings.thresholdDb, settings.ratio, settings.attackMs,
                                                             settings.releaseMs);
    const double expFactor = -2.0 * juce::MathConstants<double>::pi * 1000.0 / sampleRate;

    CompressorSetup setup;
    setup.ballistics.attack = ballisticsFactor (expFactor, limits.attackMs);
    setup.ballistics.release = ballisticsFactor (expFactor, limits.releaseMs);
    setup.curve.threshold = juce::Decibels::decibelsToGain (limits.thresholdDb, -200.0f);
    setup.curve.thresholdInverse = 1.0f / setup.curve.threshold;
    setup.curve.exponent = 1.0f / limits.ratio - 1.0f;
    return setup;
}

#if defined(__SSE2__)
// x^exponent for two positive, finite, normal doubles: exp2 (exponent * log2 x) by series
// whose truncation errors stay below 1e-12 relative.
__m128d powerOfPair (__m128d x, __m128d exponent) noexcept
{
    // x = m * 2^e with m in [sqrt(1/2), sqrt(2)).
    const auto bits = _mm_castpd_si128 (x);
    const auto mantissaMask = _mm_set1_epi64x (0x000fffffffffffffLL);
    auto m = _mm_castsi128_pd (_mm_or_si128 (_mm_and_si128 (bits, mantissaMask), _mm_set1_epi64x (0x3ff0000000000000LL)));
    const auto biased = _mm_srli_epi64 (bits, 52); // sign bit is 0
    // The two exponents as int32 in lanes 0 and 1.
    auto e = _mm_sub_epi32 (_mm_shuffle_epi32 (biased, _MM_SHUFFLE (3, 3, 2, 0)), _mm_set1_epi32 (1023));
    const auto large = _mm_cmpgt_pd (m, _mm_set1_pd (1.4142135623730951));
    m = _mm_or_pd (_mm_and_pd (large, _mm_mul_pd (m, _mm_set1_pd (0.5))), _mm_andnot_pd (large, m));
    const auto eAsDouble = _mm_add_pd (_mm_cvtepi32_pd (e), _mm_and_pd (large, _mm_set1_pd (1.0)));

    // ln m = 2 atanh (s), s = (m - 1) / (m + 1), |s| < 0.172.
    const auto one = _mm_set1_pd (1.0);
    const auto s = _mm_div_pd (_mm_sub_pd (m, one), _mm_add_pd (m, one));
    const auto s2 = _mm_mul_pd (s, s);
    auto series = _mm_set1_pd (1.0 / 13.0);
    for (const double c : { 1.0 / 11.0, 1.0 / 9.0, 1.0 / 7.0, 1.0 / 5.0, 1.0 / 3.0, 1.0 })
        series = _mm_add_pd (_mm_mul_pd (series, s2), _mm_set1_pd (c));
    const auto log2m = _mm_mul_pd (_mm_mul_pd (s, series), _mm_set1_pd (2.0 / 0.6931471805599453));
    const auto y = _mm_mul_pd (exponent, _mm_add_pd (eAsDouble, log2m));

    // 2^y = 2^k * 2^f, k the nearest integer, |f| <= 1/2.
    const auto k = _mm_cvtpd_epi32 (y);
    const auto f = _mm_mul_pd (_mm_sub_pd (y, _mm_cvtepi32_pd (k)), _mm_set1_pd (0.6931471805599453));
    auto power = _mm_set1_pd (1.0 / 479001600.0); // 1/12!
    for (const double c : { 1.0 / 39916800.0, 1.0 / 3628800.0, 1.0 / 362880.0, 1.0 / 40320.0, 1.0 / 5040.0,
                            1.0 / 720.0, 1.0 / 120.0, 1.0 / 24.0, 1.0 / 6.0, 0.5, 1.0, 1.0 })
        power = _mm_add_pd (_mm_mul_pd (power, f), _mm_set1_pd (c));
    const auto biasedK = _mm_unpacklo_epi32 (_mm_add_epi32 (k, _mm_set1_epi32 (1023)), _mm_setzero_si128());
    return _mm_mul_pd (power, _mm_castsi128_pd (_mm_slli_epi64 (biasedK, 52)));
}

// The same power for four values at a time: the same operations in the same order, so every
// result is the same double.
#if defined(__GNUC__) && defined(__x86_64__)
#define COMPRESSOR_HAS_AVX2 1
__attribute__ ((target ("avx2"))) __m256d powerOfQuad (__m256d x, __m256d exponent) noexcept
{
    const auto bits = _mm256_castpd_si256 (x);
    const auto mantissaMask = _mm256_set1_epi64x (0x000fffffffffffffLL);
    auto m = _mm256_castsi256_pd (_mm256_or_si256 (_mm256_and_si256 (bits, mantissaMask), _mm256_set1_epi64x (0x3ff0000000000000LL)));
    const auto biased = _mm256_srli_epi64 (bits, 52);
    const auto lowHalves = _mm256_castsi256_si128 (_mm256_permutevar8x32_epi32 (biased, _mm256_setr_epi32 (0, 2, 4, 6, 0, 2, 4, 6)));
    const auto e = _mm_sub_epi32 (lowHalves, _mm_set1_epi32 (1023));
    const auto large = _mm256_cmp_pd (m, _mm256_set1_pd (1.4142135623730951), _CMP_GT_OS);
    m = _mm256_or_pd (_mm256_and_pd (large, _mm256_mul_pd (m, _mm256_set1_pd (0.5))), _mm256_andnot_pd (large, m));
    const auto eAsDouble = _mm256_add_pd (_mm256_cvtepi32_pd (e), _mm256_and_pd (large, _mm256_set1_pd (1.0)));

    const auto one = _mm256_set1_pd (1.0);
    const auto s = _mm256_div_pd (_mm256_sub_pd (m, one), _mm256_add_pd (m, one));
    const auto s2 = _mm256_mul_pd (s, s);
    auto series = _mm256_set1_pd (1.0 / 13.0);
    for (const double c : { 1.0 / 11.0, 1.0 / 9.0, 1.0 / 7.0, 1.0 / 5.0, 1.0 / 3.0, 1.0 })
        series = _mm256_add_pd (_mm256_mul_pd (series, s2), _mm256_set1_pd (c));
    const auto log2m = _mm256_mul_pd (_mm256_mul_pd (s, series), _mm256_set1_pd (2.0 / 0.6931471805599453));
    const auto y = _mm256_mul_pd (exponent, _mm256_add_pd (eAsDouble, log2m));

    const auto k = _mm256_cvtpd_epi32 (y);
    const auto f = _mm256_mul_pd (_mm256_sub_pd (y, _mm256_cvtepi32_pd (k)), _mm256_set1_pd (0.6931471805599453));
    auto power = _mm256_set1_pd (1.0 / 479001600.0);
    for (const double c : { 1.0 / 39916800.0, 1.0 / 3628800.0, 1.0 / 362880.0, 1.0 / 40320.0, 1.0 / 5040.0,
                            1.0 / 720.0, 1.0 / 120.0, 1.0 / 24.0, 1.0 / 6.0, 0.5, 1.0, 1.0 })
        power = _mm256_add_pd (_mm256_mul_pd (power, f), _mm256_set1_pd (c));
    const auto biasedK = _mm256_cvtepi32_epi64 (_mm_add_epi32 (k, _mm_set1_epi32 (1023)));
    return _mm256_mul_pd (power, _mm256_castsi256_pd (_mm256_slli_epi64 (biasedK, 52)));
}

// Eight ratios (envelope over threshold, all at or above 1) to gains in place.
__attribute__ ((target ("avx2"))) void eightPowers (float* ratios, double exponent) noexcept
{
    const auto power = _mm256_set1_pd (exponent);
    const auto low = _mm256_cvtpd_ps (powerOfQuad (_mm256_cvtps_pd (_mm_loadu_ps (ratios)), power));
    const auto high = _mm256_cvtpd_ps (powerOfQuad (_mm256_cvtps_pd (_mm_loadu_ps (ratios + 4)), power));
    _mm_storeu_ps (ratios, low);
    _mm_storeu_ps (ratios + 4, high);
}
#endif

// Four ratios to gains in place.
void fourPowers (float* ratios, double exponent) noexcept
{
    const auto ratio = _mm_loadu_ps (ratios);
    const auto power = _mm_set1_pd (exponent);
    const auto low = _mm_cvtpd_ps (powerOfPair (_mm_cvtps_pd (ratio), power));
    const auto high = _mm_cvtpd_ps (powerOfPair (_mm_cvtps_pd (_mm_movehl_ps (ratio, ratio)), power));
    _mm_storeu_ps (ratios, _mm_movelh_ps (low, high));
}

#endif

// True when one of the ratios is one the series cannot take (infinite, NaN, zero or subnormal).
bool anyNeedsScalarPower (const float* ratios, int count) noexcept
{
    std::uint32_t special = 0;
    for (int i = 0; i < count; ++i)
    {
        std::uint32_t bits = 0;
        std::memcpy (&bits, ratios + i, sizeof (bits));
        const auto exponentBits = bits & 0x7f800000u;
        special |= (std::uint32_t) (exponentBits == 0x7f800000u) | (std::uint32_t) (exponentBits == 0);
    }
    return special != 0;
}

// Turns count envelopes into gains in place. Only the envelopes at or above the threshold cost
// a power: they are gathered first, so a quiet stretch costs no more than the gathering.
void envelopesToGains (float* values, int count, const GainCurve& curve) noexcept
{
    // Room for a last group of eight filled out with harmless ratios.
    float ratios[samplesPerBlock + 8];
    int positions[samplesPerBlock];
    int gathered = 0;
    for (int i = 0; i < count; ++i)
    {
        const float envelope = values[i];
        const float ratio = envelope * curve.thresholdInverse;
        ratios[gathered] = ratio;
        positions[gathered] = i;
        values[i] = 1.0f;
        // A NaN envelope is not below the threshold, as in the scalar gain.
        gathered += envelope < curve.threshold ? 0 : 1;
    }
#if defined(__SSE2__)
    if (! anyNeedsScalarPower (ratios, gathered))
    {
        for (int i = gathered; i < gathered + 8; ++i)
            ratios[i] = 1.0f;
        int done = 0;
#if defined(COMPRESSOR_HAS_AVX2)
        static const bool hasAvx2 = __builtin_cpu_supports ("avx2");
        if (hasAvx2)
            for (; done < gathered; done += 8)
                eightPowers (ratios + done, (double) curve.exponent);
#endif
        for (; done < gathered; done += 4)
            fourPowers (ratios + done, (double) curve.exponent);
        for (int i = 0; i < gathered; ++i)
            values[positions[i]] = ratios[i];
        return;
    }
#endif
    for (int i = 0; i < gathered; ++i)
        values[positions[i]] = std::pow (ratios[i], curve.exponent);
}

// One block of one or two channels: the followers, then the gains, then the samples.
void compressBlock (float* const* channels, float* levels, int numChannels, int count, const CompressorSetup& setup,
                    float makeup, float (&gains)[2][samplesPerBlock]) noexcept
{
    if (numChannels == 2)
    {
        auto* left = channels[0];
        auto* right = channels[1];
        for (int i = 0; i < count; ++i)
        {
            gains[0][i] = setup.ballistics.follow (left[i], levels[0]);
            gains[1][i] = setup.ballistics.follow (right[i], levels[1]);
        }
    }
    else
    {
        for (int i = 0; i < count; ++i)
            gains[0][i] = setup.ballistics.follow (channels[0][i], levels[0]);
    }

    for (int c = 0; c < numChannels; ++c)
    {
        envelopesToGains (gains[c], count, setup.curve);
        juce::FloatVectorOperations::multiply (channels[c], gains[c], count);
        if (makeup != 1.0f)
            juce::FloatVectorOperations::multiply (channels[c], makeup, count);
    }
}
}

void Compressor::apply (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate)
{
    if (effecthelpers::nothingToProcess (buffer, range))
        return;

    const auto setup = makeSetup (*this, sampleRate);
    const float makeup = makeupDb != 0.0f ? renderguards::gainFromDb (makeupDb) : 1.0f;
    float gains[2][samplesPerBlock];

    renderguards::StopCheck stop;
    for (int first = 0; first < buffer.getNumChannels(); first += 2)
    {
        const int numChannels = std::min (2, buffer.getNumChannels() - first);
        float levels[2] = { 0.0f, 0.0f };
        for (auto start = range.getStart(); start < range.getEnd(); start += samplesPerBlock)
        {
            const int count = (int) std::min<juce::int64> (samplesPerBlock, range.getEnd() - start);
            float* channels[2] = { buffer.getWritePointer (first, (int) start),
                                   buffer.getWritePointer (first + numChannels - 1, (int) start) };
            compressBlock (channels, levels, numChannels, count, setup, makeup, gains);
            if (stop.after (count))
                return;
        }
    }
}

const ParameterTable<Compressor>& Compressor::parameterTable()
{
    static const ParameterTable<Compressor> table {
        { "threshold_db", "Threshold", "dBFS", -60.0f, 0.0f, &Compressor::thresholdDb, {} },
        { "ratio", "Ratio", ":1", 1.0f, 20.0f, &Compressor::ratio, {} },
        { "attack_ms", "Attack", "ms", 0.1f, 200.0f, &Compressor::attackMs, {} },
        { "release_ms", "Release", "ms", 5.0f, 1000.0f, &Compressor::releaseMs, {} },
        { "makeup_db", "Makeup", "dB", 0.0f, 24.0f, &Compressor::makeupDb, {} }
    };
    return table;
}
