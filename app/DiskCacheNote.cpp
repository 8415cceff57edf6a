/*
 * Turns the bytes a document has on disk and the space left there into one line of status text.
 */
#include "app/DiskCacheNote.h"

#include "storage/AudioDiskCache.h"

#include <algorithm>

namespace DiskCacheNote
{
juce::String statusText (const AudioDocument& document)
{
    const auto rendered = document.getRenderedShare();
    const auto bytes = (std::int64_t) SourceAudio::Version::bytesOnDisk ({ &document.source.version(), rendered.get() });
    if (bytes == 0)
        return {};
    const auto free = std::max<std::int64_t> (0, AudioDiskCache::freeBytes());
    // Use rounds up and free space down: one byte on disk shows as 1 MB, 1.9 MB free as 1.
    return "  |  " + juce::String ((bytes + (1 << 20) - 1) >> 20) + " MB of audio on disk, " + juce::String (free >> 20) + " MB free there";
}
}
