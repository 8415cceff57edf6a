/*
 * Mixes delayed, fed-back repeats into the range in place. apply sizes one delay line, sets its
 * time, then hands it to one of two loops: separate channels, or a stereo loop that swaps sides.
 * Both pop the echo before pushing the new input, an order the delay time depends on. The line
 * lives for one call, so echoes start from silence and are cut off where the range ends.
 */
#include "effects/Delay.h"

#include "effects/EffectHelpers.h"
#include "effects/RenderGuards.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <limits>

namespace
{
using DelayLine = juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear>;

// Feedback at or beyond 1 would grow without bound; the control stops here.
constexpr float maxFeedback = 0.95f;

// False when the render was asked to stop before the end.
bool processPlain (DelayLine& line, juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, float feedback, float mix)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        auto* samples = buffer.getWritePointer (c);
        const auto finished = renderguards::forEachBlock (range, [&] (int start, int length)
                                                          {
            for (int i = start; i < start + length; ++i)
            {
                const auto x = samples[i];
                // With feedback and mix both at 0.35, a lone 1.0 gives 0.35 one delay later and
                // 0.1225 after two.
                const auto echo = line.popSample (c);
                line.pushSample (c, x + feedback * echo);
                samples[i] = x * (1.0f - mix) + mix * echo;
            } });
        if (! finished)
            return false;
    }
    return true;
}

// Each line is fed by the other side's echo, so every repeat crosses over.
bool processPingPong (DelayLine& line, juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, float feedback, float mix)
{
    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);
    return renderguards::forEachBlock (range, [&] (int start, int length)
                                       {
        // Both sides advance together because each push needs the other line's echo for the same
        // instant. A click on the left alone is heard first on the right, then, scaled by
        // feedback, on the left.
        for (int i = start; i < start + length; ++i)
        {
            const auto l = left[i], r = right[i];
            const auto echoLeft = line.popSample (0);
            const auto echoRight = line.popSample (1);
            line.pushSample (0, l + feedback * echoRight);
            line.pushSample (1, r + feedback * echoLeft);
            left[i] = l * (1.0f - mix) + mix * echoRight;
            right[i] = r * (1.0f - mix) + mix * echoLeft;
        } });
}
}

void Delay::apply (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate)
{
    if (effecthelpers::nothingToProcess (buffer, range) || ! renderguards::usableSampleRate (sampleRate))
        return;
    // Slightly more than the control's 2000 ms: about 98400 samples at 48 kHz, where 300 ms takes
    // 14400. It stays a double until checked, since the cast to int could overflow.
    const auto maxDelaySamples = std::ceil (2.05 * sampleRate);
    if (maxDelaySamples > (double) (std::numeric_limits<int>::max() / 2))
        return; // no real document has such a rate; refuse rather than allocate it

    DelayLine line ((int) maxDelaySamples);
    line.prepare ({ sampleRate, (juce::uint32) range.getLength(), (juce::uint32) buffer.getNumChannels() });
    // Below one sample the line would read its oldest slot instead of the last input.
    line.setDelay ((float) renderguards::limited ((double) delayMs * 0.001 * sampleRate, 1.0, maxDelaySamples));

    // Stored values are not range-checked, so the limit is applied here. Negative feedback passes
    // and makes the repeats alternate in polarity.
    const auto safeFeedback = renderguards::limited (feedback, -maxFeedback, maxFeedback);
    // Crossing needs exactly two channels; other layouts run as separate channels even with
    // ping-pong on.
    const auto finished = pingPong && buffer.getNumChannels() == 2 ? processPingPong (line, buffer, range, safeFeedback, mix)
                                                                   : processPlain (line, buffer, range, safeFeedback, mix);
    if (finished)
        renderguards::zeroNonFinite (buffer, range);
}

const ParameterTable<Delay>& Delay::parameterTable()
{
    static const ParameterTable<Delay> table {
        { "delay_ms", "Delay", "ms", 1.0f, 2000.0f, &Delay::delayMs, {} },
        { "feedback", "Feedback", "", 0.0f, 0.95f, &Delay::feedback, {} },
        { "mix", "Mix", "", 0.0f, 1.0f, &Delay::mix, {} },
        { "ping_pong", "Ping-Pong", "", 0.0f, 1.0f, &Delay::pingPong, { "Off", "On" } }
    };
    return table;
}
