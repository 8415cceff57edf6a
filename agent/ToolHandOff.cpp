#include "agent/ToolHandOff.h"

#include <juce_events/juce_events.h>

#include <memory>

namespace
{
constexpr int waitSliceMs = 50;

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
}
