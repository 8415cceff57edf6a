#pragma once

#include "effects/BoundedBlocks.h"

/** Chorus, Flanger and Phaser render through JUCE's chorus and phaser processors. Each render
    builds a fresh processor, so the oscillator starts at phase 0 on the range's first sample.
*/
namespace modulationprocessors
{
/** An effect's stored settings, as given; the render keeps them inside what JUCE accepts. */
struct Settings
{
    float rateHz = 1.0f;   /**< Sweeps per second. */
    float depth = 0.5f;    /**< How far the sweep goes, 0..1. */
    float centre = 1.0f;   /**< delay in ms for the chorus, frequency in Hz for the phaser */
    float feedback = 0.0f; /**< How much of the output returns; negative inverts it. */
    float mix = 0.5f;      /**< 0: dry, 1: processed only. */
};

/** Feedback at or beyond 1 would grow without bound; the controls stop at this value. */
inline constexpr float maxFeedback = 0.95f;

/** Renders range through a fresh juce::dsp::Chorus, in blocks of at most maxBlockSize. */
void renderChorus (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate,
                   const Settings& settings, int maxBlockSize = boundedblocks::defaultBlockSize);

/** Renders range through a fresh juce::dsp::Phaser, in blocks of at most maxBlockSize. */
void renderPhaser (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate,
                   const Settings& settings, int maxBlockSize = boundedblocks::defaultBlockSize);
}
