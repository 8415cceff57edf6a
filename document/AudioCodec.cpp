#include "document/AudioCodec.h"

#include "document/AudioFileReading.h"
#include "document/ExactPcmWriter.h"
#include "document/FlacCheck.h"
#include "document/FlacFileWriter.h"
#include "document/ForwardingStream.h"
#include "document/PlatformAudioFormat.h"

#include <algorithm>
#include <cmath>

namespace
{
bool isLosslessAt24Bit (const juce::AudioBuffer<float>& audio, int numSamples)
{
    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        const auto* samples = audio.getReadPointer (c);
        for (int i = 0; i < numSamples; ++i)
        {
            const double scaled = (double) samples[i] * 8388608.0;
            if (! (scaled >= -8388608.0 && scaled <= 8388607.0) || scaled != std::floor (scaled))
                return false;
        }
    }
    return true;
}

// Calls useBlock (block, count) for every block of the version in order; stops at the first false.
template <typename UseBlock>
bool forEachBlock (const SourceAudio::Version& audio, UseBlock&& useBlock)
{
    const auto total = audio.getNumSamples();
    juce::AudioBuffer<float> block (std::max (1, audio.getNumChannels()), std::clamp (total, 1, AudioCodec::framesPerBlock));
    block.clear();
    for (int done = 0; done < total;)
    {
        const auto count = std::min (AudioCodec::framesPerBlock, total - done);
        if (audio.getNumChannels() > 0)
            audio.read (block, 0, done, count);
        if (! useBlock (block, count))
            return false;
        done += count;
    }
    return true;
}

bool encodeBlocks (juce::AudioFormatWriter& writer, const SourceAudio::Version& audio)
{
    return forEachBlock (audio, [&writer] (const juce::AudioBuffer<float>& block, int count)
                         {
                             // A worker asked to stop ends here.
                             return ! juce::Thread::currentThreadShouldExit() && ExactPcmWriter::write (writer, block, 0, count); });
}

juce::MemoryBlock writeToMemory (juce::AudioFormat& format, int bitsPerSample,
                                 const juce::AudioBuffer<float>& audio, double sampleRate)
{
    juce::MemoryBlock block;
    auto stream = std::make_unique<juce::MemoryOutputStream> (block, false);
    // The stream grows its block by at most a megabyte at a time, so an hour of audio would be
    // copied hundreds of times over; the samples at the written depth (which lossless coding
    // seldom exceeds) plus room for headers are asked for at once, and untouched pages cost nothing.
    const auto rawBytes = (size_t) audio.getNumSamples() * (size_t) audio.getNumChannels() * (size_t) (bitsPerSample / 8);
    stream->preallocate (rawBytes + rawBytes / 64 + 65536);
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), sampleRate,
                                                                             (unsigned int) audio.getNumChannels(),
                                                                             bitsPerSample, {}, 0));
    if (writer == nullptr)
        return {};
    stream.release(); // the writer owns it now

    if (! ExactPcmWriter::write (*writer, audio))
        return {};
    writer.reset(); // finishes the file and flushes the stream into the block
    return block;
}
}

namespace AudioCodec
{
bool isLosslessAt24Bit (const juce::AudioBuffer<float>& audio)
{
    return ::isLosslessAt24Bit (audio, audio.getNumSamples());
}

juce::String losslessCodecFor (const SourceAudio::Version& audio)
{
    // As encodeAudioLossless: audio without samples goes the float way.
    const auto lossless = audio.getNumSamples() > 0 && forEachBlock (audio, [] (const juce::AudioBuffer<float>& block, int count)
                                                                     { return ::isLosslessAt24Bit (block, count); });
    return lossless ? "flac24" : "f32";
}

juce::String entryName (const juce::String& prefix, const juce::String& codec)
{
    return prefix + (codec == "flac24" ? ".flac" : ".f32.wav");
}

bool encodeAudio (const SourceAudio::Version& audio, double sampleRate, const juce::String& codec, juce::OutputStream& out)
{
    const auto channels = (unsigned int) std::max (1, audio.getNumChannels());
    if (codec == "flac24")
    {
        // The settings of the FLAC format's own writer, so the bytes are those encodeAudioLossless gives.
        auto stream = std::make_unique<ForwardingStream> (out);
        FlacFileWriter writer (stream.get(), sampleRate, channels, 24, 0, true);
        if (! writer.isOpen())
            return false;
        stream.release(); // the writer owns it now
        return encodeBlocks (writer, audio) && writer.finish();
    }
    juce::WavAudioFormat wav;
    auto stream = std::make_unique<ForwardingStream> (out);
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, channels, 32, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now
    if (! encodeBlocks (*writer, audio))
        return false;
    writer.reset(); // writes the header's sizes
    return true;
}

juce::MemoryBlock encodeAudioLossless (const juce::AudioBuffer<float>& audio, double sampleRate, juce::String& codecOut)
{
    // A FLAC stream without samples opens in no reader (its length of 0 means "unknown"): audio
    // without samples goes the float way, whose empty data chunk reads back as it was.
    if (audio.getNumSamples() > 0 && isLosslessAt24Bit (audio))
    {
        FlacFileFormat flac;
        auto block = writeToMemory (flac, 24, audio, sampleRate);
        if (! block.isEmpty() && FlacCheck::reproduces (block, audio))
        {
            codecOut = "flac24";
            return block;
        }
    }

    codecOut = "f32";
    juce::WavAudioFormat wav;
    return writeToMemory (wav, 32, audio, sampleRate);
}

bool decodeAudio (const juce::MemoryBlock& data, AudioStorage::Buffer& out, double& sampleRateOut)
{
    juce::AudioFormatManager formats;
    registerAudioFormats (formats);
    AudioFileReading::Audio audio;
    if (! AudioFileReading::readBlock (formats, data, audio))
        return false;
    out = std::move (audio.samples);
    sampleRateOut = audio.sampleRate;
    return true;
}

Decoded decodeAudio (std::unique_ptr<juce::InputStream> stream, AudioStorage::Buffer& out, double& sampleRateOut,
                     juce::String& reason)
{
    juce::AudioFormatManager formats;
    registerAudioFormats (formats);
    AudioFileReading::Audio audio;
    juce::String why;
    const auto outcome = AudioFileReading::readStream (formats, std::move (stream), audio, why);
    if (outcome == AudioFileReading::Outcome::noRoom)
    {
        reason = why;
        return Decoded::noRoom;
    }
    // The program wrote it whole: any truncation is damage.
    if (outcome != AudioFileReading::Outcome::read || audio.truncated)
        return Decoded::undecodable;
    out = std::move (audio.samples);
    sampleRateOut = audio.sampleRate;
    return Decoded::audio;
}
}
