#pragma once

#include "analysis/Spectrogram.h"
#include "document/SourceAudio.h"
#include "effects/ClipAudio.h"

#include <functional>
#include <optional>

// Readers of audio held in pieces (the source, the rendered audio) that need more than a block.
namespace RenderedReading
{
// Spectrogram frames read from the pieces one at a time, mixed down as a buffer's would be.
spectrogram::FrameReader spectrogramFrames (SourceAudio::SharedVersion audio);

// The audio as one buffer, for a measurement that needs every sample at once: the buffer itself
// when the version is exactly one, else a copy that lives as long as the caller keeps it.
SourceAudio::SharedBuffer contiguous (const SourceAudio::Version& audio);

// The audio for a measurement of its mono mix (Analysis::monoMix), which gives the same from
// this as from the whole audio: the buffer itself when the version is exactly one, else the mix
// in one channel, made a block at a time from the pieces (half a stereo copy, and no copy of the
// channels). Null once shouldStop, asked between blocks, says true.
SourceAudio::SharedBuffer forMonoMeasurement (const SourceAudio::Version& audio, const std::function<bool()>& shouldStop = {});

// The version as a clip an effect reads (an overdub of another open file's audio): its pieces
// shared, nothing copied.
std::shared_ptr<const ClipAudio> asClip (SourceAudio::SharedVersion audio);

// A range of a version as one buffer, for a measurement that reads the range at once.
struct Excerpt
{
    SourceAudio::SharedBuffer audio;
    juce::Range<juce::int64> range; // the range asked for, as positions in audio
    juce::int64 bufferStart = 0;    // where audio's first sample lies in the version
};

// The samples of every channel over range (clamped to the version), and nothing else: a share
// of the buffer that holds them when one piece does, else a copy of the range alone, made a
// block at a time. A copy that shouldStop breaks off gives nothing.
std::optional<Excerpt> excerpt (const SourceAudio::Version& audio, juce::Range<juce::int64> range,
                                const std::function<bool()>& shouldStop = {});

// Hands use the samples of every channel over range (clamped to the version) a block at a time
// in order, with the position of each block's first sample; a block that lies in one piece is
// that piece's own memory. Stops when use answers false, and then answers false itself.
using BlockUse = std::function<bool (const juce::AudioBuffer<float>& block, juce::int64 position)>;
bool forEachBlock (const SourceAudio::Version& audio, juce::Range<juce::int64> range, const BlockUse& use);
}
