#pragma once

#include "storage/SourceAudio.h"

#include <atomic>
#include <memory>
#include <thread>

// The one audio clipboard of the process, shared by every open document and separate from
// the system clipboard. It carries a share of the samples copied (the pieces of the source
// they were copied from, see SourceAudio) and their rate; once it holds audio it is never
// emptied again. Where those pieces cover little of the buffers they read, a worker copies
// them into buffers of their own and the clipboard takes that copy when it lands, the same
// samples, so that it holds what was copied once the document it came from closes.
// Message thread only.
class AudioClipboard
{
public:
    static AudioClipboard& instance();
    ~AudioClipboard();

    // What it held before goes away from the window when this was its last share.
    void set (SourceAudio::SharedVersion audio, double rate);
    bool holdsAudio() const { return audio != nullptr && audio->getNumSamples() > 0; }

    SourceAudio::SharedVersion audio;
    double sampleRate = 44100.0;

private:
    AudioClipboard() = default;
    // Starts the copy of what audio covers, when it covers little of its buffers.
    void keepOnlyWhatIsCovered();
    void adoptCompacted (juce::uint64 forSet, SourceAudio::SharedVersion compacted);
    void stopCompacting();

    // Raised with every set: a compacted copy of an earlier content is dropped.
    juce::uint64 sets = 0;
    std::thread compactor;
    std::shared_ptr<std::atomic<bool>> compactorStop;

    JUCE_DECLARE_NON_COPYABLE (AudioClipboard)
};
