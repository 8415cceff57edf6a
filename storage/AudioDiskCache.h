#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

// The disk cache that holds the audio the memory budget has no room for (AudioStorage.h states
// the rule). It lives in the user's cache folder ($XDG_CACHE_HOME, else ~/.cache) under
// "DOR EZ/audio", readable by the user alone (0700). Each running program keeps a folder of its
// own there, holding a lock file it keeps locked while it runs; a folder whose lock nobody holds
// is what a crash left, and goes at the next start. The audio's files have no name (made with
// O_TMPFILE, or unlinked the moment they are made), mode 0600: the kernel frees a file when its
// last mapping goes, so a closed document, and even a crashed program, leaves none behind. A
// file's room is reserved before it is mapped (a sparse file would kill the program on a full
// disk), and the free space is checked first, so a full disk is a refusal in plain words.
// Any thread.
namespace AudioDiskCache
{
// "DOR EZ/audio" in the user's cache folder.
juce::File rootFolder();
// This program's folder in it, made with its lock on first use.
juce::File processFolder();
// Removes the folders of the root whose lock no program holds. The program's start does it once;
// the first use does it too.
void removeStaleFolders();

struct Mapping
{
    void* address = nullptr;
    std::size_t bytes = 0;
};
// A new nameless file of bytes, mapped shared for reading and writing. On failure nothing is
// mapped and error says why in the user's words (the disk full: what is needed, where, what is
// free).
Mapping map (std::size_t bytes, juce::String& error);
void unmap (const Mapping& mapping) noexcept;

// Bytes mapped from the cache now.
std::int64_t mappedBytes() noexcept;
// The room the cache's disk has for it.
std::int64_t freeBytes();

// Stands in for the disk's free space while it lives (tests of a full disk).
class ScopedFreeSpace
{
public:
    explicit ScopedFreeSpace (std::int64_t bytes);
    ~ScopedFreeSpace();

    JUCE_DECLARE_NON_COPYABLE (ScopedFreeSpace)
};
}
