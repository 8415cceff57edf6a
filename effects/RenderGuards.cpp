#include "effects/RenderGuards.h"

#include "effects/EffectHelpers.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace renderguards
{
float limited (float value, float lowest, float highest) noexcept
{
    return std::isnan (value) ? lowest : std::clamp (value, lowest, highest);
}

double limited (double value, double lowest, double highest) noexcept
{
    return std::isnan (value) ? lowest : std::clamp (value, lowest, highest);
}

float gainFromDb (float db) noexcept
{
    return effecthelpers::dbToGain (limited (db, std::numeric_limits<float>::lowest(), highestGainDb));
}

bool stopRequested() noexcept
{
    if (auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob())
        return job->shouldExit();
    return juce::Thread::currentThreadShouldExit();
}

bool usableSampleRate (double sampleRate) noexcept
{
    return std::isfinite (sampleRate) && sampleRate > 0.0;
}

void zeroNonFinite (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range) noexcept
{
    if (range.getLength() <= 0 || buffer.hasBeenCleared())
        return;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const auto* samples = buffer.getReadPointer (c);
        const auto finished = forEachBlock (range, [&] (int start, int length)
                                            {
            for (int i = start; i < start + length; ++i)
                if (! std::isfinite (samples[i]))
                    buffer.setSample (c, i, 0.0f); });
        if (! finished)
            return;
    }
}
}
