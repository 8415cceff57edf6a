#include "document/CheckedPcmFormats.h"

#include "document/AudioFileReading.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
// Four bytes of the header that JUCE's parser must see otherwise, at their stream position.
struct Patch
{
    juce::int64 position = 0;
    char bytes[4] {};
};

// Patches in ascending position.
using Patches = std::vector<Patch>;

Patch hiddenName (juce::int64 position)
{
    // "JUNK" is a chunk JUCE skips by its length without reading it.
    return { position, { 'J', 'U', 'N', 'K' } };
}

// Passes a stream through, showing every patch's bytes in place of the source's. Positions
// and lengths are those of the source.
class PatchedStream : public juce::InputStream
{
public:
    PatchedStream (juce::InputStream& sourceToUse, Patches patchesToUse)
        : source (sourceToUse), patches (std::move (patchesToUse))
    {
    }

    ~PatchedStream() override
    {
        if (ownsSource)
            delete &source;
    }

    bool ownsSource = false;

    juce::int64 getTotalLength() override { return source.getTotalLength(); }
    bool isExhausted() override { return source.isExhausted(); }
    juce::int64 getPosition() override { return source.getPosition(); }
    bool setPosition (juce::int64 position) override { return source.setPosition (position); }

    int read (void* destBuffer, int maxBytesToRead) override
    {
        const auto start = source.getPosition();
        const int got = source.read (destBuffer, maxBytesToRead);
        if (got <= 0)
            return got;

        auto* bytes = static_cast<char*> (destBuffer);
        const auto from = std::lower_bound (patches.begin(), patches.end(), start - 3, [] (const Patch& patch, juce::int64 position)
                                            { return patch.position < position; });
        for (auto patch = from; patch != patches.end() && patch->position < start + got; ++patch)
            for (int i = 0; i < 4; ++i)
                if (const auto at = patch->position + i - start; at >= 0 && at < got)
                    bytes[at] = patch->bytes[i];
        return got;
    }

private:
    juce::InputStream& source;
    const Patches patches;
};

struct ChunkHeader
{
    char id[4] {};
    juce::uint32 length = 0;

    bool is (const char* name) const { return std::equal (id, id + 4, name); }
};

// Reads size bytes at position, zero-filled where the stream ends (as JUCE's readers see it).
juce::MemoryBlock bytesAt (juce::InputStream& in, juce::int64 position, size_t size)
{
    juce::MemoryBlock block (size, true);
    if (in.setPosition (position))
        in.read (block.getData(), (int) size);
    return block;
}

bool hasTag (const juce::MemoryBlock& bytes, const char* tag)
{
    return bytes.getSize() >= 4 && std::equal (tag, tag + 4, static_cast<const char*> (bytes.getData()));
}

ChunkHeader chunkAt (juce::InputStream& in, juce::int64 position, bool bigEndian)
{
    const auto bytes = bytesAt (in, position, 8);
    ChunkHeader header;
    std::copy_n (static_cast<const char*> (bytes.getData()), 4, header.id);
    const auto* size = static_cast<const juce::uint8*> (bytes.getData()) + 4;
    header.length = bigEndian ? juce::ByteOrder::bigEndianInt (size) : juce::ByteOrder::littleEndianInt (size);
    return header;
}

bool isOggVorbisInWav (int formatTag)
{
    return formatTag == 0x674f || formatTag == 0x6750 || formatTag == 0x6751 || formatTag == 0x676f || formatTag == 0x6770 || formatTag == 0x6771;
}

constexpr int extensibleFormatTag = 0xfffe;

// A header refused before JUCE opens it, for a reason the refusal can state.
struct HeaderRefusal
{
    int tooManyChannels = 0;
    // An AIFF frame count beyond a document's (JUCE reads it as a negative number).
    juce::int64 tooManyFrames = 0;
    int channels = 0;
    double sampleRate = 0.0;
};

// An AIFF rate: an 80-bit big-endian extended float.
double extendedFloat (const juce::uint8* bytes)
{
    const int exponent = ((bytes[0] & 0x7f) << 8) | bytes[1];
    juce::uint64 mantissa = 0;
    for (int i = 2; i < 10; ++i)
        mantissa = (mantissa << 8) | bytes[i];
    return std::ldexp ((double) mantissa, exponent - 16383 - 63);
}

// JUCE turns an extensible header's channel mask into a juce::BigInteger through an int, whose
// negation is undefined for the top bit alone. That bit ("all speakers") names no channel, so
// JUCE is shown the mask without it; every other bit reaches it as written.
Patch channelMaskWithoutTopBit (juce::InputStream& in, juce::int64 position)
{
    const auto bytes = bytesAt (in, position, 4);
    const auto mask = juce::ByteOrder::littleEndianInt (bytes.getData()) & 0x7fffffffu;
    Patch patch { position, {} };
    for (int i = 0; i < 4; ++i)
        patch.bytes[i] = (char) ((mask >> (8 * i)) & 0xff);
    return patch;
}

// Larger sound data than any disk holds: JUCE adds it to a position without checking.
constexpr juce::int64 largestDataLength = juce::int64 (1) << 48;

// Follows JUCE's walk over a RIFF/RF64 WAVE file. Fills patches and returns true when JUCE
// can open it safely. The walk never stops before JUCE's does.
bool walkWav (juce::InputStream& in, juce::int64 start, Patches& patches, HeaderRefusal& refusal)
{
    const auto total = in.getTotalLength();
    const auto riff = chunkAt (in, start, false);
    const bool isRf64 = riff.is ("RF64");
    if ((! riff.is ("RIFF") && ! isRf64) || ! hasTag (bytesAt (in, start + 8, 4), "WAVE"))
        return false;

    juce::uint64 end = (juce::uint64) riff.length + (juce::uint64) (start + 8);
    juce::int64 position = start + 12;
    juce::int64 rf64DataLength = 0;
    if (isRf64)
    {
        const auto ds64 = chunkAt (in, position, false);
        if (! ds64.is ("ds64") || ds64.length < 28)
            return false;
        juce::MemoryInputStream sizes (bytesAt (in, position + 8, 16), true);
        end = (juce::uint64) sizes.readInt64() + (juce::uint64) (start + 8);
        rf64DataLength = sizes.readInt64();
        if (rf64DataLength < 0 || rf64DataLength > largestDataLength)
            return false;
        position += 8 + ds64.length + (ds64.length & 1);
    }

    bool sawFormat = false, sawData = false;
    while ((juce::uint64) position < end && position + 8 <= total)
    {
        const auto header = chunkAt (in, position, false);
        const auto body = position + 8;
        auto chunkEnd = body + header.length + (header.length & 1);

        if (header.is ("fmt "))
        {
            juce::MemoryInputStream fields (bytesAt (in, body, 16), true);
            const int formatTag = (juce::uint16) fields.readShort();
            const int channels = (juce::uint16) fields.readShort();
            fields.skipNextBytes (10);
            const int bits = (juce::uint16) fields.readShort();
            // For an extensible header JUCE names every channel while opening, and past the
            // discrete channels a channel set can number that is undefined behaviour.
            if (formatTag == extensibleFormatTag && channels > AudioFileReading::maxChannels)
            {
                refusal.tooManyChannels = channels;
                return false;
            }
            // Above 64 bits JUCE guesses a frame size by dividing two header fields.
            if (bits > 64 || isOggVorbisInWav (formatTag))
                return false;
            if (formatTag == extensibleFormatTag && header.length >= 40)
                patches.push_back (channelMaskWithoutTopBit (in, body + 20));
            sawFormat = true;
        }
        else if (header.is ("data"))
        {
            if (isRf64 && rf64DataLength > 0)
                chunkEnd = body + rf64DataLength + (rf64DataLength & 1);
            sawData = true;
        }
        else
        {
            patches.push_back (hiddenName (position));
            if (header.length == 0)
                break; // JUCE stops at an empty chunk it does not know
        }
        position = chunkEnd;
    }
    return sawFormat && sawData;
}

// The same for an AIFF or AIFF-C file.
bool walkAiff (juce::InputStream& in, juce::int64 start, Patches& patches, HeaderRefusal& refusal)
{
    const auto total = in.getTotalLength();
    const auto form = chunkAt (in, start, true);
    const auto kind = bytesAt (in, start + 8, 4);
    if (! form.is ("FORM") || ! (hasTag (kind, "AIFF") || hasTag (kind, "AIFC")))
        return false;

    const auto end = start + 8 + (juce::int64) (juce::int32) form.length;
    juce::int64 position = start + 12;
    bool sawCommon = false, sawSound = false;
    juce::int64 declaredFrames = 0;
    while (position < end && position + 8 <= total)
    {
        const auto header = chunkAt (in, position, true);
        const auto body = position + 8;
        if (header.is ("COMM"))
        {
            const auto fields = bytesAt (in, body, 18);
            const auto* bytes = static_cast<const juce::uint8*> (fields.getData());
            declaredFrames = (juce::int32) juce::ByteOrder::bigEndianInt (bytes + 2);
            if (const auto frames = (juce::int64) juce::ByteOrder::bigEndianInt (bytes + 2); frames > AudioFileReading::maxFrames)
            {
                refusal = { 0, frames, (int) juce::ByteOrder::bigEndianShort (bytes), extendedFloat (bytes + 8) };
                return false;
            }
            sawCommon = true;
        }
        else if (header.is ("SSND"))
        {
            juce::MemoryInputStream fields (bytesAt (in, body, 4), true);
            const auto offset = fields.readIntBigEndian();
            if (offset < 0 || (juce::int64) offset > (juce::int64) header.length)
                return false;
            sawSound = true;
        }
        else if (! header.is ("FVER"))
        {
            patches.push_back (hiddenName (position));
        }
        const auto chunkEnd = body + header.length;
        position = chunkEnd + (chunkEnd & 1);
    }
    // Without sound data JUCE would read the header itself as samples.
    return sawCommon && (sawSound || declaredFrames == 0);
}

// Stands for a header with more channels or frames than a document holds, which JUCE must not
// open, so that the refusal can say why. It reads nothing.
class RefusedHeaderReader : public juce::AudioFormatReader
{
public:
    RefusedHeaderReader (juce::InputStream* source, const juce::String& nameOfFormat, const HeaderRefusal& refusal)
        : juce::AudioFormatReader (source, nameOfFormat)
    {
        const auto tooLong = refusal.tooManyFrames > 0;
        numChannels = (unsigned int) (tooLong ? refusal.channels : refusal.tooManyChannels);
        sampleRate = tooLong ? refusal.sampleRate : 44100.0;
        lengthInSamples = refusal.tooManyFrames;
        bitsPerSample = 16;
    }

    bool readSamples (int* const*, int, int, juce::int64, int) override { return false; }
};

template <typename Format, typename Walk>
juce::AudioFormatReader* openChecked (Format& format, juce::InputStream* source, bool deleteStreamIfOpeningFails, Walk walk)
{
    if (source == nullptr)
        return nullptr;

    const auto start = source->getPosition();
    Patches patches;
    HeaderRefusal refusal;
    const bool safe = walk (*source, start, patches, refusal);
    source->setPosition (start);
    if (refusal.tooManyChannels > 0 || refusal.tooManyFrames > 0)
        return new RefusedHeaderReader (source, format.getFormatName(), refusal);

    juce::AudioFormatReader* reader = nullptr;
    if (safe)
    {
        auto* view = new PatchedStream (*source, std::move (patches));
        reader = format.Format::createReaderFor (view, false);
        if (reader != nullptr)
            view->ownsSource = true; // the reader deletes the view, the view its source
        else
            delete view;
    }
    if (reader == nullptr && deleteStreamIfOpeningFails)
        delete source;
    return reader;
}
}

juce::AudioFormatReader* CheckedWavAudioFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    return openChecked<juce::WavAudioFormat> (*this, sourceStream, deleteStreamIfOpeningFails, walkWav);
}

juce::AudioFormatReader* CheckedAiffAudioFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    return openChecked<juce::AiffAudioFormat> (*this, sourceStream, deleteStreamIfOpeningFails, walkAiff);
}
