/*
 * Measures a stored effect list against the project limits by counting array entries only,
 * stopping at the first effect that exceeds one.
 */
#include "document/ProjectBounds.h"

namespace
{
bool maskWithinBounds (const juce::var& mask)
{
    const auto* regions = mask.getArray();
    // A mask that is absent or not an array has no regions to count, so it passes.
    if (regions == nullptr)
        return true;
    if (regions->size() > ProjectBounds::maxMaskRegions)
        return false;
    juce::int64 points = 0;
    for (const auto& region : *regions)
        if (const auto* corners = region["points"].getArray())
            points += corners->size();
    // The total spans all regions: exactly 65536 corners pass, one more fails.
    return points <= ProjectBounds::maxMaskPoints;
}
}

namespace ProjectBounds
{
bool effectsWithinBounds (const juce::var& effects)
{
    const auto* list = effects.getArray();
    if (list == nullptr)
        return true;
    if (list->size() > maxEffects)
        return false;
    for (const auto& effect : *list)
    {
        if (! maskWithinBounds (effect["spectralMask"]))
            return false;
        if (const auto* channels = effect["channels"].getArray(); channels != nullptr && channels->size() > maxChannelsListed)
            return false;
    }
    return true;
}
}
