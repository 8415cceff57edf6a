/*
 * Takes its four arguments by value and moves them into the members, avoiding second copies.
 */
#include "effects/UnresolvedEffect.h"

UnresolvedEffect::UnresolvedEffect (juce::var storedObject, juce::String nameToShow, juce::String storedName, juce::String why)
    : json (std::move (storedObject)), displayName (std::move (nameToShow)), effectName (std::move (storedName)),
      reason (std::move (why))
{
}
