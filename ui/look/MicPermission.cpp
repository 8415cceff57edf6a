#include "ui/look/MicPermission.h"

#include <juce_events/juce_events.h>

#include <atomic>

namespace MicPermission
{
namespace
{
    constexpr int systemAnswer = -1;
    std::atomic<int> decisionOverride { systemAnswer }; // -1 none, 0 refuse, 1 grant
} // namespace

void request (std::function<void (bool granted)> onResult)
{
    const auto decision = decisionOverride.load();
    const bool granted = decision == systemAnswer || decision == 1;

    // Posted even though the answer is known now: callers rely on it never arriving
    // inside this call.
    juce::MessageManager::callAsync ([granted, callback = std::move (onResult)]
                                     {
                                             if (callback)
                                                 callback (granted); });
}

ScopedDecision::ScopedDecision (bool granted)
    : previous (decisionOverride.exchange (granted ? 1 : 0))
{
}

ScopedDecision::~ScopedDecision()
{
    decisionOverride.store (previous);
}
} // namespace MicPermission
