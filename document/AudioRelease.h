#pragma once

#include "document/SourceAudio.h"

// Lets go of audio where freeing it cannot hold the window: the pages of an hour of audio take
// long enough to give back that the message thread must not be the one to drop the last share.
namespace AudioRelease
{
// Drops this share; when it is the last one of a long version, the buffers go on a short-lived
// thread of their own.
void releaseAway (SourceAudio::SharedVersion version);
}
