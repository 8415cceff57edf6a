#pragma once

#include "document/AudioDocument.h"

// What the status row says of a document whose audio memory had no room for: how much of it the
// disk cache holds and how much the disk has left, from the moment the first of it goes there.
// The disk is the user's; its use is said where the user sees the document's format and length,
// without a box in the way of the work. Message thread only.
namespace DiskCacheNote
{
// "  |  1319 MB of audio on disk, 1463 MB free there", or empty while all of it is in memory.
juce::String statusText (const AudioDocument& document);
}
