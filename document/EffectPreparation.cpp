/*
 * Renders a snapshot on a one-thread pool for what its passes leave behind, then reports back
 * through a message posted to the message thread. A ticket ties the two ends together: start
 * raises it and finish raises it again, so a message from an earlier run no longer matches and is
 * dropped. The stored callback doubles as the pending flag, so start needs a non-empty one.
 */
#include "document/EffectPreparation.h"

namespace
{
// The heavy passes ask for their stop between steps well inside this.
constexpr int stopWaitMs = 10000;

bool jobShouldExit()
{
    auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob();
    return job != nullptr && job->shouldExit();
}
}

EffectPreparation::EffectPreparation (std::function<void()> changed) : busyChanged (std::move (changed))
{
    // The worker takes weak references from its own thread; making the shared reference here
    // means it only ever reads it there.
    juce::WeakReference<EffectPreparation> (this);
}

EffectPreparation::~EffectPreparation()
{
    stop();
}

juce::uint64 EffectPreparation::start (std::unique_ptr<RenderPipeline::Snapshot> snapshot, Finished whenFinished)
{
    JUCE_ASSERT_MESSAGE_THREAD
    abandon();
    finished = std::move (whenFinished);
    const auto thisTicket = ++ticket;

    if (pool == nullptr)
        pool = std::make_unique<juce::ThreadPool> (1);
    juce::WeakReference<EffectPreparation> weak (this);
    // Shared because the pool keeps the job as a std::function, which must be copyable.
    std::shared_ptr<RenderPipeline::Snapshot> work (std::move (snapshot));
    pool->addJob ([weak, work, thisTicket]
                  {
                      // The render's output is not needed: its heavy passes leave theirs behind.
                      RenderPipeline::renderSnapshot (*work);
                      if (jobShouldExit())
                          return;
                      juce::MessageManager::callAsync ([weak, thisTicket]
                                                       {
                                                           if (auto* preparation = weak.get())
                                                               preparation->complete (thisTicket);
                                                       }); });
    busyChanged();
    return thisTicket;
}

void EffectPreparation::complete (juce::uint64 completedTicket)
{
    if (completedTicket == ticket && isPending())
        finish (true);
}

void EffectPreparation::abandon()
{
    // A zero timeout only signals the running job; the next one queues behind it on the single
    // thread.
    if (pool != nullptr)
        pool->removeAllJobs (true, 0);
    if (isPending())
        finish (false);
}

void EffectPreparation::abandonIf (juce::uint64 startTicket)
{
    if (startTicket == ticket && isPending())
        abandon();
}

void EffectPreparation::stop()
{
    abandon();
    if (pool != nullptr)
        pool->removeAllJobs (true, stopWaitMs);
    masterReference.clear();
}

void EffectPreparation::finish (bool completed)
{
    // The ticket and callback are settled before anyone is told, so a callback may call start
    // again.
    ++ticket;
    auto told = std::move (finished);
    // A moved-from std::function has no guaranteed value; isPending needs a real null.
    finished = nullptr;
    busyChanged();
    told (completed);
}
