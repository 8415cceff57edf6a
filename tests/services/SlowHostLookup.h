#pragma once

// Host-name lookups that take their time, as those of a slow name server do. The test program's
// own getaddrinfo stands in front of the system's: one made-up name is held until the test lets
// it go (or for three seconds at most) and then found at 127.0.0.1; every other name is looked up
// as usual.
namespace slowlookup
{
constexpr const char* hostName = "slow-lookup.test";

// Holds lookups of hostName for its lifetime. When it goes, it lets them go and waits until each
// has returned, so that no lookup thread outlives the test that started it.
class ScopedHold
{
public:
    ScopedHold();
    ~ScopedHold();

    // Whether a lookup of hostName has begun within timeoutMs.
    bool awaitLookup (int timeoutMs) const;
    // Lets the held lookups answer.
    void answer();

    ScopedHold (const ScopedHold&) = delete;
    ScopedHold& operator= (const ScopedHold&) = delete;
};
} // namespace slowlookup
