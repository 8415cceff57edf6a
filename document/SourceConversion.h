#pragma once

#include "storage/SourceAudio.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <memory>

// The work of a whole-document channel or sample-rate conversion, apart from the document: a
// version of the source in, the new source buffer out, allocated at exactly its own size (a
// mono result never sits in stereo-sized storage). Reads nothing but its arguments, so any
// thread may run it; a worker hands it a stop check, which is asked between blocks, and gets
// nothing back once that says true. The result is made by AudioStorage, which throws
// AudioStorage::NoRoom when neither memory nor the disk cache has room for it.
//
// Memory: a conversion holds the source, its result and a few megabytes besides, whatever the
// length. Both read the version's pieces a block at a time and never copy it whole; the rate's
// few megabytes are a block and a converter for each core at work.
namespace SourceConversion
{
using StopCheck = std::function<bool()>;
using Storage = std::shared_ptr<juce::AudioBuffer<float>>;

// The version in max(numChannels, 1) channels, by AudioConvert::convertChannelsInto's rule for
// layout (the version's own layout).
Storage convertChannels (const SourceAudio::Version& from, const juce::AudioChannelSet& layout, int numChannels,
                         const StopCheck& shouldStop = {});

// The version resampled from fromRate to toRate, every channel on its own, as
// AudioConvert::resampleInto converts one buffer (the same samples).
Storage resample (const SourceAudio::Version& from, double fromRate, double toRate, const StopCheck& shouldStop = {});

// A clip pasted or inserted into a document, in the document's numChannels and at its rate:
// the clip itself, shared, when it has both already. Fewer channels are mixed before
// resampling, which is less work; more are only copies or silence, so they are made after
// resampling the fewer, with the same samples. A rate of 0 on either side leaves the rate as it
// is.
SourceAudio::SharedVersion adapt (const SourceAudio::SharedVersion& clip, double clipRate, int numChannels, double rate,
                                  const StopCheck& shouldStop = {});
}
