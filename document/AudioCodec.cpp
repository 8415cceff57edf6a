#include "document/AudioCodec.h"

#include "document/AudioFileReading.h"
#include "document/ExactPcmWriter.h"
#include "document/FlacCheck.h"
#include "document/FlacFileWriter.h"
#include "document/PlatformAudioFormat.h"

#include <cmath>

namespace
{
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
    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        const auto* samples = audio.getReadPointer (c);
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const double scaled = (double) samples[i] * 8388608.0;
            if (! (scaled >= -8388608.0 && scaled <= 8388607.0) || scaled != std::floor (scaled))
                return false;
        }
    }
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

bool decodeAudio (const juce::MemoryBlock& data, juce::AudioBuffer<float>& out, double& sampleRateOut)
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
}
