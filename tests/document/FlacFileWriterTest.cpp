#include "document/FlacFileWriter.h"
#include "document/ExactPcmWriter.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

namespace
{
juce::MemoryBlock encode (juce::AudioFormat& format, const juce::AudioBuffer<float>& audio, int bits)
{
    juce::MemoryBlock block;
    auto stream = std::make_unique<juce::MemoryOutputStream> (block, false);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), 48000.0, (unsigned int) audio.getNumChannels(), bits, {}, 0));
    if (writer == nullptr)
        return {};
    stream.release();
    EXPECT_TRUE (ExactPcmWriter::write (*writer, audio));
    writer.reset();
    return block;
}
}

// The aligned samples and our writer give JUCE's writer's file byte for byte, stream
// information included; loud noise reaches both ends of the range.
TEST (FlacFileWriter, WritesTheSameBytesAsJucesWriter)
{
    struct Case
    {
        int channels, samples, bits;
    };
    for (const auto& c : { Case { 2, 100000, 24 }, Case { 1, 5000, 16 }, Case { 6, 70000, 24 }, Case { 2, 1, 16 } })
    {
        const auto audio = testsignals::noise (c.channels, c.samples, 1.2f, c.channels + c.bits);
        juce::FlacAudioFormat juces;
        FlacFileFormat ours;
        const auto expected = encode (juces, audio, c.bits);
        const auto actual = encode (ours, audio, c.bits);
        ASSERT_GT (expected.getSize(), 42u) << c.channels;
        EXPECT_TRUE (expected == actual) << c.channels << " channels, " << c.bits << " bits";
    }
}

// Samples in the top bits, as other callers give them, are shifted down on the way.
TEST (FlacFileWriter, TakesTopAlignedSamplesToo)
{
    const auto audio = testsignals::noise (2, 20000, 0.8f, 3);
    std::vector<std::vector<int>> ints (2, std::vector<int> (20000));
    for (int c = 0; c < 2; ++c)
        ExactPcmWriter::toTopAlignedInts (audio.getReadPointer (c), ints[(size_t) c].data(), 20000, 24);
    const int* channels[] = { ints[0].data(), ints[1].data(), nullptr };

    const auto viaTopBits = [&] (juce::AudioFormat& format)
    {
        juce::MemoryBlock block;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (new juce::MemoryOutputStream (block, false), 48000.0, 2, 24, {}, 0));
        EXPECT_TRUE (writer->write (channels, 20000));
        writer.reset();
        return block;
    };
    juce::FlacAudioFormat juces;
    FlacFileFormat ours;
    EXPECT_TRUE (viaTopBits (juces) == viaTopBits (ours));
}

// FLAC holds at most eight channels and 16 or 24 bits here: no writer, and the stream stays
// the caller's.
TEST (FlacFileWriter, RefusesWhatFlacCannotHold)
{
    FlacFileFormat format;
    juce::MemoryOutputStream stream;
    EXPECT_EQ (format.createWriterFor (&stream, 48000.0, 9, 24, {}, 0), nullptr);
    EXPECT_EQ (format.createWriterFor (&stream, 48000.0, 2, 20, {}, 0), nullptr);
    EXPECT_EQ (format.createWriterFor (nullptr, 48000.0, 2, 24, {}, 0), nullptr);
    EXPECT_TRUE (stream.write ("x", 1));
}
