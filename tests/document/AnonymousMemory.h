#pragma once

#include <fstream>
#include <string>

namespace documenttest
{
// The process's anonymous memory as the kernel counts it (RssAnon of /proc/self/status): every
// heap block and every anonymous mapping whose pages are touched, whoever made them, in bytes;
// -1 where it cannot be read.
inline long long anonymousBytes()
{
    std::ifstream status ("/proc/self/status");
    std::string line;
    while (std::getline (status, line))
        if (line.rfind ("RssAnon:", 0) == 0)
            return std::stoll (line.substr (8)) * 1024;
    return -1;
}
}
