#include "document/AudioFileReading.h"
#include "document/PlatformAudioFormat.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
struct WavCase
{
    const char* name;
    int formatTag; // 1 integer PCM, 3 IEEE float
    int bits;
    int channels;
    int frames;
    bool chunkBeforeData = false; // a LIST chunk between the format and the data
    int missingBytes = 0;         // cut off this many bytes before the declared end
};

void putLe (juce::MemoryOutputStream& out, juce::uint32 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.writeByte ((char) ((value >> (8 * i)) & 0xff));
}

// Every byte random, so integer samples reach both ends of their range and float samples
// include NaN, infinities and denormals.
juce::MemoryBlock wavWithRandomSamples (const WavCase& c)
{
    const auto dataBytes = (juce::uint32) (c.frames * c.channels * c.bits / 8);
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    putLe (out, 0, 4); // patched below
    out.write ("WAVEfmt ", 8);
    putLe (out, 16, 4);
    putLe (out, (juce::uint32) c.formatTag, 2);
    putLe (out, (juce::uint32) c.channels, 2);
    putLe (out, 48000, 4);
    putLe (out, (juce::uint32) (48000 * c.channels * c.bits / 8), 4);
    putLe (out, (juce::uint32) (c.channels * c.bits / 8), 2);
    putLe (out, (juce::uint32) c.bits, 2);
    if (c.chunkBeforeData)
    {
        out.write ("LIST", 4);
        putLe (out, 6, 4);
        out.write ("INFOab", 6);
    }
    out.write ("data", 4);
    putLe (out, dataBytes, 4);
    juce::Random random (c.bits * 1000 + c.channels);
    for (juce::uint32 i = 0; i + (juce::uint32) c.missingBytes < dataBytes; ++i)
        out.writeByte ((char) random.nextInt (256));
    auto block = out.getMemoryBlock();
    const auto riffLength = (juce::uint32) block.getSize() - 8;
    std::memcpy (static_cast<char*> (block.getData()) + 4, &riffLength, 4);
    return block;
}

// What JUCE's own WAV reader makes of the same bytes, for the frames it is asked for.
juce::AudioBuffer<float> readWithJuce (const juce::MemoryBlock& bytes, int frames)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::MemoryInputStream (bytes, false), true));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> audio ((int) reader->numChannels, frames);
    reader->read (&audio, 0, frames, 0, true, true);
    return audio;
}

bool sameBits (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), (size_t) a.getNumSamples() * sizeof (float)) != 0)
            return false;
    return true;
}
}

// WAV samples are read in large blocks and converted here rather than by JUCE's reader; the
// result has to be exactly what JUCE's reader gives, across block boundaries and cut-off data.
TEST (AudioFileReading, WavSamplesAreExactlyThoseOfJucesReader)
{
    const std::vector<WavCase> cases {
        { "8-bit mono", 1, 8, 1, 70000 },
        { "16-bit stereo", 1, 16, 2, 300001 },
        { "24-bit three channels over several blocks", 1, 24, 3, 150000 },
        { "32-bit integer stereo", 1, 32, 2, 140000 },
        { "32-bit float stereo with a chunk before the data", 3, 32, 2, 140000, true },
        { "32-bit float five channels", 3, 32, 5, 60000 },
        { "24-bit stereo cut inside a frame", 1, 24, 2, 200000, true, 7 },
        { "16-bit mono cut inside a sample", 1, 16, 1, 600000, false, 1 },
    };
    juce::AudioFormatManager formats;
    registerAudioFormats (formats);
    for (const auto& c : cases)
    {
        const auto bytes = wavWithRandomSamples (c);
        AudioFileReading::Audio audio;
        juce::String reason;
        ASSERT_EQ (AudioFileReading::readStream (formats, std::make_unique<juce::MemoryInputStream> (bytes, false), audio, reason),
                   AudioFileReading::Outcome::read)
            << c.name;
        const int wholeFrames = (c.frames * c.channels * c.bits / 8 - c.missingBytes) / (c.channels * c.bits / 8);
        EXPECT_EQ (audio.samples->getNumSamples(), wholeFrames) << c.name;
        EXPECT_EQ (audio.truncated, c.missingBytes > 0) << c.name;
        EXPECT_TRUE (sameBits (*audio.samples, readWithJuce (bytes, wholeFrames))) << c.name;
    }
}
