/*
 * Replaces fsync for the whole program, raises a per-thread and a shared counter, then calls the
 * next definition, found once through RTLD_NEXT, and returns its result.
 */
#include "tests/support/FsyncCalls.h"

#include <atomic>
#include <dlfcn.h>

namespace
{
thread_local std::int64_t thisThread = 0;
std::atomic<std::int64_t> anyThread { 0 };
}

extern "C" int fsync (int fd)
{
    using Fsync = int (*) (int);
    static const auto real = reinterpret_cast<Fsync> (dlsym (RTLD_NEXT, "fsync"));
    ++thisThread;
    ++anyThread;
    return real (fd);
}

namespace fsynccalls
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
