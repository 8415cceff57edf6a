#pragma once

#include "analysis/AudioBlocks.h"
#include "analysis/Spectrogram.h"
#include "effects/ClipAudio.h"
#include "storage/SourceAudio.h"

#include <functional>
#include <memory>

// Readers of audio held in pieces (the source, the rendered audio) that need more than a block.
namespace RenderedReading
{
// Spectrogram frames read from the pieces one at a time, mixed down as a buffer's would be.
spectrogram::FrameReader spectrogramFrames (SourceAudio::SharedVersion audio);

// The version as a clip an effect reads (an overdub of another open file's audio): its pieces
// shared, nothing copied.
std::shared_ptr<const ClipAudio> asClip (SourceAudio::SharedVersion audio);
// The version a clip shares (ClipAudio::storedAudio); null without a clip.
SourceAudio::SharedVersion versionOf (const std::shared_ptr<const ClipAudio>& clip);

// Hands use the samples of every channel over range (clamped to the version) a block at a time
// in order, with the position of each block's first sample; a block that lies in one piece is
// that piece's own memory. Stops when use answers false, and then answers false itself.
using BlockUse = Analysis::BlockUse;
bool forEachBlock (const SourceAudio::Version& audio, juce::Range<juce::int64> range, const BlockUse& use);

// The span from the first to the last frame the readers here have read, on every thread, since
// forgetReads(): a test checks with it that a measurement reads what it measures and not the
// rest of a file. Empty when nothing was read.
juce::Range<juce::int64> framesReadSince() noexcept;
void forgetReads() noexcept;

// The version as audio a measurement reads a block at a time (forEachBlock), so that it holds
// none of it: its pieces shared, nothing copied but a block that crosses pieces. shouldStop,
// when given, is asked before every block, on whichever thread reads, and ends the reading once
// it says true.
std::unique_ptr<const Analysis::AudioBlocks> blocksOf (SourceAudio::SharedVersion audio, std::function<bool()> shouldStop = {});
}
