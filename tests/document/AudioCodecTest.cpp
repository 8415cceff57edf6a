/*
 * Checks that audio turned into integers or floats comes back with the same bits, first for the
 * sample conversion alone and then for whole encoded blocks. The ExactPcmWriter tests hold the
 * single and the run conversion to a table and a plain reference, then write WAV data and decode
 * it. The AudioCodec tests send buffers through encodeAudioLossless, whose codec name shows the
 * form it chose, and back through decodeAudio. Random audio comes from a fixed seed, so a failure
 * repeats.
 */
#include "document/AudioCodec.h"
#include "document/ExactPcmWriter.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace
{
// Random whole 24-bit steps reaching both ends of the range.
juce::AudioBuffer<float> loud24BitAudio (int numChannels, int numSamples)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    juce::Random random (3);
    // nextInt gives 0 to 16777215, so the steps run from -8388608 to 8388607. Divided by 2^23 they
    // fit a float's 24-bit significand, so nothing is rounded on the way in.
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (c, i, (float) (random.nextInt (16777216) - 8388608) / 8388608.0f);
    buffer.setSample (0, 0, 8388607.0f / 8388608.0f);
    buffer.setSample (0, 1, -1.0f);
    return buffer;
}
}

TEST (ExactPcmWriter, RoundsHalvesAwayFromZeroAndClamps)
{
    struct Case
    {
        float sample;
        int bits;
        int expected;
    };
    // Results sit in the top bits of an int: 0.75 at 24 bits is step 6291456, shifted up by 32 -
    // 24 = 8. Positive full scale has no step of its own, so 1.0 at 16 bits becomes 32767, while
    // -1.0 is exactly -32768. NaN becomes 0 and infinity clamps.
    const std::vector<Case> cases {
        { 0.0f, 16, 0 },
        { 1.0f, 16, 32767 << 16 },
        { -1.0f, 16, (int) 0x80000000 },
        { 2.0f, 24, 8388607 << 8 },
        { -3.0f, 24, (int) 0x80000000 },
        { 0.75f, 24, 6291456 << 8 },
        { 0.5f / 32768.0f, 16, 1 << 16 },
        { -0.5f / 32768.0f, 16, -(1 << 16) },
        { 8388607.0f / 8388608.0f, 24, 8388607 << 8 },
        { std::numeric_limits<float>::quiet_NaN(), 24, 0 },
        { std::numeric_limits<float>::infinity(), 16, 32767 << 16 },
        { 1.0f, 32, std::numeric_limits<int>::max() },
        { 1.0f, 8, 127 << 24 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ExactPcmWriter::toTopAlignedInt (c.sample, c.bits), c.expected) << c.sample << " at " << c.bits;
}

namespace
{
// The conversion as written out plainly: round in double, halves away from zero.
int plainTopAlignedInt (float sample, int bits)
{
    // This has to come first: std::clamp hands a NaN back unchanged, and llround has no defined
    // result for it.
    if (std::isnan (sample))
        return 0;
    // A float times a power of two is exact in double, so llround is the only rounding. At 16 bits
    // the clamp keeps the product within -32768 to 32767, and doing it first keeps infinity away
    // from llround.
    const double scale = std::ldexp (1.0, bits - 1);
    const auto value = std::llround (std::clamp ((double) sample * scale, -scale, scale - 1.0));
    // The shift is unsigned so that negative values need no signed left shift: -32768 at 16 bits
    // leaves 0x80000000 in the low 32 bits.
    return (int) (std::uint32_t) ((std::uint64_t) value << (32 - bits));
}
}

TEST (ExactPcmWriter, RunsOfSamplesConvertAsThePlainRoundingDoes)
{
    // Float bit patterns across the whole range (every sign, exponent, NaN and infinity),
    // and the values either side of each rounding half near full scale, in a run whose length
    // leaves a remainder after any grouping.
    std::vector<float> samples;
    // The counter is 64 bits wide because a 32-bit one could never reach 2^32. The odd stride
    // keeps changing the low mantissa bits, which a stride of 65536 would leave at zero.
    for (std::uint64_t pattern = 0; pattern < (std::uint64_t { 1 } << 32); pattern += 65521)
    {
        float sample = 0.0f;
        const auto bits = (std::uint32_t) pattern;
        std::memcpy (&sample, &bits, sizeof (sample));
        samples.push_back (sample);
    }
    for (int bits : { 8, 16, 24 })
        for (float step = 0.5f; step < 4.0f; step += 1.0f)
        {
            const float half = (float) (std::ldexp (1.0, bits - 1) - step) / (float) std::ldexp (1.0, bits - 1);
            for (float sign : { 1.0f, -1.0f })
                samples.insert (samples.end(), { sign * half, sign * std::nextafter (half, 0.0f), sign * std::nextafter (half, 2.0f) });
        }
    // Halves and their neighbours away from full scale, where the fraction decides alone.
    for (int bits : { 8, 16, 24 })
        for (double step : { 0.5, 1.5, 2.5, 1000.5, 70000.5, 4194303.5 })
        {
            // Not all of these stay inside full scale: 1000.5 / 128 at 8 bits is about 7.8, so it
            // exercises the clamp instead of the rounding.
            const auto half = (float) (step / std::ldexp (1.0, bits - 1));
            for (float sign : { 1.0f, -1.0f })
                samples.insert (samples.end(), { sign * half, sign * std::nextafter (half, 0.0f), sign * std::nextafter (half, 2.0f) });
        }
    // 0.49999997f is the largest float below one half. Rounding by adding 0.5f in float arithmetic
    // would make it 1.0f and give step 1, where the right answer is 0.
    samples.push_back (0.49999997f / 32768.0f);
    samples.push_back (0.49999997f / 8388608.0f);
    samples.push_back (-0.0f);
    if (samples.size() % 4 == 0)
        samples.push_back (0.25f);

    for (int bits : { 1, 8, 16, 20, 24, 32 })
    {
        std::vector<int> converted (samples.size());
        ExactPcmWriter::toTopAlignedInts (samples.data(), converted.data(), (int) samples.size(), bits);
        int mismatches = 0;
        for (size_t i = 0; i < samples.size(); ++i)
        {
            const int expected = plainTopAlignedInt (samples[i], bits);
            if (converted[i] != expected || ExactPcmWriter::toTopAlignedInt (samples[i], bits) != expected)
            {
                ADD_FAILURE() << samples[i] << " at " << bits << " bits" << (++mismatches > 10 ? " (stopping)" : "");
            }
            if (mismatches > 10)
                break;
        }
    }
}

TEST (ExactPcmWriter, LoudIntegerFilesReadBackExactly)
{
    // JUCE's own float writer loses one step on positive samples above 0.5.
    for (int bits : { 16, 24 })
    {
        const float scale = (float) (1 << (bits - 1));
        juce::AudioBuffer<float> audio (1, 4);
        audio.setSample (0, 0, (scale - 1.0f) / scale);
        audio.setSample (0, 1, (scale * 0.75f + 1.0f) / scale);
        audio.setSample (0, 2, -1.0f);
        audio.setSample (0, 3, 1.0f / scale);

        juce::MemoryBlock block;
        juce::WavAudioFormat wav;
        auto* stream = new juce::MemoryOutputStream (block, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream, 48000.0, 1, bits, {}, 0));
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (ExactPcmWriter::write (*writer, audio));
        // Destroying the writer completes the WAV header and ends the stream into the block, so it
        // has to happen before the block is decoded.
        writer.reset();

        AudioStorage::Buffer decoded;
        double rate = 0.0;
        ASSERT_TRUE (AudioCodec::decodeAudio (block, decoded, rate));
        EXPECT_TRUE (testsignals::bitIdentical (*decoded, audio)) << bits;
    }
}

TEST (AudioCodec, TwentyFourBitTest)
{
    struct Case
    {
        float sample;
        bool lossless;
    };
    const std::vector<Case> cases {
        { 0.0f, true },
        { -1.0f, true },
        { 8388607.0f / 8388608.0f, true },
        { 0.25f, true },
        { 1.0f, false },
        { 1.5f / 8388608.0f, false },
        { -1.5f, false },
        { std::numeric_limits<float>::quiet_NaN(), false },
        { std::numeric_limits<float>::infinity(), false },
    };
    for (const auto& c : cases)
    {
        // The filler 0.5 is step 4194304, so the single sample in the second channel decides the
        // answer; looking at the first channel alone would miss it.
        auto audio = testsignals::constant (2, 8, 0.5f);
        audio.setSample (1, 5, c.sample);
        EXPECT_EQ (AudioCodec::isLosslessAt24Bit (audio), c.lossless) << c.sample;
    }
    EXPECT_TRUE (AudioCodec::isLosslessAt24Bit (juce::AudioBuffer<float>()));
    EXPECT_TRUE (AudioCodec::isLosslessAt24Bit (juce::AudioBuffer<float> (2, 0)));
}

TEST (AudioCodec, NearFullScale24BitAudioRoundTripsAsFlac)
{
    const auto audio = loud24BitAudio (6, 20000);
    juce::String codec;
    const auto block = AudioCodec::encodeAudioLossless (audio, 96000.0, codec);
    EXPECT_EQ (codec, "flac24");
    ASSERT_GT (block.getSize(), 4u);
    EXPECT_EQ (juce::String::fromUTF8 (static_cast<const char*> (block.getData()), 4), "fLaC");

    AudioStorage::Buffer decoded;
    double rate = 0.0;
    ASSERT_TRUE (AudioCodec::decodeAudio (block, decoded, rate));
    EXPECT_EQ (rate, 96000.0);
    EXPECT_TRUE (testsignals::bitIdentical (*decoded, audio));
}

TEST (AudioCodec, SilenceCodesToAFewBytesPerFrame)
{
    // The encoder is given room for the raw samples up front; what it returns is only what it wrote.
    juce::AudioBuffer<float> silence (2, 480000);
    silence.clear();
    juce::String codec;
    const auto block = AudioCodec::encodeAudioLossless (silence, 48000.0, codec);
    EXPECT_EQ (codec, "flac24");
    // Raw 24-bit samples would take 480000 * 2 * 3 = 2,880,000 bytes, so unused room left in the
    // block breaks this limit.
    EXPECT_LT (block.getSize(), 20000u);
    AudioStorage::Buffer decoded;
    double rate = 0.0;
    ASSERT_TRUE (AudioCodec::decodeAudio (block, decoded, rate));
    EXPECT_TRUE (testsignals::bitIdentical (*decoded, silence));
}

TEST (AudioCodec, AnythingElseRoundTripsAsFloatWav)
{
    struct Case
    {
        const char* name;
        float sample;
    };
    const std::vector<Case> cases {
        { "full scale", 1.0f },
        { "NaN", std::numeric_limits<float>::quiet_NaN() },
        { "between steps", 0.1f },
        { "beyond full scale", -2.5f },
    };
    for (const auto& c : cases)
    {
        auto audio = loud24BitAudio (2, 1000);
        audio.setSample (1, 500, c.sample);
        juce::String codec;
        const auto block = AudioCodec::encodeAudioLossless (audio, 44100.0, codec);
        EXPECT_EQ (codec, "f32") << c.name;
        // The block ends where the file says it does, with no room left over from the encoding.
        ASSERT_GT (block.getSize(), 8u);
        // A RIFF header holds at byte 4 the little-endian count of the bytes after its first
        // eight, hence the + 8.
        EXPECT_EQ ((size_t) juce::ByteOrder::littleEndianInt (static_cast<const char*> (block.getData()) + 4) + 8, block.getSize()) << c.name;

        AudioStorage::Buffer decoded;
        double rate = 0.0;
        ASSERT_TRUE (AudioCodec::decodeAudio (block, decoded, rate)) << c.name;
        EXPECT_EQ (rate, 44100.0);
        ASSERT_EQ (decoded->getNumSamples(), 1000);
        // Raw bytes are compared since a NaN is unequal to itself as a float. The NaN case rests
        // on this line, as the next one passes it without comparing.
        EXPECT_EQ (std::memcmp (decoded->getReadPointer (1), audio.getReadPointer (1), 1000 * sizeof (float)), 0) << c.name;
        EXPECT_TRUE (std::isnan (c.sample) || testsignals::bitIdentical (*decoded, audio)) << c.name;
    }
}

TEST (AudioCodec, AudioWithoutSamplesDecodesAgainWithItsChannels)
{
    // A project of a document without samples must open again once saved.
    for (const int channels : { 1, 2 })
    {
        juce::AudioBuffer<float> audio (channels, 0);
        juce::String codec;
        const auto block = AudioCodec::encodeAudioLossless (audio, 48000.0, codec);
        // An empty buffer passes isLosslessAt24Bit, yet float WAV is expected here, so the encoder
        // must not go by that test alone.
        EXPECT_EQ (codec, "f32");
        // The output starts with another shape, 3 channels by 10 samples, so a decode that leaves
        // it untouched cannot pass.
        auto decoded = std::make_shared<juce::AudioBuffer<float>> (3, 10);
        double rate = 0.0;
        ASSERT_TRUE (AudioCodec::decodeAudio (block, decoded, rate)) << channels;
        EXPECT_EQ (decoded->getNumChannels(), channels);
        EXPECT_EQ (decoded->getNumSamples(), 0);
        EXPECT_EQ (rate, 48000.0);
    }
}

TEST (AudioCodec, DecodingNonAudioLeavesTheOutputAlone)
{
    const juce::String text ("this is not an audio file, just some words to fill a block");
    const juce::MemoryBlock junk (text.toRawUTF8(), text.getNumBytesAsUTF8());
    const auto before = std::make_shared<juce::AudioBuffer<float>> (testsignals::constant (3, 10, 0.25f));
    auto out = before;
    double rate = 12345.0;
    EXPECT_FALSE (AudioCodec::decodeAudio (junk, out, rate));
    EXPECT_FALSE (AudioCodec::decodeAudio ({}, out, rate));
    EXPECT_EQ (out, before);
    EXPECT_EQ (rate, 12345.0);
}
