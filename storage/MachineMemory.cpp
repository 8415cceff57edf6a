/*
 * Sizes memory from a positive environment override, else from a line scan of the kernel's text
 * table.
 */
#include "storage/MachineMemory.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace machinememory
{
std::int64_t totalBytes()
{
    // Text without a leading number parses as 0 and falls through; 512 gives 536870912 bytes.
    if (const char* text = std::getenv ("DOREZ_MEMORY_MB"))
        if (const auto megabytes = std::atoll (text); megabytes > 0)
            return (std::int64_t) megabytes << 20;
    // A failed first read stays 0 until the process ends.
    static const std::int64_t installed = meminfoBytes ("MemTotal");
    return installed;
}

std::int64_t meminfoBytes (const char* field)
{
    std::ifstream meminfo ("/proc/meminfo");
    // The colon stops a name matching longer ones it begins.
    const auto prefix = std::string (field) + ":";
    for (std::string line; std::getline (meminfo, line);)
        if (line.compare (0, prefix.size(), prefix) == 0)
            return (std::int64_t) std::atoll (line.c_str() + prefix.size()) * 1024; // in kB
    return 0;
}
}
