#include "document/ProjectEntryReading.h"

#include <algorithm>
#include <limits>

namespace
{
// Below 4 GiB: no archive entry is larger, and JUCE 7's memory streams wrap sizes at 32 bits.
constexpr juce::int64 largestEntry = (juce::int64) 0xffffffffu - 1;

// How much of an audio entry is read before its header decides the bound.
constexpr size_t headerBytes = 65536;

constexpr size_t chunkBytes = 65536;

bool hasTag (const juce::uint8* bytes, const char* tag) { return std::equal (tag, tag + 4, reinterpret_cast<const char*> (bytes)); }

juce::int64 capped (juce::int64 limit) { return std::min (limit, largestEntry); }

// The end of the data chunk a RIFF/RF64 WAVE header declares, when the header shows it.
juce::int64 wavLimit (const juce::uint8* bytes, size_t size)
{
    const bool rf64 = hasTag (bytes, "RF64");
    juce::int64 rf64DataBytes = -1;
    int channels = 0, bits = 0;
    for (size_t position = 12; position + 8 <= size;)
    {
        const auto* header = bytes + position;
        const auto length = (juce::uint32) juce::ByteOrder::littleEndianInt (header + 4);
        const size_t body = position + 8;
        if (hasTag (header, "ds64") && length >= 28 && body + 16 <= size)
            rf64DataBytes = (juce::int64) juce::ByteOrder::littleEndianInt64 (bytes + body + 8);
        else if (hasTag (header, "fmt ") && body + 16 <= size)
        {
            channels = juce::ByteOrder::littleEndianShort (bytes + body + 2);
            bits = juce::ByteOrder::littleEndianShort (bytes + body + 14);
        }
        else if (hasTag (header, "data"))
        {
            if (channels <= 0 || bits <= 0 || bits > 32)
                return ProjectEntryReading::audioAllowance; // nothing decodes from it
            const auto dataBytes = rf64 && length == 0xffffffffu ? rf64DataBytes : (juce::int64) length;
            if (dataBytes < 0 || dataBytes > largestEntry)
                return largestEntry;
            return capped ((juce::int64) body + dataBytes + ProjectEntryReading::audioAllowance);
        }
        position = body + length + (length & 1);
    }
    return ProjectEntryReading::undeclaredAudioLimit;
}

// Twice the float samples a FLAC stream's STREAMINFO block declares.
juce::int64 flacLimit (const juce::uint8* bytes, size_t size)
{
    if (size < 8 + 18 || (bytes[4] & 0x7f) != 0)
        return ProjectEntryReading::undeclaredAudioLimit;
    const auto fields = juce::ByteOrder::bigEndianInt64 (bytes + 8 + 10);
    const auto frames = (juce::int64) (fields & ((juce::uint64 (1) << 36) - 1));
    const auto channels = (juce::int64) ((fields >> 41) & 7) + 1;
    if (frames == 0)
        return ProjectEntryReading::undeclaredAudioLimit;
    return capped (2 * frames * channels * (juce::int64) sizeof (float) + ProjectEntryReading::audioAllowance);
}

// Keeps appending chunks to a block, growing it geometrically up to the limit.
class BoundedBlock
{
public:
    explicit BoundedBlock (juce::int64 limitToUse) : limit (limitToUse) {}

    bool append (const void* bytes, size_t count)
    {
        if ((juce::int64) (used + count) > limit)
            return false;
        if (used + count > block.getSize())
            block.ensureSize ((size_t) std::min<juce::int64> (limit, (juce::int64) std::max (used + count, 2 * block.getSize())));
        std::copy_n (static_cast<const char*> (bytes), count, static_cast<char*> (block.getData()) + used);
        used += count;
        return true;
    }

    size_t size() const noexcept { return used; }
    const juce::uint8* bytes() const noexcept { return static_cast<const juce::uint8*> (block.getData()); }
    void setLimit (juce::int64 newLimit) noexcept { limit = newLimit; }

    void reserve (juce::int64 bytes)
    {
        if (bytes > (juce::int64) block.getSize())
            block.ensureSize ((size_t) bytes);
    }

    juce::MemoryBlock take()
    {
        block.setSize (used);
        return std::move (block);
    }

private:
    juce::MemoryBlock block;
    size_t used = 0;
    juce::int64 limit;
};

// Reads until the stream ends or the block refuses more; false when it refused.
bool readUntil (juce::InputStream& in, BoundedBlock& out, size_t stopAfter)
{
    juce::HeapBlock<char> chunk (chunkBytes);
    while (out.size() < stopAfter)
    {
        const int read = in.read (chunk, (int) chunkBytes);
        if (read <= 0)
            return true;
        if (! out.append (chunk, (size_t) read))
            return false;
    }
    return true;
}

std::unique_ptr<juce::InputStream> streamOfEntry (juce::ZipFile& zip, const juce::String& name)
{
    const int index = zip.getIndexOfFileName (name, false);
    return std::unique_ptr<juce::InputStream> (index < 0 ? nullptr : zip.createStreamForEntry (index));
}

// Whether the stream's bytes end exactly at length.
bool endsAt (juce::InputStream& in, juce::int64 length)
{
    char byte = 0;
    if (length > 0 && ! (in.setPosition (length - 1) && in.read (&byte, 1) == 1))
        return false;
    return in.setPosition (length) && in.read (&byte, 1) == 0;
}

// The bytes the stream holds, counted by reading them from the start.
juce::int64 countedBytes (juce::InputStream& in)
{
    if (! in.setPosition (0))
        return -1;
    juce::HeapBlock<char> chunk (chunkBytes);
    juce::int64 total = 0;
    for (int read = 0; (read = in.read (chunk, (int) chunkBytes)) > 0;)
        total += read;
    return total;
}

// The bytes an entry holds, or -1 when it reaches past limit. Seeking costs nothing where the
// entry is stored and inflates without keeping anything where it is deflated; the size the
// archive declares is believed once its last byte is found where it says, else counted.
juce::int64 bytesWithin (juce::InputStream& in, juce::int64 limit)
{
    char byte = 0;
    if (in.setPosition (limit) && in.read (&byte, 1) == 1)
        return -1;
    const auto declared = in.getTotalLength();
    if (declared >= 0 && declared <= limit && endsAt (in, declared))
        return declared;
    return countedBytes (in);
}

// An entry's stream that states the length the entry was found to hold, and ends there.
class MeasuredStream : public juce::InputStream
{
public:
    MeasuredStream (std::unique_ptr<juce::InputStream> sourceToUse, juce::int64 lengthToUse)
        : source (std::move (sourceToUse)), length (lengthToUse)
    {
    }

    juce::int64 getTotalLength() override { return length; }
    bool isExhausted() override { return source->getPosition() >= length || source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition (juce::int64 position) override { return source->setPosition (std::clamp<juce::int64> (position, 0, length)); }

    int read (void* destination, int maxBytes) override
    {
        const auto left = length - source->getPosition();
        return left <= 0 ? 0 : source->read (destination, (int) std::min<juce::int64> (maxBytes, left));
    }

private:
    std::unique_ptr<juce::InputStream> source;
    const juce::int64 length;
};

template <typename LimitOf>
ProjectEntryReading::Entry readBounded (juce::ZipFile& zip, juce::int64 archiveBytes, const juce::String& name, LimitOf limitOf)
{
    using Status = ProjectEntryReading::Entry::Status;
    ProjectEntryReading::Entry entry;
    const int index = zip.getIndexOfFileName (name, false);
    if (index < 0)
        return entry;
    std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (index));
    if (in == nullptr)
        return entry;

    // The first bytes set the bound for the rest.
    BoundedBlock data (largestEntry);
    if (! readUntil (*in, data, headerBytes))
    {
        entry.status = Status::tooLarge;
        return entry;
    }
    const auto limit = limitOf (data.bytes(), data.size());
    data.setLimit (limit);
    // An honest entry says how large it is: room for exactly that, once, as long as that is
    // no more than the archive itself holds.
    data.reserve (std::min ({ in->getTotalLength(), limit, archiveBytes }));
    if ((juce::int64) data.size() > limit || ! readUntil (*in, data, std::numeric_limits<size_t>::max()))
    {
        entry.status = Status::tooLarge;
        return entry;
    }
    entry.status = Status::read;
    entry.data = data.take();
    return entry;
}
}

namespace ProjectEntryReading
{
juce::int64 audioLimit (const void* firstBytes, size_t size)
{
    const auto* bytes = static_cast<const juce::uint8*> (firstBytes);
    if (size >= 12 && (hasTag (bytes, "RIFF") || hasTag (bytes, "RF64")) && hasTag (bytes + 8, "WAVE"))
        return wavLimit (bytes, size);
    if (size >= 4 && hasTag (bytes, "fLaC"))
        return flacLimit (bytes, size);
    return undeclaredAudioLimit;
}

Entry readEntry (juce::ZipFile& zip, juce::int64 archiveBytes, const juce::String& name, juce::int64 limit)
{
    return readBounded (zip, archiveBytes, name, [limit] (const juce::uint8*, size_t)
                        { return std::min (limit, largestEntry); });
}

EntryStream openAudioEntry (juce::ZipFile& zip, const juce::String& name)
{
    EntryStream entry;
    auto in = streamOfEntry (zip, name);
    if (in == nullptr)
        return entry;

    // The first bytes set the bound for the rest.
    juce::HeapBlock<char> header (headerBytes);
    size_t got = 0;
    for (int read = 0; got < headerBytes && (read = in->read (header + got, (int) (headerBytes - got))) > 0;)
        got += (size_t) read;
    const auto bytes = bytesWithin (*in, audioLimit (header, got));
    if (bytes < 0)
    {
        entry.status = Entry::Status::tooLarge;
        return entry;
    }
    if (! in->setPosition (0))
        return entry;
    entry.status = Entry::Status::read;
    entry.stream = std::make_unique<MeasuredStream> (std::move (in), bytes);
    return entry;
}
}
