#pragma once

#include "effects/BoundedBlocks.h"

/** Chorus, Flanger and Phaser render through JUCE's chorus and phaser processors. Each render
    builds a fresh processor, so the oscillator starts at phase 0 on the range's first sample.
*/
namespace modulationprocessors
{
    struct Settings
    {
        float rateHz = 1.0f;
        float depth = 0.5f;
        float centre = 1.0f; /**< delay in ms for the chorus, frequency in Hz for the phaser */
        float feedback = 0.0f;
        float mix = 0.5f;
    };

    /** Feedback at or beyond 1 would grow without bound; the controls stop at this value. */
    inline constexpr float maxFeedback = 0.95f;

    void renderChorus (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate,
                       const Settings& settings, int maxBlockSize = boundedblocks::defaultBlockSize);

    void renderPhaser (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate,
                       const Settings& settings, int maxBlockSize = boundedblocks::defaultBlockSize);
}
