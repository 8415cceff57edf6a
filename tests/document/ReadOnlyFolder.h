/*
 * Takes write permission off a folder in the constructor and gives it back in the destructor, with
 * a probe in between to tell whether the lock took hold.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace documenttest
{
// While it lives, nobody (not even root, through the immutable flag) can create files in the folder.
class ReadOnlyFolder
{
public:
    explicit ReadOnlyFolder (const juce::File& folderToLock) : folder (folderToLock)
    {
        ::chmod (path(), 0555);
        if (::geteuid() == 0)
            setImmutable (true);
    }

    ~ReadOnlyFolder()
    {
        // The flag goes first, since an immutable folder refuses a mode change even from root.
        if (::geteuid() == 0)
            setImmutable (false);
        ::chmod (path(), 0755);
    }

    // Finds out by trying to create a file, because setting the mode or flag can fail silently,
    // for instance on a filesystem without inode flags.
    bool locks() const
    {
        const auto probe = folder.getChildFile ("probe");
        if (! probe.create())
            return true;
        probe.deleteFile();
        return false;
    }

    ReadOnlyFolder (const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator= (const ReadOnlyFolder&) = delete;

private:
    const char* path() const { return folder.getFullPathName().toRawUTF8(); }

    void setImmutable (bool on) const
    {
        const int fd = ::open (path(), O_RDONLY | O_DIRECTORY);
        if (fd < 0)
            return;
        int flags = 0;
        // Reads the current flags first so that only the immutable bit changes.
        if (::ioctl (fd, FS_IOC_GETFLAGS, &flags) == 0)
        {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ::ioctl (fd, FS_IOC_SETFLAGS, &flags);
        }
        ::close (fd);
    }

    juce::File folder;
};
}
