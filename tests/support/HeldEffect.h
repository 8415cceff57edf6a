#pragma once

#include "effects/Effect.h"
#include "effects/RenderGuards.h"

#include <atomic>
#include <memory>

namespace testsupport
{
// What every copy of one HeldEffect shares: a gate its renders wait at, and how many renders
// started, finished and gave up.
struct Hold
{
    std::atomic<bool> closed { false };
    std::atomic<int> started { 0 };
    std::atomic<int> finished { 0 };
    std::atomic<int> gaveUp { 0 };
};

// Multiplies its range by factor, like a slow effect that asks for its stop while it works:
// a render waits while the gate is closed and gives up when asked to stop.
class HeldEffect : public Effect
{
public:
    HeldEffect (float f, std::shared_ptr<Hold> h) : factor (f), hold (std::move (h)) {}

    juce::String getName() const override { return "Held"; }
    std::unique_ptr<Effect> clone() const override { return std::make_unique<HeldEffect> (factor, hold); }
    void setParameter (const juce::String& id, float value) override
    {
        if (id == "factor")
            factor = value;
    }
    void apply (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double) override
    {
        ++hold->started;
        while (hold->closed)
        {
            if (renderguards::stopRequested())
            {
                ++hold->gaveUp;
                return;
            }
            juce::Thread::sleep (1);
        }
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            juce::FloatVectorOperations::multiply (buffer.getWritePointer (c, (int) range.getStart()), factor, (int) range.getLength());
        ++hold->finished;
    }

    float factor;
    std::shared_ptr<Hold> hold;
};

}
