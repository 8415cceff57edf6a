#include "storage/AudioDiskCache.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace
{
constexpr mode_t privateFolder = 0700;
constexpr mode_t privateFile = 0600;
const char* const lockName = "lock";
// A folder without its lock file may be one a starting program has just made.
constexpr int lockMissingGraceSeconds = 60;

std::atomic<std::int64_t> mapped { 0 };
std::atomic<std::int64_t> standInFree { -1 };
std::atomic<std::int64_t> standInReserve { -1 };

std::mutex folderMutex;
juce::File ownFolder; // guarded by folderMutex
int ownLock = -1;     // guarded by folderMutex

juce::String megabytes (std::int64_t bytes)
{
    return juce::String ((bytes + (1 << 20) - 1) >> 20);
}

juce::String systemError (int error)
{
    return juce::String (std::strerror (error));
}

// Makes folder (and what it lies in) private to the user; false when it cannot be made or is
// someone else's.
bool makePrivateFolder (const juce::File& folder)
{
    if (! folder.getParentDirectory().isDirectory() && ! folder.getParentDirectory().createDirectory())
        return false;
    const auto path = folder.getFullPathName().toRawUTF8();
    if (mkdir (path, privateFolder) != 0 && errno != EEXIST)
        return false;
    struct stat status;
    if (lstat (path, &status) != 0 || ! S_ISDIR (status.st_mode) || status.st_uid != getuid())
        return false;
    return (status.st_mode & 0777) == privateFolder || chmod (path, privateFolder) == 0;
}

// Opens and locks the lock file of folder; -1 when it cannot.
int lockFolder (const juce::File& folder)
{
    const auto fd = open (folder.getChildFile (lockName).getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, privateFile);
    if (fd < 0)
        return -1;
    if (flock (fd, LOCK_EX | LOCK_NB) != 0)
    {
        close (fd);
        return -1;
    }
    return fd;
}

bool isStale (const juce::File& folder)
{
    const auto lockFile = folder.getChildFile (lockName);
    if (! lockFile.existsAsFile())
        return folder.getLastModificationTime() < juce::Time::getCurrentTime() - juce::RelativeTime::seconds (lockMissingGraceSeconds);
    const auto fd = open (lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Locks belong to an open file: a program's own folder is locked against this one too.
    const auto free = flock (fd, LOCK_EX | LOCK_NB) == 0;
    close (fd); // lets go of the lock, if taken
    return free;
}

void removeStaleIn (const juce::File& root, const juce::File& own)
{
    for (const auto& entry : juce::RangedDirectoryIterator (root, false, "*", juce::File::findDirectories))
    {
        const auto folder = entry.getFile();
        if (folder != own && isStale (folder))
            folder.deleteRecursively();
    }
}

// This program's folder, made anew when it has gone (another program's sweep in the instant
// before its lock was taken). Under folderMutex.
juce::File ensureOwnFolder (juce::String& error)
{
    if (ownLock >= 0 && ownFolder.isDirectory())
        return ownFolder;
    const auto root = AudioDiskCache::rootFolder();
    if (! makePrivateFolder (root.getParentDirectory()) || ! makePrivateFolder (root))
    {
        error = "The audio cache (" + root.getFullPathName() + ") could not be made private to this user.";
        return {};
    }
    if (ownLock < 0)
        removeStaleIn (root, {});
    if (ownLock >= 0)
        close (ownLock);
    ownLock = -1;
    const auto folder = root.getChildFile (juce::String (getpid()) + "-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    if (! makePrivateFolder (folder) || (ownLock = lockFolder (folder)) < 0)
    {
        error = "The audio cache (" + folder.getFullPathName() + ") could not be made: " + systemError (errno) + ".";
        return {};
    }
    ownFolder = folder;
    return ownFolder;
}

// A new file in folder that has no name, or -1.
int namelessFile (const juce::File& folder)
{
    const auto path = folder.getFullPathName();
#if defined(O_TMPFILE)
    const auto fd = open (path.toRawUTF8(), O_TMPFILE | O_RDWR | O_CLOEXEC, privateFile);
    if (fd >= 0)
        return fd;
        // Some file systems cannot: a named file, unlinked before anything is written to it.
#endif
    auto pattern = (path + "/audio-XXXXXX").toStdString();
    const auto fd2 = mkostemp (pattern.data(), O_CLOEXEC);
    if (fd2 >= 0)
    {
        unlink (pattern.c_str());
        fchmod (fd2, privateFile);
    }
    return fd2;
}

juce::String diskFullMessage (std::int64_t needed, const juce::File& folder, std::int64_t free)
{
    return "The disk is full: the audio needs " + megabytes (needed) + " MB in the audio cache (" + folder.getFullPathName() + "), " + juce::String (std::max<std::int64_t> (0, free) >> 20) + " MB are free, and " + megabytes (AudioDiskCache::keptFreeBytes()) + " MB stay free for your own files and other programs.";
}

std::int64_t freeBytesIn (const juce::File& folder)
{
    if (const auto standIn = standInFree.load(); standIn >= 0)
        return standIn;
    struct statvfs disk;
    if (statvfs (folder.getFullPathName().toRawUTF8(), &disk) != 0)
        return 0;
    return (std::int64_t) disk.f_bavail * (std::int64_t) disk.f_frsize;
}

// Empty when bytes more leave the reserve free on folder's disk.
juce::String roomIn (const juce::File& folder, std::int64_t bytes)
{
    const auto free = freeBytesIn (folder);
    return free - bytes >= AudioDiskCache::keptFreeBytes() ? juce::String() : diskFullMessage (bytes, folder, free);
}
}

namespace AudioDiskCache
{
juce::File rootFolder()
{
    juce::File cache;
    if (const char* xdg = std::getenv ("XDG_CACHE_HOME"); xdg != nullptr && *xdg == '/')
        cache = juce::File (xdg);
    else
        cache = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".cache");
    return cache.getChildFile ("DOR EZ").getChildFile ("audio");
}

juce::File processFolder()
{
    const std::lock_guard<std::mutex> lock (folderMutex);
    juce::String error;
    return ensureOwnFolder (error);
}

void removeStaleFolders()
{
    const auto root = rootFolder();
    if (! root.isDirectory())
        return;
    juce::File own;
    {
        const std::lock_guard<std::mutex> lock (folderMutex);
        own = ownFolder;
    }
    removeStaleIn (root, own);
}

void removeProcessFolder()
{
    const std::lock_guard<std::mutex> lock (folderMutex);
    if (ownFolder != juce::File())
        ownFolder.deleteRecursively();
    if (ownLock >= 0)
        close (ownLock);
    ownLock = -1;
    ownFolder = juce::File();
}

juce::String roomFor (std::int64_t bytes)
{
    if (bytes <= 0)
        return {};
    const std::lock_guard<std::mutex> lock (folderMutex);
    juce::String error;
    const auto folder = ensureOwnFolder (error);
    return folder == juce::File() ? error : roomIn (folder, bytes);
}

Mapping map (std::size_t bytes, juce::String& error)
{
    bytes = std::max<std::size_t> (bytes, 1);
    int fd = -1;
    juce::File folder;
    {
        const std::lock_guard<std::mutex> lock (folderMutex);
        folder = ensureOwnFolder (error);
        if (folder == juce::File())
            return {};
        // Memory first: the disk is only checked for what the budget could not take.
        error = roomIn (folder, (std::int64_t) bytes);
        if (error.isNotEmpty())
            return {};
        fd = namelessFile (folder);
    }
    if (fd < 0)
    {
        error = "The audio cache (" + folder.getFullPathName() + ") could not take a file: " + systemError (errno) + ".";
        return {};
    }
    // Reserved, not sparse: writing a page the disk has no room for would end the program.
    if (const auto failed = posix_fallocate (fd, 0, (off_t) bytes); failed != 0)
    {
        close (fd);
        error = failed == ENOSPC ? diskFullMessage ((std::int64_t) bytes, folder, freeBytesIn (folder))
                                 : "The audio cache (" + folder.getFullPathName() + ") could not reserve room: " + systemError (failed) + ".";
        return {};
    }
    auto* address = mmap (nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    const auto mapError = errno;
    close (fd); // the mapping keeps the file
    if (address == MAP_FAILED)
    {
        error = "The audio cache (" + folder.getFullPathName() + ") could not be mapped: " + systemError (mapError) + ".";
        return {};
    }
    mapped += (std::int64_t) bytes;
    return { address, bytes };
}

void unmap (const Mapping& mapping) noexcept
{
    if (mapping.address == nullptr)
        return;
    munmap (mapping.address, mapping.bytes);
    mapped -= (std::int64_t) mapping.bytes;
}

std::int64_t mappedBytes() noexcept
{
    return mapped.load();
}

std::int64_t freeBytes()
{
    return freeBytesIn (processFolder());
}

std::int64_t keptFreeBytes()
{
    const auto standIn = standInReserve.load();
    return standIn >= 0 ? standIn : reserveBytes;
}

ScopedFreeSpace::ScopedFreeSpace (std::int64_t bytes)
{
    standInFree = bytes;
}

ScopedFreeSpace::~ScopedFreeSpace()
{
    standInFree = -1;
}

ScopedReserve::ScopedReserve (std::int64_t bytes)
{
    standInReserve = bytes;
}

ScopedReserve::~ScopedReserve()
{
    standInReserve = -1;
}
}
