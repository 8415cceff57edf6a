/*
 * Keeps one heavy pass's output under a 64-bit key hashed from its input. A caller computes keyOf
 * before processing in place, since the samples are part of the key, tries recall, and on a miss
 * runs the pass and hands the result to remember with that same key. Both take the mutex, so
 * copying in and copying out never overlap; keyOf touches no shared state and needs no lock.
 */
#include "effects/HeavyPassMemo.h"

#include <cstring>

namespace
{
constexpr juce::uint64 prime1 = 0x9E3779B185EBCA87ull;
constexpr juce::uint64 prime2 = 0xC2B2AE3D27D4EB4Full;

// One round of a 64-bit multiply-rotate hash: every bit of value reaches every bit of the
// state within two rounds, so any changed sample changes the key.
juce::uint64 mix (juce::uint64 state, juce::uint64 value) noexcept
{
    state += value * prime2;
    state = (state << 31) | (state >> 33);
    return state * prime1;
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

juce::uint64 mixSamples (juce::uint64 state, const float* samples, juce::int64 count) noexcept
{
    juce::int64 i = 0;
    // Two floats fill one 64-bit word, so a count of 5 takes samples 0-1 and 2-3 here and leaves
    // sample 4 for the step below.
    for (; i + 1 < count; i += 2)
    {
        juce::uint64 pair = 0;
        std::memcpy (&pair, samples + i, sizeof (pair));
        state = mix (state, pair);
    }
    if (i < count)
        state = mix (state, bitsOf (samples[i]));
    return state;
}
}

juce::uint64 HeavyPassMemo::keyOf (const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> span, double sampleRate,
                                   std::initializer_list<float> settings)
{
    auto key = mix (prime1, (juce::uint64) buffer.getNumChannels());
    key = mix (key, (juce::uint64) buffer.getNumSamples());
    key = mix (key, (juce::uint64) span.getStart());
    key = mix (key, (juce::uint64) span.getEnd());
    key = mix (key, bitsOf (sampleRate));
    for (auto setting : settings)
        key = mix (key, bitsOf (setting));
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        key = mixSamples (key, buffer.getReadPointer (c, (int) span.getStart()), span.getLength());
    return key;
}

bool HeavyPassMemo::recall (juce::uint64 key, juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> span) const
{
    const std::lock_guard<std::mutex> lock (mutex);
    // The shape is compared as well as the key, so a key collision cannot make the copy below read
    // outside output.
    if (! holdsOutput || key != rememberedKey || output.getNumChannels() != buffer.getNumChannels() || output.getNumSamples() != (int) span.getLength())
        return false;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        buffer.copyFrom (c, (int) span.getStart(), output, c, 0, (int) span.getLength());
    return true;
}

void HeavyPassMemo::remember (juce::uint64 key, const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> span)
{
    const std::lock_guard<std::mutex> lock (mutex);
    // Cleared before output is touched, so an allocation failure leaves an empty memo, not an old
    // key over lost samples.
    holdsOutput = false;
    try
    {
        output.setSize (buffer.getNumChannels(), (int) span.getLength(), false, false, false);
    }
    catch (const std::bad_alloc&)
    {
        output.setSize (0, 0);
        return;
    }
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        output.copyFrom (c, 0, buffer, c, (int) span.getStart(), (int) span.getLength());
    rememberedKey = key;
    holdsOutput = true;
}
