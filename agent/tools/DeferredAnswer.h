#pragma once

#include <juce_core/juce_core.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>

/** The answer of a tool call whose slow part goes on after the tool returned (the render its
    document needs before the call runs, or that its change started): the tool settles it on the
    message thread when the part is done or given up, and whoever waits for the call, on another
    thread, takes the value from here.
*/
class DeferredAnswer
{
public:
    /** Message thread: the tool's answer is in. The first call counts; the value the waiter
        gets is handOn's, when set, else the answer itself.
    */
    void settle (const nlohmann::json& answer);

    /** Message thread: as settle, for a slow part that was given up. */
    void settleAbandoned (const nlohmann::json& answer);

    /** Message thread, just before the call runs (once the render it waits for has landed):
        true when it may run, false when the waiter gave it up first, and then it never runs.
    */
    bool begin();

    /** Any thread, the waiter's side of begin: gives up a call that has not begun, so it never
        runs, and answers true; false once it has begun, when its answer is on its way.
    */
    bool giveUp();

    /** Any thread, once waitForValue answered true: whether the slow part was given up. */
    bool wasAbandoned() const noexcept { return abandoned; }

    /** Any thread: whether settle was called. */
    bool isSettled() const noexcept { return settled; }

    /** Any thread: waits up to timeoutMs for the value; true when it is there. */
    bool waitForValue (int timeoutMs) const;

    /** Any thread, once waitForValue answered true. */
    const nlohmann::json& value() const { return handedOn; }

    /** Message thread, set by the tool: gives the slow part up and settles, abandoned when the
        call never took effect, else with what it did. Nothing once settled.
    */
    std::function<void()> abandon;

    /** Message thread, set by the waiter's side before the tool's turn ends. */
    std::function<nlohmann::json (const nlohmann::json& answer)> handOn;

private:
    enum class Stage
    {
        waiting,
        begun,
        givenUp
    };

    void store (const nlohmann::json& answer);

    std::atomic<Stage> stage { Stage::waiting };
    std::atomic<bool> settled { false };
    std::atomic<bool> abandoned { false };
    nlohmann::json handedOn;
    juce::WaitableEvent ready { true };
};
