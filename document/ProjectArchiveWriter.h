#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// The project file's archive, written in the same layout as juce::ZipFile::Builder writes it
// (so the same entries give the same bytes), without the builder's copy of every entry in
// memory before it is written: a long project's audio is hundreds of megabytes.
class ProjectArchiveWriter
{
public:
    // Adds an entry after those added before. compression 0 stores data as it is; 1 to 9
    // deflates it at that level now, keeping only the deflated bytes.
    void add (juce::MemoryBlock data, const juce::String& name, int compression, juce::Time time);

    // The bytes the entries and their names take, before the archive's own headers.
    juce::uint64 getEntryBytes() const noexcept { return entryBytes; }
    size_t getNumEntries() const noexcept { return entries.size(); }

    // Every entry, then the directory; false when a write failed.
    bool writeTo (juce::OutputStream& out) const;

private:
    struct Entry
    {
        juce::MemoryBlock stored;
        juce::String name;
        bool deflated = false;
        juce::Time time;
        juce::uint32 checksum = 0;
        juce::uint64 originalSize = 0;
    };

    static bool writeFlagsAndSizes (juce::OutputStream& out, const Entry& entry);

    std::vector<Entry> entries;
    juce::uint64 entryBytes = 0;
};
