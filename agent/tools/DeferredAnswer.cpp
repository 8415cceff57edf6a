/*
 * Passes one tool answer from the message thread to a waiter on another thread, while a separate
 * atomic stage decides whether the call may run.
 */
#include "agent/tools/DeferredAnswer.h"

void DeferredAnswer::settle (const nlohmann::json& answer)
{
    if (settled)
        return;
    store (answer);
}

void DeferredAnswer::settleAbandoned (const nlohmann::json& answer)
{
    if (settled)
        return;
    abandoned = true;
    store (answer);
}

void DeferredAnswer::store (const nlohmann::json& answer)
{
    handedOn = handOn != nullptr ? handOn (answer) : answer;
    settled = true;
    // Signalled last, so a waiter that wakes finds the value complete.
    ready.signal();
}

bool DeferredAnswer::begin()
{
    // A failed exchange writes the stage it found into expected, so a repeated begin still answers
    // true.
    auto expected = Stage::waiting;
    return stage.compare_exchange_strong (expected, Stage::begun) || expected == Stage::begun;
}

bool DeferredAnswer::giveUp()
{
    auto expected = Stage::waiting;
    return stage.compare_exchange_strong (expected, Stage::givenUp) || expected == Stage::givenUp;
}

bool DeferredAnswer::waitForValue (int timeoutMs) const
{
    return ready.wait (timeoutMs);
}
