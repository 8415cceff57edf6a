/*
 * Defines four C library calls in the program itself, so that the dynamic linker binds callers to
 * these. Each one tests whether the name about to go is a file's last, raises both counters if so,
 * and hands the call to the next definition, returning its result. The test has to come first,
 * since afterwards the name can no longer be examined.
 */
#include "tests/support/FileRemovalCalls.h"

#include <atomic>
#include <cstdio>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace
{
thread_local std::int64_t thisThread = 0;
std::atomic<std::int64_t> anyThread { 0 };

template <typename Function>
Function real (const char* name)
{
    // RTLD_NEXT searches the objects after this one; a plain lookup could find the function here
    // and recurse without end.
    return reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
}

// Whether path (relative to folder) is a plain file with one name, which removing it frees.
bool isLastNameOfAFile (int folder, const char* path)
{
    struct stat info;
    // A symbolic link is judged itself, not its target, and so does not count; nor does a file
    // with a second hard link.
    return path != nullptr && fstatat (folder, path, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG (info.st_mode) && info.st_nlink == 1;
}

void countIf (bool removes)
{
    if (! removes)
        return;
    ++thisThread;
    ++anyThread;
}
} // namespace

extern "C" int unlink (const char* path)
{
    static const auto next = real<int (*) (const char*)> ("unlink");
    countIf (isLastNameOfAFile (AT_FDCWD, path));
    return next (path);
}

extern "C" int remove (const char* path)
{
    static const auto next = real<int (*) (const char*)> ("remove");
    countIf (isLastNameOfAFile (AT_FDCWD, path));
    return next (path);
}

extern "C" int rename (const char* from, const char* to)
{
    static const auto next = real<int (*) (const char*, const char*)> ("rename");
    // The name that is lost is the target's; the source file only moves.
    countIf (isLastNameOfAFile (AT_FDCWD, to));
    return next (from, to);
}

extern "C" int renameat2 (int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags)
{
    static const auto next = real<int (*) (int, const char*, int, const char*, unsigned int)> ("renameat2");
    countIf ((flags & RENAME_EXCHANGE) == 0 && isLastNameOfAFile (toFolder, to));
    return next (fromFolder, from, toFolder, to, flags);
}

namespace fileremovals
{
std::int64_t onThisThread()
{
    return thisThread;
}

std::int64_t onAnyThread()
{
    return anyThread.load();
}
}
