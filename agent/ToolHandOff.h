#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

class DeferredAnswer;

/** Hands one tool call of the agent thread to the message thread, where the tools run, and waits
    for its result.

    A cancel gives up the wait only for a call that has not started: once the tool has begun,
    its edit lands, so the wait goes on and the model is told what the tool did rather than that
    it was cancelled. A call given up is never run afterwards.
*/
namespace ToolHandOff
{
/** What the model is told for a call that was cancelled before it ran. */
nlohmann::json cancelledResult();

/** Runs on the agent thread. Posts `runTool` to the message thread and blocks until it has run,
    or until `cancelRequested` is set (or the calling thread is asked to exit) while the call is
    still waiting its turn there. `runTool`
    returns the result as the back-end stores it.
*/
nlohmann::json call (std::function<nlohmann::json()> runTool, const std::atomic<bool>& cancelRequested);

/** Runs on the agent thread, after call, for a tool that left its answer to settle later: waits
    for it without holding up the message thread. A cancel (or the thread asked to exit) gives
    the slow part up on the message thread. A call that has not begun is given up at once: it
    returns cancelledResult, and the call never runs. One that has run returns the tool's own
    answer, however long the message thread takes to settle it. Only `ownerClosing`, set when
    the owner is going away (and may be holding the message thread to do so), ends that wait,
    about a second later, with an answer that says so.
*/
nlohmann::json await (const std::shared_ptr<DeferredAnswer>& answer, const std::atomic<bool>& cancelRequested,
                      const std::atomic<bool>& ownerClosing);
}
