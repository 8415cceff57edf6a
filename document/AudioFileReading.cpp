#include "document/AudioFileReading.h"

#include "document/PlatformAudioFormat.h"
#include "storage/AudioStorage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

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
        if (firstReadPosition < 0)
            firstReadPosition = source->getPosition();
        const int got = source->read (destBuffer, maxBytesToRead);
        requested += std::max (maxBytesToRead, 0);
        delivered += std::max (got, 0);
        return got;
    }

    void resetCounts() noexcept
    {
        requested = delivered = 0;
        firstReadPosition = -1;
    }

    juce::int64 requested = 0, delivered = 0;
    juce::int64 firstReadPosition = -1; // where the first read since resetCounts() began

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

// A header (or a decoder that stopped at the limit) that counts more frames than a document
// holds, at a rate the limit can be stated at. The count is believed here only to refuse the
// file before anything is sized from it.
bool countsTooManyFrames (const juce::AudioFormatReader& reader)
{
    return reader.lengthInSamples > AudioFileReading::maxFrames && reader.numChannels > 0 && reader.numChannels <= (unsigned int) AudioFileReading::maxChannels && std::isfinite (reader.sampleRate) && reader.sampleRate >= AudioFileReading::lowestSampleRate && reader.sampleRate <= AudioFileReading::highestSampleRate;
}

juce::String withThousands (juce::int64 number)
{
    auto digits = juce::String (number);
    for (int at = digits.length() - 3; at > 0; at -= 3)
        digits = digits.substring (0, at) + "," + digits.substring (at);
    return digits;
}

juce::String hoursAndMinutes (double seconds)
{
    const auto minutes = (juce::int64) std::floor (seconds / 60.0);
    return juce::String (minutes / 60) + " h " + juce::String (minutes % 60) + " min";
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

// JUCE's WAV reader takes 5760 bytes from the stream at a time and converts every sample
// through a generic converter, which costs more than reading the file. Its samples are simple
// enough to read here in large blocks with one conversion pass, giving exactly the floats
// JUCE's reader gives: integers scaled by 2^-(bits-1) (8-bit data is unsigned around 128) and
// 32-bit floats as they are, NaN included.
struct WavSamples
{
    juce::int64 dataStart = 0; // the stream position of the first frame
    int numChannels = 0;
    int bytesPerSample = 0;
    bool isFloat = false;

    int frameBytes() const noexcept { return numChannels * bytesPerSample; }
};

constexpr int bytesPerBlock = 1 << 20;

// Where the reader takes its first frame from: asked of the reader itself, so that the data
// offset is the one its own header parsing found.
std::optional<WavSamples> wavSamplesOf (juce::AudioFormatReader& reader, ReadCountingStream& counter)
{
    const auto bits = reader.bitsPerSample;
    if (reader.getFormatName() != "WAV file" || ! isDecodableDepth (bits) || (reader.usesFloatingPointData && bits != 32) || reader.lengthInSamples <= 0)
        return {};

    juce::AudioBuffer<float> firstFrame ((int) reader.numChannels, 1);
    counter.resetCounts();
    if (! reader.read (&firstFrame, 0, 1, 0, true, true) || counter.firstReadPosition < 0)
        return {};
    return WavSamples { counter.firstReadPosition, (int) reader.numChannels, (int) bits / 8, reader.usesFloatingPointData };
}

template <typename Decode>
void deinterleave (const char* bytes, const WavSamples& layout, int frames, juce::AudioBuffer<float>& audio, int startFrame, Decode decode)
{
    const auto frameBytes = (size_t) layout.frameBytes();
    for (int c = 0; c < layout.numChannels; ++c)
    {
        const char* source = bytes + (size_t) (c * layout.bytesPerSample);
        auto* destination = audio.getWritePointer (c, startFrame);
        for (int i = 0; i < frames; ++i, source += frameBytes)
            destination[i] = decode (source);
    }
}

// Stereo float, the program's own format and the most common one, in one pass over both
// channels four frames at a time.
int splitStereoFloats (const char* bytes, int frames, float* left, float* right) noexcept
{
    int i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= frames; i += 4)
    {
        const auto first = _mm_loadu_ps (reinterpret_cast<const float*> (bytes) + 2 * i);
        const auto second = _mm_loadu_ps (reinterpret_cast<const float*> (bytes) + 2 * i + 4);
        _mm_storeu_ps (left + i, _mm_shuffle_ps (first, second, _MM_SHUFFLE (2, 0, 2, 0)));
        _mm_storeu_ps (right + i, _mm_shuffle_ps (first, second, _MM_SHUFFLE (3, 1, 3, 1)));
    }
#endif
    juce::ignoreUnused (bytes, left, right);
    return i;
}

void convertWavFrames (const char* bytes, const WavSamples& layout, int frames, juce::AudioBuffer<float>& audio, int startFrame)
{
    if (frames <= 0)
        return;
    if (layout.isFloat && layout.numChannels == 2)
    {
        const int done = splitStereoFloats (bytes, frames, audio.getWritePointer (0, startFrame), audio.getWritePointer (1, startFrame));
        bytes += (size_t) done * 8;
        frames -= done;
        startFrame += done;
        if (frames == 0)
            return;
    }
    switch (layout.bytesPerSample)
    {
        case 1:
            deinterleave (bytes, layout, frames, audio, startFrame, [] (const char* s)
                          { return (float) ((int) (juce::uint8) *s - 128) * 0x1p-7f; });
            break;
        case 2:
            deinterleave (bytes, layout, frames, audio, startFrame, [] (const char* s)
                          { return (float) (juce::int16) juce::ByteOrder::littleEndianShort (s) * 0x1p-15f; });
            break;
        case 3:
            deinterleave (bytes, layout, frames, audio, startFrame, [] (const char* s)
                          { return (float) juce::ByteOrder::littleEndian24Bit (s) * 0x1p-23f; });
            break;
        default:
            if (layout.isFloat)
                deinterleave (bytes, layout, frames, audio, startFrame, [] (const char* s)
                              {
                                  float sample;
                                  std::memcpy (&sample, s, sizeof (float));
                                  return sample; });
            else
                deinterleave (bytes, layout, frames, audio, startFrame, [] (const char* s)
                              { return (float) (juce::int32) juce::ByteOrder::littleEndianInt (s) * 0x1p-31f; });
            break;
    }
}

// Reads as much as the stream holds up to size bytes; a stream may deliver less than asked
// before its end.
int readFully (juce::InputStream& stream, char* destination, int size)
{
    int total = 0;
    while (total < size)
    {
        const int got = stream.read (destination + total, size - total);
        if (got <= 0)
            break;
        total += got;
    }
    return total;
}

// Fills a buffer of up to capacity frames block by block: readBlock (at, count) writes count
// frames at frame at and answers how many arrived, or -1 when reading failed. A short block
// means the stream ran dry: the audio is marked truncated and ends with what arrived.
template <typename ReadBlock>
bool readInBlocks (int numChannels, int capacity, int framesPerBlock, AudioFileReading::Audio& audio, ReadBlock&& readBlock)
{
    audio.samples = AudioStorage::allocate (numChannels, capacity);
    int frames = 0;
    while (frames < capacity)
    {
        // A worker asked to stop (an export preview whose dialog closes) gives up the read.
        if (juce::Thread::currentThreadShouldExit())
            return false;
        const int count = std::min (framesPerBlock, capacity - frames);
        const int arrived = readBlock (frames, count);
        if (arrived < 0)
            return false;
        frames += arrived;
        if (arrived < count)
        {
            audio.truncated = true;
            break;
        }
    }
    AudioStorage::shorten (*audio.samples, frames);
    return true;
}

// WAV data in large blocks, converted straight into the buffer.
bool readWavFrames (ReadCountingStream& stream, const WavSamples& layout, int capacity, AudioFileReading::Audio& audio)
{
    if (! stream.setPosition (layout.dataStart))
        return false;
    const int frameBytes = layout.frameBytes();
    const int framesPerBlock = std::max (1, bytesPerBlock / frameBytes);
    juce::HeapBlock<char> block ((size_t) (std::min (framesPerBlock, std::max (capacity, 1)) * frameBytes)); // every byte used is read first
    return readInBlocks (layout.numChannels, capacity, framesPerBlock, audio, [&] (int at, int count)
                         {
                             const int whole = readFully (stream, block.get(), count * frameBytes) / frameBytes;
                             convertWavFrames (block.get(), layout, whole, *audio.samples, at);
                             return whole; });
}

// Any other format through its JUCE reader.
bool readFrames (juce::AudioFormatReader& reader, ReadCountingStream& counter, int capacity,
                 AudioFileReading::Audio& audio)
{
    return readInBlocks ((int) reader.numChannels, capacity, framesPerRead, audio, [&] (int at, int count)
                         {
                             counter.resetCounts();
                             if (! reader.read (audio.samples.get(), at, count, at, true, true))
                                 return -1;
                             // Every frame costs the same number of bytes, so the bytes say how many arrived.
                             if (counter.delivered < counter.requested)
                                 return (int) (counter.delivered * count / counter.requested);
                             return count; });
}
}

namespace AudioFileReading
{
juce::String kiloHertz (double sampleRate)
{
    return juce::String (sampleRate / 1000.0, 3).trimCharactersAtEnd ("0").trimCharactersAtEnd (".") + " kHz";
}

juce::String framesLimit (double sampleRate, juce::int64 mostFrames)
{
    return "DOR EZ holds at most " + withThousands (mostFrames) + " frames per file (" + hoursAndMinutes ((double) mostFrames / sampleRate) + " at " + kiloHertz (sampleRate) + ")";
}

juce::String tooLongToOpen (juce::int64 frames, double sampleRate)
{
    return "This recording is too long to open: " + framesLimit (sampleRate) + "; this one has " + (frames >= 0 ? withThousands (frames) : juce::String ("more")) + ".";
}

juce::String tooLongToResample (juce::int64 frames, double newSampleRate)
{
    return "This recording is too long to convert to " + kiloHertz (newSampleRate) + ": " + framesLimit (newSampleRate) + "; converted, this one would have " + withThousands (frames) + ".";
}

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

        if (countsTooManyFrames (*reader))
        {
            reason = tooLongToOpen (platformReaderStoppedAtLimit (*reader) ? -1 : reader->lengthInSamples, reader->sampleRate);
            return Outcome::tooLong;
        }
        const auto capacity = framesToRead (*reader, streamBytes, reason);
        if (capacity < 0)
            return Outcome::refused;

        Audio audio;
        audio.truncated = capacity < reader->lengthInSamples || platformReaderEndedEarly (*reader);
        // A decoder's output lies in the budgeted storage already; PCM is read block by block
        // into a buffer made there.
        if (auto decoded = takePlatformReaderSamples (*reader))
        {
            audio.samples = std::move (decoded);
        }
        else
        {
            const auto wav = wavSamplesOf (*reader, counter);
            if (! (wav ? readWavFrames (counter, *wav, (int) capacity, audio) : readFrames (*reader, counter, (int) capacity, audio)))
                return Outcome::refused;
        }
        audio.sampleRate = reader->sampleRate;
        audio.bitsPerSample = (int) reader->bitsPerSample;
        audio.layout = reader->getChannelLayout();
        out = std::move (audio);
        return Outcome::read;
    }
    catch (const AudioStorage::NoRoom& noRoom)
    {
        reason = noRoom.what();
        return Outcome::noRoom;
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
    if (outcome == Outcome::read && ! (audio.truncated && audio.samples->getNumSamples() == 0))
    {
        out = std::move (audio);
        return true;
    }
    // The file is not damaged: only its length is beyond what a document holds.
    if (outcome == Outcome::tooLong)
        error = reason;
    else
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
