#include "effects/RenderGuards.h"

#include <cmath>

namespace renderguards
{
float limited (float value, float lowest, float highest) noexcept
{
    return std::isnan (value) ? lowest : std::clamp (value, lowest, highest);
}
}
