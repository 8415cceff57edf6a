#include "document/AudioFileReading.h"

#include "document/HugePages.h"
#include "document/PlatformAudioFormat.h"

#include <cmath>
#include <limits>

namespace
{
constexpr int framesPerRead = 1 << 16;

// Counts what a reader asks of the stream and what the stream gives, so a read that ran
// past the end of the data shows up instead of coming back as padded silence.
class ReadCountingStream : public juce::InputStream
{
public:
    explicit ReadCountingStream (std::unique_ptr<juce::InputStream> sourceToUse) : source (std::move (sourceToUse)) {}

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition (juce::int64 position) override { return source->setPosition (position); }

    int read (void* destBuffer, int maxBytesToRead) override
    {
        const int got = source->read (destBuffer, maxBytesToRead);
        requested += std::max (maxBytesToRead, 0);
        delivered += std::max (got, 0);
        return got;
    }

    void resetCounts() noexcept { requested = delivered = 0; }

    juce::int64 requested = 0, delivered = 0;

private:
    std::unique_ptr<juce::InputStream> source;
};

// JUCE's WAV and AIFF readers take samples straight from the stream, one fixed-size frame
// after another; the platform reader has already decoded everything it was given.
bool readsPcmFromTheStream (const juce::AudioFormatReader& reader)
{
    return reader.getFormatName() == "WAV file" || reader.getFormatName() == "AIFF file";
}

bool isDecodableDepth (unsigned int bits)
{
    return bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// How many frames to make room for, or -1 when the header describes nothing a document can
// hold. Lengths are never taken on trust: PCM cannot hold more frames than its bytes.
juce::int64 framesToRead (const juce::AudioFormatReader& reader, juce::int64 streamBytes, juce::String& reason)
{
    if (reader.numChannels > (unsigned int) AudioFileReading::maxChannels)
    {
        reason = "It has more than the " + juce::String (AudioFileReading::maxChannels) + " channels a document can hold.";
        return -1;
    }
    if (reader.numChannels == 0 || ! std::isfinite (reader.sampleRate) || reader.sampleRate < AudioFileReading::lowestSampleRate || reader.sampleRate > AudioFileReading::highestSampleRate || reader.lengthInSamples < 0)
        return -1;

    juce::int64 frames = reader.lengthInSamples;
    if (readsPcmFromTheStream (reader))
    {
        if (! isDecodableDepth (reader.bitsPerSample) || streamBytes < 0)
            return -1;
        const auto frameBytes = (juce::int64) reader.numChannels * (reader.bitsPerSample / 8);
        frames = std::min (frames, streamBytes / frameBytes);
    }
    else if (reader.getFormatName() != PlatformAudioFormat::formatName)
    {
        return -1; // a reader whose length could not be bounded
    }
    return frames <= std::numeric_limits<int>::max() ? frames : -1;
}

// Reads up to capacity frames block by block; stops where the stream ran dry.
bool readFrames (juce::AudioFormatReader& reader, ReadCountingStream& counter, int capacity,
                 AudioFileReading::Audio& audio)
{
    audio.samples.setSize ((int) reader.numChannels, capacity);
    hugepages::adviseFor (audio.samples);
    int frames = 0;
    while (frames < capacity)
    {
        const int count = std::min (framesPerRead, capacity - frames);
        counter.resetCounts();
        if (! reader.read (&audio.samples, frames, count, frames, true, true))
            return false;
        if (counter.delivered < counter.requested)
        {
            // Every frame costs the same number of bytes, so the bytes say how many arrived.
            frames += (int) (counter.delivered * count / counter.requested);
            audio.truncated = true;
            break;
        }
        frames += count;
    }
    audio.samples.setSize ((int) reader.numChannels, frames, true, false, true);
    return true;
}
}

namespace AudioFileReading
{
Outcome readStream (juce::AudioFormatManager& formats, std::unique_ptr<juce::InputStream> stream,
                    Audio& out, juce::String& reason)
{
    if (stream == nullptr)
        return Outcome::notAudio;

    auto counting = std::make_unique<ReadCountingStream> (std::move (stream));
    auto& counter = *counting;
    const auto streamBytes = counting->getTotalLength();

    try
    {
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::move (counting)));
        if (reader == nullptr)
            return Outcome::notAudio;

        const auto capacity = framesToRead (*reader, streamBytes, reason);
        if (capacity < 0)
            return Outcome::refused;

        Audio audio;
        audio.truncated = capacity < reader->lengthInSamples || platformReaderEndedEarly (*reader);
        // A decoder's output is taken over as it is; PCM is read block by block into the buffer.
        if (! takePlatformReaderSamples (*reader, audio.samples) && ! readFrames (*reader, counter, (int) capacity, audio))
            return Outcome::refused;
        audio.sampleRate = reader->sampleRate;
        audio.bitsPerSample = (int) reader->bitsPerSample;
        audio.layout = reader->getChannelLayout();
        out = std::move (audio);
        return Outcome::read;
    }
    catch (const std::exception&)
    {
        // Out of memory, or a length no container can take: refused, nothing changed.
        return Outcome::refused;
    }
}

bool readFile (juce::AudioFormatManager& formats, const juce::File& file, Audio& out, juce::String& error)
{
    Audio audio;
    juce::String reason;
    const auto outcome = readStream (formats, file.createInputStream(), audio, reason);
    // A file cut off before its first whole frame holds nothing to open.
    if (outcome == Outcome::read && ! (audio.truncated && audio.samples.getNumSamples() == 0))
    {
        out = std::move (audio);
        return true;
    }
    error = "Could not read: " + file.getFullPathName() + (reason.isEmpty() ? juce::String() : ". " + reason);
    return false;
}

bool readBlock (juce::AudioFormatManager& formats, const juce::MemoryBlock& data, Audio& out)
{
    Audio audio;
    juce::String reason;
    if (readStream (formats, std::make_unique<juce::MemoryInputStream> (data, false), audio, reason) != Outcome::read || audio.truncated)
        return false;
    out = std::move (audio);
    return true;
}
}
