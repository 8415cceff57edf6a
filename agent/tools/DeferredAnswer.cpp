#include "agent/tools/DeferredAnswer.h"

void DeferredAnswer::settle (const nlohmann::json& answer)
{
    if (settled)
        return;
    handedOn = handOn != nullptr ? handOn (answer) : answer;
    settled = true;
    ready.signal();
}

bool DeferredAnswer::waitForValue (int timeoutMs) const
{
    return ready.wait (timeoutMs);
}

void DeferredAnswer::settleAbandoned (const nlohmann::json& answer)
{
    if (settled)
        return;
    abandoned = true;
    settle (answer);
}
