#pragma once

/** Shared arithmetic of the per-sample oscillators (tremolo, auto-pan, ring modulator). The
    phase of sample i is omega * i in double precision, never accumulated, so it does not drift
    over long ranges.
*/
namespace lfo
{
inline constexpr double twoPi = 6.283185307179586;

/** omega for a rate at a sample rate. An infinite rate counts as the largest finite one and
    NaN as 0, so the phase stays finite for any stored value; finite rates alias as they would.
*/
double radiansPerSample (float rateHz, double sampleRate) noexcept;

/** Where a phase lies within its cycle, 0 <= p < 1. */
double cyclePosition (double phase) noexcept;

/** Triangle from 0 at the cycle start up to 1 at mid-cycle and back. */
double triangle (double phase) noexcept;
}
