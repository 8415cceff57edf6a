#include "document/AudioRelease.h"

#include <thread>

namespace
{
// Below this, freeing costs less than starting a thread.
constexpr size_t smallestReleasedAwayBytes = 64u << 20;
}

namespace AudioRelease
{
void releaseAway (SourceAudio::SharedVersion version)
{
    if (version == nullptr || version.use_count() > 1 || version->bytesHeld() < smallestReleasedAwayBytes)
        return;
    // A plain thread: nothing waits for it, and one still freeing when the program ends is no
    // leak of the program's objects.
    std::thread ([held = std::move (version)]() mutable
                 { held.reset(); })
        .detach();
}
}
