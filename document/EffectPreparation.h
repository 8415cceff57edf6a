#pragma once

#include "document/RenderPipeline.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

// Runs the heavy passes of a stack about to be committed on a worker of its own, so that the
// synchronous render that commits it finds their outputs remembered rather than running them on
// the message thread. One preparation at a time; message thread except the worker.
class EffectPreparation
{
public:
    // Told on the message thread exactly once per start: completed is true when the worker
    // rendered the whole snapshot, false when the preparation was abandoned.
    using Finished = std::function<void (bool completed)>;

    // busyChanged is told on the message thread whenever isPending changes.
    explicit EffectPreparation (std::function<void()> busyChanged);
    ~EffectPreparation();

    // Renders snapshot on the worker, abandoning a preparation still pending. Returns the
    // preparation's ticket for abandonIf.
    juce::uint64 start (std::unique_ptr<RenderPipeline::Snapshot> snapshot, Finished finished);

    // Tells the worker to stop and the pending preparation's owner that it was abandoned; does
    // not wait. Nothing when none is pending.
    void abandon();
    // Abandons the pending preparation only when it is the one start gave startTicket for.
    void abandonIf (juce::uint64 startTicket);

    // Abandons and waits for the worker to reach its stop.
    void stop();

    bool isPending() const noexcept { return finished != nullptr; }

private:
    void complete (juce::uint64 completedTicket);
    void finish (bool completed);

    std::function<void()> busyChanged;
    Finished finished;
    juce::uint64 ticket = 0;
    std::unique_ptr<juce::ThreadPool> pool;

    JUCE_DECLARE_WEAK_REFERENCEABLE (EffectPreparation)
    JUCE_DECLARE_NON_COPYABLE (EffectPreparation)
};
