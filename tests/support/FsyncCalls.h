#pragma once

#include <cstdint>

// Counts the program's fsync calls (this test program's own fsync stands in for the C
// library's and passes every call on): on the calling thread, and on every thread.
namespace fsynccalls
{
std::int64_t onThisThread();
std::int64_t onAnyThread();
}
