#include "agent/ToolHandOff.h"

#include "agent/tools/DeferredAnswer.h"

#include <juce_events/juce_events.h>

#include <memory>

namespace
{
constexpr int waitSliceMs = 50;
// How long an owner going away waits for the message thread to settle a call that has run.
constexpr int abandonWaitMs = 1000;

enum class Stage
{
    waiting,  // posted, not yet taken up by the message thread
    running,  // the message thread has taken it up
    done,     // the result is there
    abandoned // given up by a cancel before it started: it never runs
};

struct PendingCall
{
    std::atomic<Stage> stage { Stage::waiting };
    nlohmann::json result;
    juce::WaitableEvent finished { true };
};

void runOnMessageThread (PendingCall& pending, const std::function<nlohmann::json()>& runTool,
                         const std::atomic<bool>& cancelRequested)
{
    auto expected = Stage::waiting;
    if (! pending.stage.compare_exchange_strong (expected, Stage::running))
        return;

    // While this call runs, the agent thread waits for it, so its cancel flag is still alive.
    pending.result = cancelRequested ? ToolHandOff::cancelledResult() : runTool();
    pending.stage = Stage::done;
    pending.finished.signal();
}

// A cancel (or the thread asked to exit) while a deferred answer is awaited.
nlohmann::json stopWaiting (const std::shared_ptr<DeferredAnswer>& answer, const std::atomic<bool>& ownerClosing)
{
    // The slow part is given up on the message thread, where the call and its render land:
    // whichever comes first there decides what the answer says.
    juce::MessageManager::callAsync ([answer]
                                     {
                                         if (! answer->isSettled() && answer->abandon != nullptr)
                                             answer->abandon(); });
    if (answer->giveUp())
        return ToolHandOff::cancelledResult();

    // The call has run and its change stays: the model is told what it did, however long the
    // message thread takes to say it, or it may make the change again. Stop asks the thread to
    // exit as well, so only the owner's own word that it is going away (it may be holding the
    // message thread) makes this wait end, a second later.
    while (! answer->waitForValue (waitSliceMs))
    {
        if (! ownerClosing)
            continue;
        if (answer->waitForValue (abandonWaitMs))
            break;
        return nlohmann::json (R"({"error":"the call ran, but its answer did not arrive before the assistant closed"})");
    }
    return answer->value();
}
}

namespace ToolHandOff
{
nlohmann::json cancelledResult()
{
    return nlohmann::json (R"({"error":"cancelled by user"})");
}

nlohmann::json call (std::function<nlohmann::json()> runTool, const std::atomic<bool>& cancelRequested)
{
    auto pending = std::make_shared<PendingCall>();
    const auto* flag = &cancelRequested;
    const bool posted = juce::MessageManager::callAsync ([pending, runTool = std::move (runTool), flag]
                                                         { runOnMessageThread (*pending, runTool, *flag); });
    if (! posted)
        return nlohmann::json (R"({"error":"not run: the program is closing"})");

    // A thread asked to exit (its owner is going away) gives up like a cancel.
    while (! pending->finished.wait (waitSliceMs))
    {
        if (! cancelRequested && ! juce::Thread::currentThreadShouldExit())
            continue;
        auto expected = Stage::waiting;
        if (pending->stage.compare_exchange_strong (expected, Stage::abandoned))
            return cancelledResult();
        // Taken up already: the tool's own result is on its way.
    }
    return pending->result;
}

nlohmann::json await (const std::shared_ptr<DeferredAnswer>& answer, const std::atomic<bool>& cancelRequested,
                      const std::atomic<bool>& ownerClosing)
{
    while (! answer->waitForValue (waitSliceMs))
    {
        if (cancelRequested || ownerClosing || juce::Thread::currentThreadShouldExit())
            return stopWaiting (answer, ownerClosing);
    }
    return answer->value();
}
}
