#pragma once

#include <utility>

// Puts a value into a process-wide slot for as long as it lives and then puts the earlier value
// back, so test answers (boxes, choosers) nest and never outlive the test that set them.
template <typename Value>
class ScopedReplacement
{
public:
    ScopedReplacement (Value& slotToReplace, Value replacement)
        : slot (slotToReplace), previous (std::exchange (slotToReplace, std::move (replacement)))
    {
    }

    ~ScopedReplacement() { slot = std::move (previous); }

    ScopedReplacement (const ScopedReplacement&) = delete;
    ScopedReplacement& operator= (const ScopedReplacement&) = delete;

private:
    Value& slot;
    Value previous;
};
