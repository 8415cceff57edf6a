#include "services/QuietFileReplace.h"

#include <cerrno>
#include <fcntl.h>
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
    // A sibling of a name no other writer picks, removed again unless it was renamed.
    const juce::TemporaryFile temporary (target);
    const auto temp = temporary.getFile().getFullPathName();
    const auto fd = ::open (temp.toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const auto written = writeAll (fd, text.toRawUTF8(), text.getNumBytesAsUTF8());
    if (::close (fd) != 0 || ! written)
        return false;
    if (::rename (temp.toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        return false;
    askForSync (target);
    return true;
}

void QuietFileReplace::askForSync (const juce::File& target)
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        pending.push_back (target.getFullPathName().toStdString());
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
        for (const auto& path : paths)
        {
            syncPath (path, O_RDONLY);
            // The rename lives in the folder.
            syncPath (juce::File (path).getParentDirectory().getFullPathName().toStdString(), O_RDONLY | O_DIRECTORY);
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
