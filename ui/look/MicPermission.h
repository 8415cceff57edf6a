#pragma once

#include <functional>

namespace MicPermission
{
// Asks whether recording may use the microphone. Returns at once; the answer arrives
// exactly once, later, on the message thread. Linux has no per-application microphone
// permission, so the answer is yes unless a ScopedDecision says otherwise. An empty
// callback drops the answer. Call on the message thread.
void request (std::function<void (bool granted)> onResult);

// While alive, requests are answered with the given decision (tests use it to refuse).
class ScopedDecision
{
public:
    explicit ScopedDecision (bool granted);
    ~ScopedDecision();

    ScopedDecision (const ScopedDecision&) = delete;
    ScopedDecision& operator= (const ScopedDecision&) = delete;

private:
    int previous;
};
} // namespace MicPermission
