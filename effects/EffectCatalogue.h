#pragma once

#include "effects/Effect.h"

#include <memory>

namespace EffectSerialization
{
/** A built-in effect at its defaults from its display name (exact, case-sensitive); null for
    any other name. The overdub layer carries its own audio and is not made by name.
*/
std::unique_ptr<Effect> createEffectByName (const juce::String& name);
}
