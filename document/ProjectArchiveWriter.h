#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

// The project file's archive, written in the same layout as juce::ZipFile::Builder writes it
// (so the same entries give the same bytes), without the builder's copy of every entry in
// memory before it is written: a long project's audio is hundreds of megabytes.
class ProjectArchiveWriter
{
public:
    // Writes a streamed entry's bytes to the stream it is given, as they are made; false when
    // making them failed.
    using Producer = std::function<bool (juce::OutputStream& entry)>;

    // What a streamed entry keeps in memory while it is written, whatever its length: its
    // first headBytes, which its producer may still rewrite (a coder's header, written again
    // once the coder knows the lengths) and which the checksum covers once they are final.
    // Past them the producer only appends, each byte checksummed as it goes to the file.
    static constexpr size_t headBytes = 65536;

    // Adds an entry after those added before. compression 0 stores data as it is; 1 to 9
    // deflates it at that level now, keeping only the deflated bytes.
    void add (juce::MemoryBlock data, const juce::String& name, int compression, juce::Time time);
    // Adds an entry, stored as it is, whose bytes produce writes when writeTo reaches it; its
    // checksum and sizes are written into its header once it is complete, so the output
    // stream must take seeks back.
    void addStreamed (const juce::String& name, juce::Time time, Producer produce);

    // The bytes the entries held in memory and all the names take, before the archive's own headers.
    juce::uint64 getEntryBytes() const noexcept { return entryBytes; }
    size_t getNumEntries() const noexcept { return entries.size(); }

    // Every entry, then the directory; false when a write or a producer failed, or the archive
    // came out too large for the format's 32-bit sizes and offsets. Runs each producer once.
    bool writeTo (juce::OutputStream& out);

private:
    struct Entry
    {
        juce::MemoryBlock stored;
        Producer produce;
        juce::String name;
        bool deflated = false;
        juce::Time time;
        juce::uint32 checksum = 0;
        juce::uint64 storedSize = 0;
        juce::uint64 originalSize = 0;
    };

    static bool writeStreamed (juce::OutputStream& out, Entry& entry);

    static bool writeFlagsAndSizes (juce::OutputStream& out, const Entry& entry);

    std::vector<Entry> entries;
    juce::uint64 entryBytes = 0;
};
