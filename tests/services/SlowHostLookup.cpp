/*
 * Takes the place of getaddrinfo in the program and parks lookups of one name on a condition
 * variable until a ScopedHold releases them. One mutex-guarded state links the two sides: lookups
 * count themselves in started and running, while the hold sets held and waits on those counts.
 */
#include "SlowHostLookup.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <netdb.h>
#include <thread>

namespace
{
struct Lookups
{
    std::mutex lock;
    std::condition_variable changed;
    bool held = false;
    int started = 0;
    int running = 0;
};

Lookups& lookups()
{
    static Lookups shared;
    return shared;
}

// The longest a held lookup waits, as the slow name server of the report answered.
constexpr auto longestHold = std::chrono::seconds (3);

void waitWhileHeld()
{
    auto& state = lookups();
    std::unique_lock<std::mutex> guard (state.lock);
    ++state.started;
    ++state.running;
    state.changed.notify_all();
    // Waiting releases the mutex, so the hold can clear held meanwhile. After three seconds the
    // lookup goes on even if it is still held.
    state.changed.wait_for (guard, longestHold, [&state]
                            { return ! state.held; });
}

void lookupReturned()
{
    auto& state = lookups();
    const std::lock_guard<std::mutex> guard (state.lock);
    --state.running;
    state.changed.notify_all();
}
} // namespace

extern "C" int getaddrinfo (const char* node, const char* service, const addrinfo* hints, addrinfo** result)
{
    using Lookup = int (*) (const char*, const char*, const addrinfo*, addrinfo**);
    // RTLD_NEXT finds the next getaddrinfo after this one, the system's; a plain call by name
    // would recurse.
    static const auto systemLookup = reinterpret_cast<Lookup> (dlsym (RTLD_NEXT, "getaddrinfo"));
    if (node == nullptr || std::strcmp (node, slowlookup::hostName) != 0)
        return systemLookup (node, service, hints, result);
    waitWhileHeld();
    const auto answer = systemLookup ("127.0.0.1", service, hints, result);
    lookupReturned();
    return answer;
}

namespace slowlookup
{
ScopedHold::ScopedHold()
{
    auto& state = lookups();
    const std::lock_guard<std::mutex> guard (state.lock);
    state.held = true;
    // Forgets earlier lookups, so awaitLookup reports only those begun under this hold. running is
    // left alone, as it counts lookups still in progress.
    state.started = 0;
}

ScopedHold::~ScopedHold()
{
    // Must come before the lock below, because answer takes the same non-recursive mutex. Without
    // it the wait for running to reach 0 would last until the held lookups time out.
    answer();
    auto& state = lookups();
    std::unique_lock<std::mutex> guard (state.lock);
    state.changed.wait (guard, [&state]
                        { return state.running == 0; });
    guard.unlock();
    // The lookup's thread frees what it holds right after the lookup returns.
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
}

bool ScopedHold::awaitLookup (int timeoutMs) const
{
    auto& state = lookups();
    std::unique_lock<std::mutex> guard (state.lock);
    return state.changed.wait_for (guard, std::chrono::milliseconds (timeoutMs), [&state]
                                   { return state.started > 0; });
}

void ScopedHold::answer()
{
    auto& state = lookups();
    const std::lock_guard<std::mutex> guard (state.lock);
    state.held = false;
    state.changed.notify_all();
}
} // namespace slowlookup
