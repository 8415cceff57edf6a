/*
 * Builds a zip archive from entries queued in order, then writes them out in one pass followed by
 * the directory that indexes them. Entries given as data are checksummed and, if asked, deflated
 * when they are added, so writing only copies them. Streamed entries are made during the write: a
 * provisional header goes out, the producer writes through a wrapper that tracks length and
 * checksum, and the header is then overwritten. The directory comes last because it repeats those
 * final values along with each header's offset. After a failure the output holds a partial
 * archive.
 */
#include "document/ProjectArchiveWriter.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <utility>

namespace
{
// Continues a running CRC, so data given in several pieces yields the same value as in one. A size
// of zero returns the checksum unchanged.
juce::uint32 checksumOf (juce::uint32 checksum, const char* data, size_t size)
{
    // zlib takes at most 4 GB a call.
    constexpr size_t mostPerCall = std::numeric_limits<uInt>::max();
    for (size_t done = 0; done < size;)
    {
        const auto count = std::min (mostPerCall, size - done);
        checksum = (juce::uint32) crc32 (checksum, reinterpret_cast<const Bytef*> (data + done), (uInt) count);
        done += count;
    }
    return checksum;
}

juce::uint32 checksumOf (const juce::MemoryBlock& data)
{
    return checksumOf ((juce::uint32) crc32 (0, nullptr, 0), static_cast<const char*> (data.getData()), data.getSize());
}

// Gives a bare deflate stream without zlib's own header and trailer, as a zip entry needs. The
// compressor must be destroyed before the result is read, or the last compressed bytes would be
// absent.
juce::MemoryBlock deflated (const juce::MemoryBlock& data, int level)
{
    juce::MemoryOutputStream compressed;
    {
        juce::GZIPCompressorOutputStream compressor (compressed, level, juce::GZIPCompressorOutputStream::windowBitsRaw);
        if (! data.isEmpty()) // the compressor takes no empty write
            compressor.write (data.getData(), data.getSize());
    } // finishes the stream
    return compressed.getMemoryBlock();
}

// A streamed entry's bytes on their way to the archive: its head kept to be checksummed once
// final, the rest checksummed as it passes.
class EntryStream : public juce::OutputStream
{
public:
    // Positions seen by the producer count from the entry's first byte, so this must be
    // constructed only after the entry's header and name are written.
    explicit EntryStream (juce::OutputStream& archiveStream)
        : out (archiveStream), start (archiveStream.getPosition()), head (ProjectArchiveWriter::headBytes)
    {
    }

    void flush() override { out.flush(); }
    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        // Seeking beyond what was written is refused, so an entry has no gaps that the checksum
        // would miss.
        if (newPosition < 0 || newPosition > size || ! out.setPosition (start + newPosition))
            return false;
        position = newPosition;
        return true;
    }

    bool write (const void* data, size_t numBytes) override
    {
        const auto* bytes = static_cast<const char*> (data);
        const auto at = (juce::uint64) position;
        const auto end = at + numBytes;
        const auto headEnd = (juce::uint64) head.size();
        // Only the part of the write that falls in the head is copied. With a head of 65536, 100
        // bytes written at 65500 put 36 here and leave 64 for the tail.
        if (at < headEnd)
            std::copy (bytes, bytes + (std::min (end, headEnd) - at), head.begin() + (std::ptrdiff_t) at);
        if (end > headEnd)
        {
            // Past the head the bytes are checksummed once, in order: no going back there.
            const auto from = std::max (at, headEnd);
            // After 100000 bytes, a seek back to 70000 succeeds but a write there fails, since
            // those bytes are already in the running checksum. A rewrite that stays inside the
            // head never gets here.
            if (from != tailEnd)
                return false;
            tailChecksum = checksumOf (tailChecksum, bytes + (from - at), (size_t) (end - from));
            tailEnd = end;
        }
        if (! out.write (data, numBytes))
            return false;
        position = (juce::int64) end;
        // Rewriting the head moves the position back but must not shrink the entry, so the size
        // keeps the furthest end reached.
        size = std::max (size, position);
        return true;
    }

    juce::uint64 getSize() const noexcept { return (juce::uint64) size; }

    juce::uint32 getChecksum() const
    {
        const auto headSize = std::min ((juce::uint64) size, (juce::uint64) head.size());
        const auto headChecksum = checksumOf ((juce::uint32) crc32 (0, nullptr, 0), head.data(), (size_t) headSize);
        if ((juce::uint64) size == headSize)
            return headChecksum;
        // Joins the two checksums as if head and tail had been read in one run, which needs the
        // tail's length but none of its bytes.
        return (juce::uint32) crc32_combine (headChecksum, tailChecksum, (z_off_t) ((juce::uint64) size - headSize));
    }

private:
    juce::OutputStream& out;
    const juce::int64 start;
    juce::int64 position = 0, size = 0;
    std::vector<char> head;
    // Starts at the head's end, so the first tail byte accepted is the one directly after the
    // head.
    juce::uint64 tailEnd = ProjectArchiveWriter::headBytes;
    juce::uint32 tailChecksum = 0;
};

// The entry's time as the archive format keeps it, in local time, fields packed as the builder
// packs them.
bool writeTimeAndDate (juce::OutputStream& out, juce::Time t)
{
    // JUCE counts months from 0 and the format counts years from 1980: 15 March 2024 packs as 15 +
    // (3 << 5) + (44 << 9) = 22639.
    return out.writeShort ((short) (t.getSeconds() + (t.getMinutes() << 5) + (t.getHours() << 11))) && out.writeShort ((short) (t.getDayOfMonth() + ((t.getMonth() + 1) << 5) + ((t.getYear() - 1980) << 9)));
}

bool writeName (juce::OutputStream& out, const juce::String& name)
{
    return out.write (name.toRawUTF8(), name.getNumBytesAsUTF8());
}
}

void ProjectArchiveWriter::add (juce::MemoryBlock data, const juce::String& name, int compression, juce::Time time)
{
    Entry entry;
    entry.name = name;
    entry.time = time;
    // The checksum and original size describe the uncompressed bytes, so both are taken before
    // data may be moved away below.
    entry.checksum = checksumOf (data);
    entry.originalSize = data.getSize();
    entry.deflated = compression > 0;
    entry.stored = entry.deflated ? deflated (data, compression) : std::move (data);
    entry.storedSize = entry.stored.getSize();
    entryBytes += entry.stored.getSize() + (juce::uint64) name.getNumBytesAsUTF8();
    entries.push_back (std::move (entry));
}

void ProjectArchiveWriter::addStreamed (const juce::String& name, juce::Time time, Producer produce)
{
    Entry entry;
    entry.name = name;
    entry.time = time;
    entry.produce = std::move (produce);
    entryBytes += (juce::uint64) name.getNumBytesAsUTF8();
    entries.push_back (std::move (entry));
}

// Leaves the stream at the entry's end, ready for the next header. The output is written forwards,
// then revisited only for the header's fixed fields.
bool ProjectArchiveWriter::writeStreamed (juce::OutputStream& out, Entry& entry)
{
    const auto headerStart = out.getPosition();
    // The header first with a zero checksum and sizes, rewritten once they are known.
    if (! (out.writeInt (0x04034b50) && writeFlagsAndSizes (out, entry) && writeName (out, entry.name)))
        return false;
    EntryStream stream (out);
    // Taking the producer out of the entry frees whatever it captured on return, before the next
    // entry begins. Since its bytes are not kept, a writer with streamed entries can be written
    // out only once.
    auto produce = std::exchange (entry.produce, nullptr);
    if (! produce (stream))
        return false;
    entry.checksum = stream.getChecksum();
    entry.storedSize = entry.originalSize = stream.getSize();
    // Computed rather than read from the stream, because a producer that rewrote its own header
    // may have left the position there. A header at 1000 with a 9-byte name and 5000 bytes of data
    // ends at 1000 + 39 + 5000 = 6039.
    const auto end = headerStart + (juce::int64) (30 + entry.name.getNumBytesAsUTF8()) + (juce::int64) stream.getSize();
    return out.setPosition (headerStart) && out.writeInt (0x04034b50) && writeFlagsAndSizes (out, entry) && out.setPosition (end);
}

// Writes the 26 bytes that an entry's header and its directory record have in common. Sharing them
// keeps the two in agreement, and with the 4-byte signature they make the 30 bytes writeStreamed
// counts on.
bool ProjectArchiveWriter::writeFlagsAndSizes (juce::OutputStream& out, const Entry& entry)
{
    return out.writeShort (10)                                                                                                                                                                                                                                                                                                                      // version needed
        && out.writeShort ((short) (1 << 11))                                                                                                                                                                                                                                                                                                       // UTF-8 names
        && out.writeShort (entry.deflated ? (short) 8 : (short) 0) && writeTimeAndDate (out, entry.time) && out.writeInt ((int) entry.checksum) && out.writeInt ((int) (juce::uint32) entry.storedSize) && out.writeInt ((int) (juce::uint32) entry.originalSize) && out.writeShort ((short) entry.name.getNumBytesAsUTF8()) && out.writeShort (0); // extra field length
}

bool ProjectArchiveWriter::writeTo (juce::OutputStream& out)
{
    constexpr auto largest = (juce::int64) std::numeric_limits<juce::uint32>::max();
    const auto archiveStart = out.getPosition();
    std::vector<juce::int64> headerStarts;
    for (auto& entry : entries)
    {
        // Offsets are relative to where the archive began, so the output stream may already hold
        // other data before it.
        headerStarts.push_back (out.getPosition() - archiveStart);
        if (entry.produce != nullptr)
        {
            // Sizes and offsets past 32 bits would be written wrapped: such a file would never open.
            if (! writeStreamed (out, entry) || (juce::int64) entry.storedSize >= largest)
                return false;
            continue;
        }
        if (! (out.writeInt (0x04034b50) && writeFlagsAndSizes (out, entry) && writeName (out, entry.name)))
            return false;
        if (entry.stored.getSize() > 0 && ! out.write (entry.stored.getData(), entry.stored.getSize()))
            return false;
    }

    const auto directoryStart = out.getPosition();
    // Runs after all entries are written, when the streamed ones have their real checksums and
    // sizes. Index i pairs each entry with its recorded header offset.
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const bool written = out.writeInt (0x02014b50) && out.writeShort (0x0014) && writeFlagsAndSizes (out, entries[i]) && out.writeShort (0) // comment length
            && out.writeShort (0)                                                                                                               // start disk
            && out.writeShort (0)                                                                                                               // internal attributes
            && out.writeInt (0)                                                                                                                 // external attributes
            && out.writeInt ((int) (juce::uint32) headerStarts[i]) && writeName (out, entries[i].name);
        if (! written)
            return false;
    }
    const auto directoryEnd = out.getPosition();
    // Every header offset and the directory's own start and size lie below this end, so one test
    // covers them all before the closing record is written.
    if (directoryEnd - archiveStart >= largest)
        return false;

    const auto count = (short) entries.size();
    // The count appears twice because the format asks for the entries on this disk and in total,
    // which are equal in a single-file archive.
    return out.writeInt (0x06054b50) && out.writeShort (0) && out.writeShort (0) && out.writeShort (count) && out.writeShort (count) && out.writeInt ((int) (directoryEnd - directoryStart)) && out.writeInt ((int) (directoryStart - archiveStart)) && out.writeShort (0);
}
