#pragma once

#include "effects/Effect.h"
#include "effects/RenderGuards.h"

#include <memory>

namespace testsupport
{
// An effect that, while starve holds, reports that it could not render for want of memory, as a
// plug-in whose work buffer could not be had does.
struct StarvedEffect : Effect
{
    juce::String getName() const override { return "Starved"; }
    void apply (juce::AudioBuffer<float>&, juce::Range<juce::int64>, double) override
    {
        if (starve)
            renderguards::reportCannotRender ("Starved could not render: there was not enough memory.");
    }
    std::unique_ptr<Effect> clone() const override { return std::make_unique<StarvedEffect> (*this); }
    bool starve = true;
};
}
