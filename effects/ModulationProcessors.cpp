/*
 * Renders a chorus or a phaser over one range of a buffer, in place. Both renders follow the same
 * path: turn away input that can't be processed, clamp the stored settings, run a local JUCE
 * processor block by block, then clear non-finite samples. No state outlives a call.
 */
#include "effects/ModulationProcessors.h"

#include "effects/EffectHelpers.h"
#include "effects/RenderGuards.h"

#include <cmath>

namespace modulationprocessors
{
namespace
{
    // JUCE's chorus and phaser accept rates and centre delays below 100 (Hz, ms) only.
    constexpr float maxLfoRateHz = 99.0f;
    // The largest float under 100, about 99.99999, because the upper bound itself must be
    // excluded.
    const float maxCentreDelayMs = std::nextafter (100.0f, 0.0f);

    bool cannotRender (const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate)
    {
        // Tested before a processor exists, so a refused call leaves the buffer as it was.
        return effecthelpers::nothingToProcess (buffer, range) || ! renderguards::usableSampleRate (sampleRate);
    }
}

void renderChorus (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate,
                   const Settings& settings, int maxBlockSize)
{
    if (cannotRender (buffer, range, sampleRate))
        return;

    using renderguards::limited;
    juce::dsp::Chorus<float> chorus;
    chorus.setRate (limited (settings.rateHz, 0.0f, maxLfoRateHz));
    chorus.setDepth (limited (settings.depth, 0.0f, 1.0f));
    // The same field is milliseconds here and Hz in the phaser: 440 is a plain phaser centre but
    // is cut to just under 100 here.
    chorus.setCentreDelay (limited (settings.centre, 1.0f, maxCentreDelayMs));
    chorus.setFeedback (limited (settings.feedback, -maxFeedback, maxFeedback));
    chorus.setMix (limited (settings.mix, 0.0f, 1.0f));
    boundedblocks::prepareAndProcess (chorus, buffer, range, sampleRate, maxBlockSize);
    renderguards::zeroNonFinite (buffer, range);
}

void renderPhaser (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate,
                   const Settings& settings, int maxBlockSize)
{
    if (cannotRender (buffer, range, sampleRate))
        return;

    using renderguards::limited;
    juce::dsp::Phaser<float> phaser;
    phaser.setRate (limited (settings.rateHz, 0.0f, maxLfoRateHz));
    phaser.setDepth (limited (settings.depth, 0.0f, 1.0f));
    // The phaser maps its centre on a log scale up to 20 kHz; 0 Hz or less has no logarithm.
    phaser.setCentreFrequency (limited (settings.centre, 1.0f, 20000.0f));
    // A stored feedback of 1.2 runs as 0.95, and -1.2 as -0.95.
    phaser.setFeedback (limited (settings.feedback, -maxFeedback, maxFeedback));
    phaser.setMix (limited (settings.mix, 0.0f, 1.0f));
    boundedblocks::prepareAndProcess (phaser, buffer, range, sampleRate, maxBlockSize);
    // Comes last because the feedback path can carry a bad value into later samples.
    renderguards::zeroNonFinite (buffer, range);
}
}
