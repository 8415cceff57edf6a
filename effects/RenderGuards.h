#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <atomic>

/** Keeps a render safe whatever values the settings hold: settings arrive unchecked from the
    agent and from files and are stored as given, so each effect tames them here, at render
    time only. Also walks long ranges in bounded blocks so no processor sizes its buffers by
    the length of a document.
*/
namespace renderguards
{
/** The most samples handed to a processor at once. */
constexpr int maxBlockSamples = 4096;

/** value limited to [lowest, highest]; NaN gives lowest. */
float limited (float value, float lowest, float highest) noexcept;

/** value limited to [lowest, highest]; NaN gives lowest. */
double limited (double value, double lowest, double highest) noexcept;

/** The most a level setting may raise the audio: far beyond any useful setting, yet a
    full-scale signal stays finite.
*/
constexpr float highestGainDb = 96.0f;

/** A stored dB setting as a linear factor a render can apply: limited to highestGainDb;
    NaN, like anything at or below -100 dB, gives 0.
*/
float gainFromDb (float db) noexcept;

/** A sample rate that rate-dependent arithmetic can divide by. */
bool usableSampleRate (double sampleRate) noexcept;

/** Writes 0 over any inf or NaN in [range) of every channel, so a wild setting never
    leaves non-finite samples for the rest of the stack. Finite samples are not touched. Gives
    up when the render is asked to stop.
*/
void zeroNonFinite (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range) noexcept;

/** True when the render runs on a worker that has been asked to stop (a thread-pool job told to
    exit, or a thread told to): a heavy pass asks between its steps and gives up, and whoever
    stopped it throws its output away.
*/
bool stopRequested() noexcept;

/** While one lives, stopRequested() on this thread also answers true once flag is set: a render
    worker uses it to give up a render that a newer change has made useless.
*/
class ScopedStopFlag
{
public:
    explicit ScopedStopFlag (const std::atomic<bool>& flag) noexcept;
    ~ScopedStopFlag();

private:
    const std::atomic<bool>* previous;
};

/** While one lives, the render on this thread learns of effects that could not render their
    range (work memory that could not be had): their result is then not the stack's render.
*/
class ScopedRenderFailures
{
public:
    ScopedRenderFailures() noexcept;
    ~ScopedRenderFailures();

    /** Whether an effect could not render. */
    bool anyFailed() const noexcept { return failed; }
    /** What the effects said, each once (a reason lost to a lack of memory is left out). */
    const juce::StringArray& reasons() const noexcept { return said; }

private:
    friend void reportCannotRender (const juce::String&) noexcept;
    ScopedRenderFailures* previous;
    bool failed = false;
    juce::StringArray said;

    JUCE_DECLARE_NON_COPYABLE (ScopedRenderFailures)
};

/** An effect that could not render its range says why, in words for the user, to the render on
    this thread; nothing when no render listens. Never throws.
*/
void reportCannotRender (const juce::String& reason) noexcept;

/** Puts the calling thread in the scheduler's batch class, for good: it keeps an equal share of
    the machine beside other programs' work, yet a waking window or audio thread (or the display
    server) goes ahead of it at once, so a background render that keeps every core busy never
    leaves them waiting for a turn. Never raises the thread's priority.
*/
void yieldToTheWindow() noexcept;

/** Where a render on this thread reports how far it is, as a fraction of the whole render,
    while one lives; effects report through reportProgress.
*/
class ScopedProgressSink
{
public:
    /** The effect that runs now covers [from, to) of the whole render. */
    ScopedProgressSink (std::atomic<float>& sink, float from, float to) noexcept;
    ~ScopedProgressSink();

private:
    std::atomic<float>* previousSink;
    float previousFrom, previousTo;
};

/** A long effect tells how much of its own work is done (0 to 1); nothing without a sink. */
void reportProgress (float fractionDone) noexcept;

/** Reports the pieces of a pass that other threads work, through the sink of the thread that
    made it (the render thread, which waits for them while their own threads have no sink): each
    finished piece moves the progress on by its share. Never moves it back.
*/
class PieceProgress
{
public:
    /** Takes the calling thread's sink and the span its effect covers. */
    PieceProgress() noexcept;

    /** How many pieces the pass works; set before any of them finishes. */
    void expect (size_t pieces) noexcept { total.store (pieces); }

    /** Any thread: one more piece is done. */
    void pieceDone() noexcept;

private:
    std::atomic<float>* sink;
    float from, to;
    std::atomic<size_t> total { 0 };
    std::atomic<size_t> done { 0 };
};

/** The samples of work between two looks at stopRequested(): well under a millisecond in an
    optimised build and some tens of milliseconds in the slowest effect of an unoptimised
    sanitizer build, so a stop is met well inside a tenth of a second, while the look costs
    nothing beside the work.
*/
constexpr juce::int64 samplesBetweenStopChecks = 1 << 14;

/** Counts a pass's work and asks stopRequested() once every samplesBetweenStopChecks samples. */
class StopCheck
{
public:
    /** True when the render has been asked to stop; samples more have been worked since the
        last call. Once true, it stays true.
    */
    bool after (juce::int64 samples) noexcept
    {
        sinceLastLook += samples;
        if (sinceLastLook < samplesBetweenStopChecks || stopped)
            return stopped;
        sinceLastLook = 0;
        stopped = stopRequested();
        return stopped;
    }

private:
    juce::int64 sinceLastLook = 0;
    bool stopped = false;
};

/** Calls process (start, length) for consecutive blocks of at most maxBlockSamples that
    together cover range. Gives up when the render is asked to stop: false then, true once the
    whole range is done.
*/
template <typename ProcessBlock>
bool forEachBlock (juce::Range<juce::int64> range, ProcessBlock&& process)
{
    StopCheck stop;
    for (auto start = range.getStart(); start < range.getEnd(); start += maxBlockSamples)
    {
        const auto length = (int) std::min<juce::int64> (maxBlockSamples, range.getEnd() - start);
        process ((int) start, length);
        if (stop.after (length))
            return false;
    }
    return true;
}

/** The largest block a processor sees for a range of this length. */
inline juce::uint32 blockSizeFor (juce::Range<juce::int64> range) noexcept
{
    return (juce::uint32) std::clamp<juce::int64> (range.getLength(), 1, maxBlockSamples);
}

/** Runs the range of each channel in turn through processor.processSample (channel, x), in
    order, writing each result back, until the render is asked to stop. Marks the buffer as no
    longer cleared.
*/
template <typename Processor>
void processEachChannelSampleBySample (Processor& processor, juce::AudioBuffer<float>& buffer,
                                       juce::Range<juce::int64> range)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        auto* samples = buffer.getWritePointer (c);
        const auto finished = forEachBlock (range, [&] (int start, int length)
                                            {
            for (int i = start; i < start + length; ++i)
                samples[i] = processor.processSample (c, samples[i]); });
        if (! finished)
            return;
    }
}
}
