#pragma once

#include <juce_core/juce_core.h>

#include <sys/mount.h>
#include <unistd.h>

namespace documenttest
{
// While it lives, a disk of sizeBytes (a tmpfs) is mounted on a folder of its own, so that a
// file written there fills it and fails as on a full disk (ENOSPC). Mounting needs root:
// mounted() says whether the disk is there.
class SmallDisk
{
public:
    explicit SmallDisk (size_t sizeBytes)
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("small-disk", {}, false))
    {
        if (::geteuid() != 0 || ! folder.createDirectory())
            return;
        const auto options = "size=" + juce::String ((juce::int64) sizeBytes);
        isMounted = ::mount ("tmpfs", folder.getFullPathName().toRawUTF8(), "tmpfs", 0, options.toRawUTF8()) == 0;
    }

    ~SmallDisk()
    {
        if (isMounted)
            ::umount2 (folder.getFullPathName().toRawUTF8(), MNT_DETACH);
        folder.deleteRecursively();
    }

    bool mounted() const noexcept { return isMounted; }
    const juce::File& getFolder() const noexcept { return folder; }

    SmallDisk (const SmallDisk&) = delete;
    SmallDisk& operator= (const SmallDisk&) = delete;

private:
    juce::File folder;
    bool isMounted = false;
};
}
