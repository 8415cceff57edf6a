#include "services/QuietFileReplace.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
bool writeAll (int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        const auto written = ::write (fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= (size_t) written;
    }
    return true;
}

void syncPath (const std::string& path, int flags)
{
    const auto fd = ::open (path.c_str(), flags | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync (fd);
    ::close (fd);
}

bool isRegularFile (const std::string& path)
{
    struct stat info;
    return ::lstat (path.c_str(), &info) == 0 && S_ISREG (info.st_mode);
}

// Puts temp in target's place at once; true when the old version of target now has temp's name.
// A target that is not a plain file (none yet, a link, a folder) takes a plain rename, as does a
// file system that cannot swap names.
bool putInPlace (const std::string& temp, const std::string& target, bool& swapped)
{
    swapped = isRegularFile (target) && ::renameat2 (AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0;
    return swapped || ::rename (temp.c_str(), target.c_str()) == 0;
}
}

QuietFileReplace::~QuietFileReplace()
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        stopping = true;
    }
    wake.notify_all();
    if (thread.joinable())
        thread.join();
}

bool QuietFileReplace::replace (const juce::File& target, const juce::String& text)
{
    if (! target.getParentDirectory().createDirectory())
        return false;
    // A sibling of a name no other writer picks; the name only: its removal is up to this code.
    const auto temp = juce::TemporaryFile (target).getFile().getFullPathName().toStdString();
    const auto fd = ::open (temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const auto written = writeAll (fd, text.toRawUTF8(), text.getNumBytesAsUTF8());
    bool swapped = false;
    if (::close (fd) != 0 || ! written || ! putInPlace (temp, target.getFullPathName().toStdString(), swapped))
    {
        ::unlink (temp.c_str()); // its blocks were never written out: nothing to wait for
        return false;
    }
    askForSync (target, swapped ? temp : std::string());
    return true;
}

void QuietFileReplace::askForSync (const juce::File& target, const std::string& replaced)
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        pending.push_back ({ target.getFullPathName().toStdString(), replaced });
        if (! thread.joinable())
            thread = std::thread ([this]
                                  { syncAll(); });
    }
    wake.notify_all();
}

void QuietFileReplace::syncAll()
{
    std::unique_lock<std::mutex> lock (mutex);
    for (;;)
    {
        wake.wait (lock, [this]
                   { return stopping || ! pending.empty(); });
        if (pending.empty())
            return;
        auto paths = std::move (pending);
        pending.clear();
        ++syncing;
        lock.unlock();
        for (const auto& file : paths)
        {
            syncPath (file.target, O_RDONLY);
            // The rename lives in the folder.
            syncPath (juce::File (file.target).getParentDirectory().getFullPathName().toStdString(), O_RDONLY | O_DIRECTORY);
            if (! file.replaced.empty())
                ::unlink (file.replaced.c_str());
        }
        lock.lock();
        --syncing;
        synced.notify_all();
    }
}

void QuietFileReplace::waitForDisk()
{
    std::unique_lock<std::mutex> lock (mutex);
    synced.wait (lock, [this]
                 { return pending.empty() && syncing == 0; });
}
