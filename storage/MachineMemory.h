#pragma once

#include <cstdint>

// The machine's memory as the program plans with it. The audio's budget (AudioBudget) and the
// slow effects' budget (PieceWorkers) are both shares of this one figure, so that standing in for
// a smaller machine bounds both. Any thread.
namespace machinememory
{
// DOREZ_MEMORY_MB (in megabytes) where set, else /proc/meminfo's MemTotal. The variable is read
// on every call, which costs next to nothing; MemTotal is read once.
std::int64_t totalBytes();

// A field of /proc/meminfo ("MemAvailable") in bytes, or 0 when it cannot be read.
std::int64_t meminfoBytes (const char* field);
}
