#include "document/ProjectArchiveWriter.h"

#include <zlib.h>

#include <limits>

namespace
{
juce::uint32 checksumOf (const juce::MemoryBlock& data)
{
    auto checksum = crc32 (0, nullptr, 0);
    const auto* bytes = static_cast<const Bytef*> (data.getData());
    // zlib takes at most 4 GB a call.
    constexpr size_t mostPerCall = std::numeric_limits<uInt>::max();
    for (size_t done = 0; done < data.getSize();)
    {
        const auto count = std::min (mostPerCall, data.getSize() - done);
        checksum = crc32 (checksum, bytes + done, (uInt) count);
        done += count;
    }
    return (juce::uint32) checksum;
}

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

// The entry's time as the archive format keeps it, in local time, fields packed as the builder
// packs them.
bool writeTimeAndDate (juce::OutputStream& out, juce::Time t)
{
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
    entry.checksum = checksumOf (data);
    entry.originalSize = data.getSize();
    entry.deflated = compression > 0;
    entry.stored = entry.deflated ? deflated (data, compression) : std::move (data);
    entryBytes += entry.stored.getSize() + (juce::uint64) name.getNumBytesAsUTF8();
    entries.push_back (std::move (entry));
}

bool ProjectArchiveWriter::writeFlagsAndSizes (juce::OutputStream& out, const Entry& entry)
{
    return out.writeShort (10)                                                                                                                                                                                                                                                                                                                            // version needed
        && out.writeShort ((short) (1 << 11))                                                                                                                                                                                                                                                                                                             // UTF-8 names
        && out.writeShort (entry.deflated ? (short) 8 : (short) 0) && writeTimeAndDate (out, entry.time) && out.writeInt ((int) entry.checksum) && out.writeInt ((int) (juce::uint32) entry.stored.getSize()) && out.writeInt ((int) (juce::uint32) entry.originalSize) && out.writeShort ((short) entry.name.getNumBytesAsUTF8()) && out.writeShort (0); // extra field length
}

bool ProjectArchiveWriter::writeTo (juce::OutputStream& out) const
{
    const auto archiveStart = out.getPosition();
    std::vector<juce::int64> headerStarts;
    for (const auto& entry : entries)
    {
        headerStarts.push_back (out.getPosition() - archiveStart);
        if (! (out.writeInt (0x04034b50) && writeFlagsAndSizes (out, entry) && writeName (out, entry.name)))
            return false;
        if (entry.stored.getSize() > 0 && ! out.write (entry.stored.getData(), entry.stored.getSize()))
            return false;
    }

    const auto directoryStart = out.getPosition();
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

    const auto count = (short) entries.size();
    return out.writeInt (0x06054b50) && out.writeShort (0) && out.writeShort (0) && out.writeShort (count) && out.writeShort (count) && out.writeInt ((int) (directoryEnd - directoryStart)) && out.writeInt ((int) (directoryStart - archiveStart)) && out.writeShort (0);
}
