#include "effects/Lfo.h"

#include "effects/RenderGuards.h"

#include <cmath>

namespace lfo
{
double radiansPerSample (float rateHz, double sampleRate) noexcept
{
    const auto nyquist = sampleRate / 2.0;
    const auto rate = std::isnan (rateHz) ? 0.0 : renderguards::limit ((double) rateHz, -nyquist, nyquist);
    return twoPi * rate / sampleRate;
}

double cyclePosition (double phase) noexcept
{
    auto p = std::fmod (phase, twoPi) / twoPi;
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
