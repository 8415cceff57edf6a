#pragma once

#include "analysis/Spectrogram.h"
#include "document/SourceAudio.h"

// Readers of audio held in pieces (the source, the rendered audio) that need more than a block.
namespace RenderedReading
{
// Spectrogram frames read from the pieces one at a time, mixed down as a buffer's would be.
spectrogram::FrameReader spectrogramFrames (SourceAudio::SharedVersion audio);

// The audio as one buffer, for a measurement that needs every sample at once: the buffer itself
// when the version is exactly one, else a copy that lives as long as the caller keeps it.
SourceAudio::SharedBuffer contiguous (const SourceAudio::Version& audio);
}
