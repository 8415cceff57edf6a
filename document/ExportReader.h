#pragma once

#include "document/AudioExport.h"
#include "storage/SourceAudio.h"

#include <functional>
#include <optional>

// An export's audio as the file will hold it: a version read a block at a time, folded or spread
// to the file's channels and converted to its rate as it goes, so that an export holds a few
// blocks (AudioExport::framesPerBlock) and a stretch of the rate conversion however long the
// audio is. The conversions are those of the whole-buffer ones, block by block: the channels
// sample by sample, the rate in the stretches the whole conversion is cut into anyway.
class ExportReader
{
public:
    ExportReader (const SourceAudio::Version& audio, double sourceRate, const AudioExport::ExportOptions& options);

    int getNumChannels() const noexcept { return targetChannels; }
    double getSampleRate() const noexcept { return targetRate; }
    juce::int64 getLength() const noexcept;

    // Hands every block, in order, to use (block, count): count frames of block's channels from
    // its start. False once use says false or the calling thread is asked to stop.
    using UseBlock = std::function<bool (const juce::AudioBuffer<float>& block, int count)>;
    bool forEachBlock (const UseBlock& use) const;

    // The whole converted audio in one buffer (for the coders that take nothing else); nothing
    // when the calling thread was asked to stop.
    std::optional<juce::AudioBuffer<float>> readAll() const;

private:
    // count frames from start, in the file's channels, into target at targetStart; false when
    // the calling thread was asked to stop (a long stretch is read block by block).
    bool readConverted (juce::int64 start, int count, juce::AudioBuffer<float>& target, int targetStart,
                        juce::AudioBuffer<float>& sourceBlock) const;
    bool forEachResampledBlock (const UseBlock& use) const;

    const SourceAudio::Version& audio;
    AudioExport::ExportOptions options;
    double sourceRate, targetRate;
    int sourceChannels, targetChannels;
    bool resampled;
};
