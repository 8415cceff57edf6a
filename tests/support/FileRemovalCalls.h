#pragma once

#include <cstdint>

// Counts the program's calls that take away a plain file's last name: unlink, remove, and a
// rename over an existing file (this test program's own functions stand in for the C library's
// and pass every call on). The file's blocks are freed within such a call, which then waits
// for the disk; a swap of two names (renameat2's RENAME_EXCHANGE) frees nothing and is not
// counted. On the calling thread, and on every thread.
namespace fileremovals
{
std::int64_t onThisThread();
std::int64_t onAnyThread();
}
