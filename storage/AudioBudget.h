#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

// How much of the machine's memory the program's audio may hold (the rule is stated at the top
// of AudioStorage.h, which is where audio is made). Every buffer AudioStorage keeps in memory
// takes its bytes from here while it lives and gives them back when it goes; what would not fit
// goes to the disk cache instead. Any thread.
namespace AudioBudget
{
// The share of the machine's memory the audio may hold: one half.
constexpr std::int64_t machineShareDivisor = 2;
// What is left to other programs and to the program's own working memory when the machine has
// little available: audio added never takes the machine's available memory below this.
constexpr std::int64_t reserveBytes = std::int64_t (512) << 20;

// The machine's memory (machinememory::totalBytes: DOREZ_MEMORY_MB where set, else MemTotal),
// which the slow effects' budget follows too.
std::int64_t machineBytes();
// The most the audio may hold at all: the machine's memory times the share.
std::int64_t limitBytes();
// What the machine has available now (MemAvailable).
std::int64_t availableBytes();

// Takes bytes from the budget when they fit: within the limit, and no more than the machine has
// available less the reserve. False, and nothing taken, otherwise.
bool tryTake (std::size_t bytes);
// Whether tryTake would take bytes now (another thread may take them first).
bool fits (std::size_t bytes);
// The most tryTake would take now: within the limit and the machine's available memory; or once
// comingBack bytes now held have been given back (audio on its way out). Held audio beyond the
// limit takes in what comes back before any of it is room.
std::int64_t roomBytes (std::int64_t comingBack = 0);
// Takes bytes whether they fit or not: audio that exists already and stays where it is (what
// is added later then goes to the disk).
void take (std::size_t bytes) noexcept;
// Gives back what tryTake or take took.
void giveBack (std::size_t bytes) noexcept;

// Bytes of audio held in memory now, and the most held at once since the last resetPeak.
std::int64_t heldBytes() noexcept;
std::int64_t peakHeldBytes() noexcept;
void resetPeak() noexcept;

// Stands in for a machine of machineBytes with availableBytes available (0: the real figure)
// while it lives; benches and tests that need a small machine. One at a time.
class ScopedMachine
{
public:
    ScopedMachine (std::int64_t machineBytes, std::int64_t availableBytes = 0);
    ~ScopedMachine();

    JUCE_DECLARE_NON_COPYABLE (ScopedMachine)
};
}
