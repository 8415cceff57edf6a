#pragma once

#include "effects/RenderGuards.h"

#include <juce_dsp/juce_dsp.h>

#include <limits>

/** The compressor and the noise gate drive JUCE processors that take the same four settings. */
namespace dynamicsprocessing
{
/** JUCE turns a threshold at or below -200 dB into a zero gain and then divides by it. */
constexpr float lowestThresholdDb = -150.0f;

/** Far above any signal, yet a threshold JUCE's processors still work with. */
constexpr float highestThresholdDb = 150.0f;

/** The four settings, kept inside what the processors can work with. */
struct Settings
{
    float thresholdDb, ratio, attackMs, releaseMs;
};

inline Settings limitedSettings (float thresholdDb, float ratio, float attackMs, float releaseMs) noexcept
{
    constexpr float largest = std::numeric_limits<float>::max();
    return { renderguards::limited (thresholdDb, lowestThresholdDb, highestThresholdDb),
             renderguards::limited (ratio, 1.0f, largest), renderguards::limited (attackMs, 0.0f, largest),
             renderguards::limited (releaseMs, 0.0f, largest) };
}

/** Sets the processor up from the stored settings, kept inside what it can work with, and
    runs every channel of the range through it.
*/
template <typename Processor>
void run (Processor& processor, juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate,
          float thresholdDb, float ratio, float attackMs, float releaseMs)
{
    const auto settings = limitedSettings (thresholdDb, ratio, attackMs, releaseMs);
    processor.setThreshold (settings.thresholdDb);
    processor.setRatio (settings.ratio);
    processor.setAttack (settings.attackMs);
    processor.setRelease (settings.releaseMs);
    processor.prepare ({ sampleRate, renderguards::blockSizeFor (range), (juce::uint32) buffer.getNumChannels() });
    renderguards::processEachChannelSampleBySample (processor, buffer, range);
}
}
