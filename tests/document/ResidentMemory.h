#pragma once

#include "tests/document/HeapPeak.h"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>

// Memory as the kernel counts it against the process, whatever the allocator, the audio's budget
// or the disk cache report: what a test of a bound on memory must measure.
#if DOREZ_HEAP_HOOKS
extern "C" void __sanitizer_purge_allocator();
#endif

namespace documenttest
{
// A field of /proc/self/status in bytes ("RssAnon", "VmHWM"), or 0 when it cannot be read. Read
// without the heap: a test that samples it after every step must not measure its own reading.
inline std::int64_t statusBytes (const char* field)
{
    char text[16384];
    const int fd = ::open ("/proc/self/status", O_RDONLY);
    if (fd < 0)
        return 0;
    const auto length = ::read (fd, text, sizeof (text) - 1);
    ::close (fd);
    if (length <= 0)
        return 0;
    text[length] = 0;
    const auto fieldLength = std::strlen (field);
    for (const char* line = text; line != nullptr && *line != 0; line = std::strchr (line, '\n'), line = line != nullptr ? line + 1 : nullptr)
        if (std::strncmp (line, field, fieldLength) == 0 && line[fieldLength] == ':')
            return (std::int64_t) std::atoll (line + fieldLength + 1) * 1024; // in kB
    return 0;
}

// The anonymous resident memory now: the heap and every private mapping, not the disk cache's
// file pages.
inline std::int64_t anonymousBytes()
{
    return statusBytes ("RssAnon");
}

// The most resident memory since the last resetResidentPeak (VmHWM): anonymous and file pages
// together, so a test of anonymous memory keeps file mappings out of what it measures.
inline std::int64_t residentPeakBytes()
{
    return statusBytes ("VmHWM");
}

// Gives what the allocator keeps of freed memory back to the system (the address sanitizer's
// quarantine too), so that a peak measured next starts from what is in use.
inline void releaseFreedMemory()
{
#if DOREZ_HEAP_HOOKS
    __sanitizer_purge_allocator();
#else
    malloc_trim (0);
#endif
}

// Starts the peak again from what is resident now; false where the kernel does not allow it.
inline bool resetResidentPeak()
{
    std::ofstream clearRefs ("/proc/self/clear_refs");
    clearRefs << "5";
    clearRefs.flush();
    return clearRefs.good();
}
}
