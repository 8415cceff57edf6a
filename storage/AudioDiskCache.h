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
// A normal exit removes the program's own folder (removeProcessFolder); other programs' stay.
//
// The disk is the user's: the cache never takes its free space below reserveBytes. The user's
// own saves, the desktop and every other program on that disk fail, or lose work, when it
// fills, while a refused action of ours loses nothing. So an action checks its whole need first
// (roomFor) and is refused in plain words, naming the room and the reserve, before it writes
// anything, rather than taking the user's last gigabytes or failing half-way.
// Any thread.
namespace AudioDiskCache
{
// What the cache leaves free on its disk.
constexpr std::int64_t reserveBytes = std::int64_t (1) << 30;

// "DOR EZ/audio" in the user's cache folder.
juce::File rootFolder();
// This program's folder in it, made with its lock on first use.
juce::File processFolder();
// Removes the folders of the root whose lock no program holds. The program's start does it once;
// the first use does it too.
void removeStaleFolders();
// Removes this program's folder and lets go of its lock (a normal exit). The audio mapped from it
// stays readable: its files have no name.
void removeProcessFolder();

struct Mapping
{
    void* address = nullptr;
    std::size_t bytes = 0;
};
// Empty when the cache can take bytes more and leave the reserve free; else why not, in the
// user's words (what is needed, where, what is free and what is kept free).
juce::String roomFor (std::int64_t bytes);
// A new nameless file of bytes, mapped shared for reading and writing. On failure nothing is
// mapped and error says why in the user's words (roomFor's, or the system's).
Mapping map (std::size_t bytes, juce::String& error);
void unmap (const Mapping& mapping) noexcept;

// Bytes mapped from the cache now.
std::int64_t mappedBytes() noexcept;
// The free space of the cache's disk (the reserve included).
std::int64_t freeBytes();
// What the reserve is now: reserveBytes, or a test's stand-in.
std::int64_t keptFreeBytes();

// Stands in for the disk's free space while it lives (tests of a full disk).
class ScopedFreeSpace
{
public:
    explicit ScopedFreeSpace (std::int64_t bytes);
    ~ScopedFreeSpace();

    JUCE_DECLARE_NON_COPYABLE (ScopedFreeSpace)
};

// Stands in for the reserve while it lives (tests on a small disk).
class ScopedReserve
{
public:
    explicit ScopedReserve (std::int64_t bytes);
    ~ScopedReserve();

    JUCE_DECLARE_NON_COPYABLE (ScopedReserve)
};
}
