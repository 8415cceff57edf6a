/*
 * Reads audio that is held in pieces, either a block at a time or one spectrogram frame at a time,
 * without first joining it into one buffer. Both ways of reading report their spans to one pair of
 * atomics, which framesReadSince turns into a range and forgetReads resets. forEachBlock does the
 * walking, and blocksOf wraps it with a stop check for code that expects an AudioBlocks. asClip
 * and versionOf go between a version and the clip interface by passing the shared pointer along.
 */
#include "document/RenderedReading.h"

#include "analysis/AnalysisCommon.h"
#include "storage/AudioRelease.h"

#include <algorithm>
#include <atomic>
#include <limits>

namespace RenderedReading
{
namespace
{
    // Samples a reader takes at once: small beside any cache, large beside the cost of a call.
    constexpr int blockSamples = Analysis::AudioBlocks::maxBlockSamples;

    // The pair starts inverted, so the first read replaces both values, and a pair nobody touched
    // has its start above its end, which framesReadSince reports as empty.
    std::atomic<juce::int64> firstFrameRead { std::numeric_limits<juce::int64>::max() };
    std::atomic<juce::int64> endOfFramesRead { std::numeric_limits<juce::int64>::min() };

    void noteRead (juce::int64 start, juce::int64 count) noexcept
    {
        // A failed exchange reloads first with the value another thread stored, and the loop
        // condition then tests it again, so a larger start never overwrites a smaller one. The
        // loop below does the same for the end.
        for (auto first = firstFrameRead.load (std::memory_order_relaxed); start < first;)
            if (firstFrameRead.compare_exchange_weak (first, start, std::memory_order_relaxed))
                break;
        for (auto end = endOfFramesRead.load (std::memory_order_relaxed); start + count > end;)
            if (endOfFramesRead.compare_exchange_weak (end, start + count, std::memory_order_relaxed))
                break;
    }

    juce::Range<juce::int64> clampedTo (const SourceAudio::Version& audio, juce::Range<juce::int64> range)
    {
        // A range wholly outside the version becomes empty, so forEachBlock calls use for nothing
        // and answers true.
        return range.getIntersectionWith ({ 0, (juce::int64) audio.getNumSamples() });
    }

    struct VersionClip : ClipAudio
    {
        explicit VersionClip (SourceAudio::SharedVersion held) : version (std::move (held)) {}
        // An effect dropped with an undo step or a tab may hold the last share of a long clip.
        ~VersionClip() override { AudioRelease::releaseAway (std::move (version)); }
        int getNumChannels() const override { return version->getNumChannels(); }
        int getNumSamples() const override { return version->getNumSamples(); }
        void read (juce::AudioBuffer<float>& target, int targetStart, int start, int count) const override
        {
            version->read (target, targetStart, start, count);
        }
        SourceAudio::SharedVersion storedAudio() const override { return version; }
        SourceAudio::SharedVersion version;
    };

    // The held buffer's samples from offset on, without a copy; read only.
    juce::AudioBuffer<float> referTo (const SourceAudio::Version::Held& held, int count)
    {
        // The buffer constructor wants writable pointers, hence the cast. The memory belongs to a
        // shared piece, so callers get the result only as a const reference.
        return { const_cast<float* const*> (held.audio->getArrayOfReadPointers()), held.audio->getNumChannels(), held.offset, count };
    }
}

std::shared_ptr<const ClipAudio> asClip (SourceAudio::SharedVersion audio)
{
    return std::make_shared<const VersionClip> (std::move (audio));
}

SourceAudio::SharedVersion versionOf (const std::shared_ptr<const ClipAudio>& clip)
{
    return clip != nullptr ? clip->storedAudio() : nullptr;
}

spectrogram::FrameReader spectrogramFrames (SourceAudio::SharedVersion audio)
{
    // The channel count must be read before audio is moved into the lambda. Copies of the returned
    // reader share this one scratch buffer, so they must not run at the same time.
    auto scratch = std::make_shared<juce::AudioBuffer<float>> (std::max (1, audio->getNumChannels()), spectrogram::frameSamples);
    return [audio = std::move (audio), scratch] (juce::int64 frameStart, float* out)
    {
        // Whatever the read leaves unwritten is then silence and not the previous frame's samples.
        scratch->clear();
        noteRead (frameStart, spectrogram::frameSamples);
        audio->read (*scratch, 0, (int) frameStart, spectrogram::frameSamples);
        Analysis::monoMixInto (*scratch, { 0, spectrogram::frameSamples }, out);
    };
}

bool forEachBlock (const SourceAudio::Version& audio, juce::Range<juce::int64> range, const BlockUse& use)
{
    range = clampedTo (audio, range);
    juce::AudioBuffer<float> scratch;
    for (auto position = range.getStart(); position < range.getEnd(); position += blockSamples)
    {
        const auto count = (int) std::min ((juce::int64) blockSamples, range.getEnd() - position);
        noteRead (position, count);
        // The cast cannot overflow: position was clamped to the version, whose length is an int.
        const auto held = audio.holding ((int) position, count);
        if (held.audio != nullptr)
        {
            if (! use (referTo (held, count), position))
                return false;
            continue;
        }
        // The last argument keeps the memory already allocated when the final block is shorter.
        // Each crossing block overwrites this buffer, so use must not keep a reference to it after
        // returning.
        scratch.setSize (audio.getNumChannels(), count, false, false, true);
        audio.read (scratch, 0, (int) position, count);
        if (! use (scratch, position))
            return false;
    }
    return true;
}

juce::Range<juce::int64> framesReadSince() noexcept
{
    const auto first = firstFrameRead.load (std::memory_order_relaxed);
    const auto end = endOfFramesRead.load (std::memory_order_relaxed);
    // One span covers all reads, gaps included: reads of 0 to 100 and 900 to 1000 give 0 to 1000.
    return first < end ? juce::Range<juce::int64> (first, end) : juce::Range<juce::int64>();
}

void forgetReads() noexcept
{
    firstFrameRead = std::numeric_limits<juce::int64>::max();
    endOfFramesRead = std::numeric_limits<juce::int64>::min();
}

std::unique_ptr<const Analysis::AudioBlocks> blocksOf (SourceAudio::SharedVersion audio, std::function<bool()> shouldStop)
{
    class VersionBlocks final : public Analysis::AudioBlocks
    {
    public:
        VersionBlocks (SourceAudio::SharedVersion held, std::function<bool()> stop) : version (std::move (held)), shouldStop (std::move (stop)) {}

        int getNumChannels() const override { return version->getNumChannels(); }

        bool forEachBlock (juce::Range<juce::int64> range, const Analysis::BlockUse& use) const override
        {
            // The qualified name is needed because the member of the same name hides the free
            // function. A stop looks to the caller just like use answering false.
            return RenderedReading::forEachBlock (*version, range, [&] (const juce::AudioBuffer<float>& block, juce::int64 position)
                                                  { return (shouldStop == nullptr || ! shouldStop()) && use (block, position); });
        }

    private:
        SourceAudio::SharedVersion version;
        const std::function<bool()> shouldStop;
    };
    return std::make_unique<const VersionBlocks> (std::move (audio), std::move (shouldStop));
}
}
