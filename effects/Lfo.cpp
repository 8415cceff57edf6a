/*
 * Turns oscillator rates into phase steps and folds phases of either sign into one cycle, from
 * which the triangle is shaped.
 */
#include "effects/Lfo.h"

#include "effects/RenderGuards.h"

#include <cmath>
#include <limits>

namespace lfo
{
double radiansPerSample (float rateHz, double sampleRate) noexcept
{
    constexpr auto largest = (double) std::numeric_limits<float>::max();
    const auto rate = std::isnan (rateHz) ? 0.0 : renderguards::limited ((double) rateHz, -largest, largest);
    return twoPi * rate / sampleRate;
}

double cyclePosition (double phase) noexcept
{
    auto p = std::fmod (phase, twoPi) / twoPi;
    // fmod keeps the phase's sign: -pi/2 gives -0.25, which becomes 0.75.
    if (p < 0.0)
        p += 1.0;
    return p >= 1.0 ? 0.0 : p; // -tiny + 1 can round up to 1
}

double triangle (double phase) noexcept
{
    const auto p = cyclePosition (phase);
    return 2.0 * (p < 0.5 ? p : 1.0 - p);
}
}
