#pragma once

#include <algorithm>
#include <csignal>

#include <sys/resource.h>

namespace documenttest
{
// While it lives, no file of this process can grow beyond limitBytes: writes past it fail
// (EFBIG), as they do on a full disk, and a write that crosses it is cut short. SIGXFSZ is
// ignored meanwhile, so the failure reaches the writer instead of ending the process.
// Works for any user: only the soft limit is lowered.
class FileSizeLimit
{
public:
    explicit FileSizeLimit (rlim_t limitBytes)
    {
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        getrlimit (RLIMIT_FSIZE, &previous);
        auto limited = previous;
        limited.rlim_cur = std::min (limitBytes, previous.rlim_max);
        setrlimit (RLIMIT_FSIZE, &limited);
    }

    ~FileSizeLimit()
    {
        setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }

    FileSizeLimit (const FileSizeLimit&) = delete;
    FileSizeLimit& operator= (const FileSizeLimit&) = delete;

private:
    rlimit previous {};
    void (*previousHandler) (int) = nullptr;
};
}
