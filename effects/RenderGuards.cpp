/*
 * Gives render code a per-thread context for stopping, progress and failures, along with guards
 * against unusable numbers. The Scoped objects point thread_local variables at their target and
 * restore the previous values when destroyed, so nested scopes must end in reverse order on the
 * thread that opened them. reportProgress, reportCannotRender and stopRequested look at the
 * calling thread's context, which other threads do not inherit. PieceProgress bridges that gap for
 * progress by copying the sink and range when it is built.
 */
#include "effects/RenderGuards.h"

#include "effects/EffectHelpers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#if JUCE_LINUX
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace renderguards
{
float limited (float value, float lowest, float highest) noexcept
{
    // std::clamp would hand NaN back, as both its comparisons are false for it. Infinities clamp
    // normally; lowest must not exceed highest.
    return std::isnan (value) ? lowest : std::clamp (value, lowest, highest);
}

double limited (double value, double lowest, double highest) noexcept
{
    return std::isnan (value) ? lowest : std::clamp (value, lowest, highest);
}

float gainFromDb (float db) noexcept
{
    // Only the top is really bounded: NaN becomes the most negative float, the quiet end, instead
    // of spreading.
    return effecthelpers::dbToGain (limited (db, std::numeric_limits<float>::lowest(), highestGainDb));
}

namespace
{
    thread_local const std::atomic<bool>* threadStopFlag = nullptr;
    thread_local std::atomic<float>* threadProgress = nullptr;
    thread_local float progressFrom = 0.0f;
    thread_local float progressTo = 1.0f;
    thread_local ScopedRenderFailures* threadFailures = nullptr;
}

ScopedRenderFailures::ScopedRenderFailures() noexcept : previous (threadFailures)
{
    // While this scope lives, failures on the thread go to it and not to the one it replaced.
    threadFailures = this;
}

ScopedRenderFailures::~ScopedRenderFailures()
{
    threadFailures = previous;
}

void reportCannotRender (const juce::String& reason) noexcept
{
    if (threadFailures == nullptr)
        return;
    // Set ahead of the string work below, which may throw.
    threadFailures->failed = true;
    try
    {
        threadFailures->said.addIfNotAlreadyThere (reason);
    }
    catch (const std::bad_alloc&)
    {
        // Out of memory again: the words are lost, the failure is not.
    }
}

ScopedProgressSink::ScopedProgressSink (std::atomic<float>& sink, float from, float to) noexcept
    : previousSink (threadProgress), previousFrom (progressFrom), previousTo (progressTo)
{
    threadProgress = &sink;
    progressFrom = from;
    progressTo = to;
    sink.store (from, std::memory_order_relaxed);
}

ScopedProgressSink::~ScopedProgressSink()
{
    threadProgress = previousSink;
    progressFrom = previousFrom;
    progressTo = previousTo;
}

void reportProgress (float fractionDone) noexcept
{
    if (threadProgress == nullptr)
        return;
    const auto done = limited (fractionDone, 0.0f, 1.0f);
    // With a range of 0.2 to 0.6, a report of 0.5 stores 0.2 + 0.4 * 0.5 = 0.4. This is a plain
    // store, so a smaller report moves the value back, unlike PieceProgress.
    threadProgress->store (progressFrom + (progressTo - progressFrom) * done, std::memory_order_relaxed);
}

// Must be built on the thread that has the sink; pieceDone can then be called from threads that
// have none. The sink must outlive those calls.
PieceProgress::PieceProgress() noexcept
    : sink (threadProgress), from (progressFrom), to (progressTo)
{
}

void PieceProgress::pieceDone() noexcept
{
    const auto finished = ++done;
    const auto expected = total.load();
    if (sink == nullptr || expected == 0)
        return;
    // The third of 4 pieces gives 0.75; the cap keeps extra calls from going beyond the end of the
    // range.
    const auto share = std::min (1.0f, (float) finished / (float) expected);
    const auto reached = from + (to - from) * share;
    // Pieces finish side by side: a later report of fewer pieces must not move it back.
    auto shown = sink->load (std::memory_order_relaxed);
    // A failed exchange reloads shown, so the loop ends either by storing reached or on finding
    // that another thread has already shown as much.
    while (shown < reached && ! sink->compare_exchange_weak (shown, reached, std::memory_order_relaxed))
    {
    }
}

ScopedStopFlag::ScopedStopFlag (const std::atomic<bool>& flag) noexcept : previous (threadStopFlag)
{
    threadStopFlag = &flag;
}

ScopedStopFlag::~ScopedStopFlag()
{
    threadStopFlag = previous;
}

bool stopRequested() noexcept
{
    // A flag that is present but not set does not settle the answer: the pool job, or outside one
    // the thread itself, is still asked.
    if (threadStopFlag != nullptr && threadStopFlag->load (std::memory_order_relaxed))
        return true;
    if (auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob())
        return job->shouldExit();
    return juce::Thread::currentThreadShouldExit();
}

bool usableSampleRate (double sampleRate) noexcept
{
    // Infinity would pass the second test alone, so isfinite is needed as well.
    return std::isfinite (sampleRate) && sampleRate > 0.0;
}

void zeroNonFinite (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range) noexcept
{
    // A buffer marked as cleared holds zeros already.
    if (range.getLength() <= 0 || buffer.hasBeenCleared())
        return;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const auto* samples = buffer.getReadPointer (c);
        const auto finished = forEachBlock (range, [&] (int start, int length)
                                            {
            for (int i = start; i < start + length; ++i)
                if (! std::isfinite (samples[i]))
                    buffer.setSample (c, i, 0.0f); });
        // A walk cut short ends the whole call, leaving the remaining channels as they were.
        if (! finished)
            return;
    }
}

void yieldToTheWindow() noexcept
{
#if JUCE_LINUX
    // A lower priority (niceness) starved renders whenever anything else kept the cores busy;
    // the batch class keeps the thread's niceness and only gives up preempting the others.
    const auto thread = (pid_t) syscall (SYS_gettid);
    sched_param parameters {};
    // SCHED_BATCH accepts no other static priority than 0.
    parameters.sched_priority = 0;
    // Only a thread under the default policy is changed, so one given a real-time class keeps it.
    if (sched_getscheduler (thread) == SCHED_OTHER)
        sched_setscheduler (thread, SCHED_BATCH, &parameters);
#endif
}
}
