#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <vector>

/** Audio that a measurement reads a block at a time, in order, so that it never needs the range
    it measures in one buffer: a buffer, or audio held in pieces elsewhere (a document's).
*/
namespace Analysis
{
/** One block of every channel and the position of its first sample in the audio; answering
    false ends the reading.
*/
using BlockUse = std::function<bool (const juce::AudioBuffer<float>& block, juce::int64 position)>;

class AudioBlocks
{
public:
    /** The most samples a block holds. */
    static constexpr int maxBlockSamples = 1 << 16;

    virtual ~AudioBlocks() = default;

    virtual int getNumChannels() const = 0;

    /** Hands use the samples of every channel over range, which lies within the audio, one block
        after another from the range's start. Answers false when use did, or when the reading
        was ended (by a stop the audio was made with). Several threads may read at once.
    */
    virtual bool forEachBlock (juce::Range<juce::int64> range, const BlockUse& use) const = 0;
};

/** A buffer's samples, each block a view of them: nothing is copied. */
class BufferBlocks final : public AudioBlocks
{
public:
    explicit BufferBlocks (const juce::AudioBuffer<float>& buffer) : audio (buffer) {}

    int getNumChannels() const override { return audio.getNumChannels(); }
    bool forEachBlock (juce::Range<juce::int64> range, const BlockUse& use) const override;

private:
    const juce::AudioBuffer<float>& audio;
};

/** Frames first … first + count - 1 of a mono mix, frame i from samples + (i - first) · hop. */
using FrameRunUse = std::function<bool (int first, int count, const float* samples)>;

/** The mono mix (monoMix) of audio added a block at a time, handed on as frames of frameSize
    samples every hop from the first sample added, each frame once, as soon as it is whole. It
    holds about a block and a frame of the mix, whatever the length.
*/
class MonoFrames
{
public:
    MonoFrames (int frameSize, int hop);

    /** Mixes block down and hands use the frames it completes, in one run; false when use did. */
    bool add (const juce::AudioBuffer<float>& block, const FrameRunUse& use);

private:
    int frameSize, hop;
    std::vector<float> mix;   // the mix from mixStart on
    juce::int64 mixStart = 0; // counted from the first sample added
    juce::int64 nextFrame = 0;
};

/** The frames of range's mono mix as MonoFrames hands them on: as many as fit in the range.
    shouldStop, when given, is asked between blocks; false when it said true or use answered false.
*/
bool forEachFrameRun (const AudioBlocks& audio, juce::Range<juce::int64> range, int frameSize, int hop,
                      const FrameRunUse& use, const std::function<bool()>& shouldStop = {});

/** The mono mix of range in one piece, made a block at a time; empty once shouldStop (asked
    between blocks) said true.
*/
std::vector<float> monoMix (const AudioBlocks& audio, juce::Range<juce::int64> range, const std::function<bool()>& shouldStop = {});
}
