#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

/** Where a long channel is cut into pieces for a slow effect, chosen by the samples themselves
    (content-defined chunking): a cut falls where a rolling hash of the 64 samples before it
    picks it, at least shortest after the previous cut and at most longest. A cut thus depends
    only on the samples just before it and on the cut before it, so an edit moves the cuts up to
    the first one it did not reach, and the unchanged audio after an edit is cut as before even
    when it moved.
*/
namespace contentcuts
{
/** Piece lengths in samples: shortest >= 1, typical above shortest, longest >= shortest. */
struct Lengths
{
    juce::int64 shortest, typical, longest;
};

/** Lengths for seconds at a rate (each at least one sample). */
Lengths lengthsFor (double shortestSeconds, double typicalSeconds, double longestSeconds, double sampleRate);

/** The cut points of n samples, ascending, strictly inside (0, n), none closer than shortest to
    the end; no cut falls inside a range of avoid (sorted, positions relative to samples) unless
    longest forces it there. shouldStop (when given) is asked every million samples; once it
    answers true the search ends with the cuts found so far.
*/
std::vector<juce::int64> find (const float* samples, juce::int64 n, Lengths lengths,
                               const std::vector<juce::Range<juce::int64>>& avoid = {},
                               const std::function<bool()>& shouldStop = {});

/** Adds value to a running 64-bit hash: every bit of value reaches every bit of the result. */
juce::uint64 mix (juce::uint64 state, juce::uint64 value) noexcept;

/** state with the bits of n samples mixed in. */
juce::uint64 mixSamples (juce::uint64 state, const float* samples, juce::int64 n) noexcept;

/** The bits of a float or double, for mixing. */
juce::uint64 bitsOf (float value) noexcept;
juce::uint64 bitsOf (double value) noexcept;
}
