#include "document/ExactPcmWriter.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
// Large enough that a writer hands each converted block to its stream in one write, past the
// stream's own buffer.
constexpr int framesPerBlock = 1 << 15;

// The conversion for one bit depth without a library call per sample: a float scaled by a
// power of two is exact in double, and adding a signed half before truncating rounds halves
// away from zero exactly: from a half upwards the sum spans at most 33 bits of the double's
// 53, and below a half it truncates to zero however it rounds.
struct Conversion
{
    explicit Conversion (int bitsPerSample, bool topAligned = true) noexcept
        : bits (std::clamp (bitsPerSample, 1, 32)),
          scale ((double) (std::uint64_t { 1 } << (bits - 1))),
          highest (scale - 1.0),
          shift (topAligned ? (unsigned int) (32 - bits) : 0u)
    {
    }

    int operator() (float sample) const noexcept
    {
        double value = (double) sample * scale;
        value = value < -scale ? -scale : value;
        value = value > highest ? highest : value;
        value = value == value ? value : 0.0; // NaN
        value += value < 0.0 ? -0.5 : 0.5;
        // Truncation toward zero of a value inside [-2^31 - 0.5, 2^31 - 0.5] fits an int.
        return (int) ((std::uint32_t) (std::int32_t) value << shift);
    }

    int bits;
    double scale, highest;
    unsigned int shift;
};

#if defined(__SSE2__)
// Two samples of Conversion at once, step for step: max and min stand in for the clamps (a
// NaN lane comes out of them as a bound and is then masked to zero by the NaN test taken
// before), and the half takes the sign of the clamped value.
__m128i convertPair (__m128d samples, const Conversion& convert) noexcept
{
    const auto scaled = _mm_mul_pd (samples, _mm_set1_pd (convert.scale));
    const auto isNumber = _mm_cmpord_pd (scaled, scaled);
    auto value = _mm_min_pd (_mm_max_pd (scaled, _mm_set1_pd (-convert.scale)), _mm_set1_pd (convert.highest));
    value = _mm_and_pd (value, isNumber);
    const auto signBit = _mm_set1_pd (-0.0);
    const auto half = _mm_or_pd (_mm_and_pd (value, signBit), _mm_set1_pd (0.5));
    return _mm_cvttpd_epi32 (_mm_add_pd (value, half));
}

// Up to 24 bits every clamped value is exact in float, so four samples go at once without
// leaving float: the scaled value splits exactly into its truncation and a fraction, and the
// fraction says whether the half rounds away from zero.
__m128i convertFourInFloat (__m128 samples, const Conversion& convert) noexcept
{
    const auto scale = (float) convert.scale;
    const auto scaled = _mm_mul_ps (samples, _mm_set1_ps (scale));
    const auto isNumber = _mm_cmpord_ps (scaled, scaled);
    auto value = _mm_min_ps (_mm_max_ps (scaled, _mm_set1_ps (-scale)), _mm_set1_ps ((float) convert.highest));
    value = _mm_and_ps (value, isNumber);
    const auto truncated = _mm_cvttps_epi32 (value);
    const auto fraction = _mm_sub_ps (value, _mm_cvtepi32_ps (truncated));
    // A true comparison is all ones, that is -1.
    const auto up = _mm_castps_si128 (_mm_cmpge_ps (fraction, _mm_set1_ps (0.5f)));
    const auto down = _mm_castps_si128 (_mm_cmple_ps (fraction, _mm_set1_ps (-0.5f)));
    return _mm_add_epi32 (_mm_sub_epi32 (truncated, up), down);
}

int convertFours (const float* source, int* destination, int count, const Conversion& convert) noexcept
{
    const auto shift = _mm_cvtsi32_si128 ((int) convert.shift);
    int i = 0;
    if (convert.bits <= 24)
    {
        for (; i + 4 <= count; i += 4)
            _mm_storeu_si128 (reinterpret_cast<__m128i*> (destination + i), _mm_sll_epi32 (convertFourInFloat (_mm_loadu_ps (source + i), convert), shift));
        return i;
    }
    for (; i + 4 <= count; i += 4)
    {
        const auto four = _mm_loadu_ps (source + i);
        const auto low = convertPair (_mm_cvtps_pd (four), convert);
        const auto high = convertPair (_mm_cvtps_pd (_mm_movehl_ps (four, four)), convert);
        const auto ints = _mm_unpacklo_epi64 (low, high);
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (destination + i), _mm_sll_epi32 (ints, shift));
    }
    return i;
}
#else
int convertFours (const float*, int*, int, const Conversion&) noexcept
{
    return 0;
}
#endif

void convertSamples (const float* source, int* destination, int count, const Conversion& convert) noexcept
{
    for (int i = convertFours (source, destination, count, convert); i < count; ++i)
        destination[i] = convert (source[i]);
}

void convertBlock (const juce::AudioBuffer<float>& audio, int startSample, int numSamples, const Conversion& convert,
                   std::vector<std::vector<int>>& converted)
{
    for (int c = 0; c < audio.getNumChannels(); ++c)
        convertSamples (audio.getReadPointer (c, startSample), converted[(size_t) c].data(), numSamples, convert);
}
}

namespace ExactPcmWriter
{
int toTopAlignedInt (float sample, int bitsPerSample) noexcept
{
    return Conversion (bitsPerSample) (sample);
}

void toTopAlignedInts (const float* samples, int* destination, int numSamples, int bitsPerSample) noexcept
{
    convertSamples (samples, destination, numSamples, Conversion (bitsPerSample));
}

bool write (juce::AudioFormatWriter& writer, const juce::AudioBuffer<float>& audio, int startSample, int numSamples)
{
    if (numSamples <= 0)
        return true;
    if (audio.getNumChannels() != writer.getNumChannels())
    {
        // Missing channels are written silent, extra ones dropped: never read past the buffer.
        juce::AudioBuffer<float> matched ((int) writer.getNumChannels(), numSamples);
        matched.clear();
        for (int c = 0; c < std::min (matched.getNumChannels(), audio.getNumChannels()); ++c)
            matched.copyFrom (c, 0, audio, c, startSample, numSamples);
        return write (writer, matched, 0, numSamples);
    }
    if (writer.isFloatingPoint())
        return writer.writeFromAudioSampleBuffer (audio, startSample, numSamples);

    const int numChannels = audio.getNumChannels();
    auto* aligned = dynamic_cast<AlignedIntWriter*> (&writer);
    const Conversion convert (writer.getBitsPerSample(), aligned == nullptr);
    std::vector<std::vector<int>> converted ((size_t) numChannels, std::vector<int> ((size_t) framesPerBlock));
    std::vector<const int*> channels ((size_t) numChannels + 1, nullptr); // writers expect a null end marker
    for (int c = 0; c < numChannels; ++c)
        channels[(size_t) c] = converted[(size_t) c].data();

    for (int done = 0; done < numSamples;)
    {
        // A worker that is asked to stop (an export preview whose dialog closes) ends here.
        if (juce::Thread::currentThreadShouldExit())
            return false;
        const int count = std::min (framesPerBlock, numSamples - done);
        convertBlock (audio, startSample + done, count, convert, converted);
        const auto written = aligned != nullptr ? aligned->writeAligned (channels.data(), count) : writer.write (channels.data(), count);
        if (! written)
            return false;
        done += count;
    }
    return true;
}

bool write (juce::AudioFormatWriter& writer, const juce::AudioBuffer<float>& audio)
{
    return write (writer, audio, 0, audio.getNumSamples());
}
}
