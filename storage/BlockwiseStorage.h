#pragma once

#include "storage/AudioStorage.h"
#include "storage/SourceAudio.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>

// Full-length buffers that a worker makes and fills while a close may stop it at any moment.
// Mapping the pages of an hour of audio and copying into them take seconds, and a worker asked
// to stop must not wait for either: both go a stretch at a time here, with the stop check
// between stretches, so a render or a conversion asked to stop in its first seconds gives up
// within milliseconds. The buffers are AudioStorage's (within the audio's memory budget, else in
// the disk cache), and like them throw AudioStorage::NoRoom when neither has room.
namespace BlockwiseStorage
{
using StopCheck = std::function<bool()>;

// Samples mapped or copied between two stop checks, every channel counted: a few
// milliseconds of work.
constexpr size_t samplesPerStretch = 1u << 22;

// A buffer of this size with unset samples; null once shouldStop has said true.
AudioStorage::Buffer allocate (int numChannels, int numSamples, const StopCheck& shouldStop);

// count samples of every channel of version from start, as a buffer of their own made as
// above; null once shouldStop has said true. The range lies within the version.
AudioStorage::Buffer copyOf (const SourceAudio::Version& version, int start, int count, const StopCheck& shouldStop);
}
