#pragma once

#include "effects/Effect.h"

// Stands in for a stored effect this build cannot create: renders as nothing and keeps the
// object it was read from, so that saving gives the effect back to a build that has it.
class UnresolvedEffect : public Effect
{
public:
    juce::var json;          // the whole stored effect object
    juce::String displayName;
    juce::String effectName; // the stored "name", possibly empty
    juce::String reason;     // one sentence on why the effect could not be created

    UnresolvedEffect() = default;
    UnresolvedEffect (juce::var storedObject, juce::String nameToShow, juce::String storedName, juce::String why);

    juce::String getName() const override { return displayName.isNotEmpty() ? displayName : "Unavailable effect"; }
    void apply (juce::AudioBuffer<float>&, juce::Range<juce::int64>, double) override {}
    std::unique_ptr<Effect> clone() const override { return std::make_unique<UnresolvedEffect> (*this); }
};
