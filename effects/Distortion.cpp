/*
 * Bends each sample through one of five curves, filters the result and blends it with the dry
 * input in place. apply turns the settings into coefficients once, then runs each channel through
 * curve, DC blocker and low-pass, in that order. transferShape evaluates the same curve without
 * the rest, so the two cannot drift apart. Filter memory is local to one channel's pass, so
 * nothing carries over between channels or calls.
 */
#include "effects/Distortion.h"

#include "effects/EffectHelpers.h"
#include "effects/Lfo.h"
#include "effects/RenderGuards.h"

#include <algorithm>
#include <cmath>

namespace
{
float softClip (float v) noexcept
{
    // The cubic reaches 1 with zero slope at an input of 1, so it meets the flat clamp without a
    // corner; 0.5 becomes 0.6875.
    const auto h = juce::jlimit (-1.0f, 1.0f, v);
    return 1.5f * h - 0.5f * h * h * h;
}

float foldBack (float v) noexcept
{
    if (std::abs (v) <= 1.0f)
        return v;
    // A triangle wave of period 4: 1.5 folds to 0.5 and 3 to -1. fmod keeps the sign of its input,
    // hence the inner abs, which makes -1.5 give -0.5.
    const auto r = std::fmod (v - 1.0f, 4.0f);
    return std::abs (std::abs (r) - 2.0f) - 1.0f;
}

// The curve for an already driven and biased value v.
float shape (float v, int mode) noexcept
{
    switch (std::clamp (mode, 0, 4))
    {
        case 0:
            return softClip (v);
        case 1:
            return softClip (v < 0.0f ? v * 1.4f : v);
        case 2:
            return v >= 0.0f ? 1.0f - std::exp (-v) : -(1.0f - std::exp (v));
        case 3:
            return 1.0f - std::exp (-std::abs (v));
        default:
            return foldBack (v);
    }
}
}

float Distortion::transferShape (float x, float driveDb, int mode, float bias)
{
    return shape (effecthelpers::dbToGain (driveDb) * x + bias, mode);
}

void Distortion::apply (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate)
{
    if (effecthelpers::nothingToProcess (buffer, range))
        return;

    const auto fs = sampleRate > 0.0 ? sampleRate : 44100.0;
    const auto drive = effecthelpers::dbToGain (driveDb);
    const auto output = effecthelpers::dbToGain (levelDb);
    const auto wet = renderguards::limited (mix, 0.0f, 1.0f);
    // Equal steps of tone multiply the cutoff equally: 0 gives 300 Hz, 0.5 about 2324 Hz and 1
    // gives 18 kHz.
    const auto cutoffHz = 300.0 * std::pow (60.0, (double) renderguards::limited (tone, 0.0f, 1.0f));
    const auto lowPass = (float) (1.0 - std::exp (-lfo::twoPi * cutoffHz / fs));
    const auto dcBlock = (float) (1.0 - lfo::twoPi * 10.0 / fs);

    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        auto* samples = buffer.getWritePointer (c);
        float previousShaped = 0.0f, highPassed = 0.0f, lowPassed = 0.0f;
        const auto finished = renderguards::forEachBlock (range, [&] (int start, int length)
                                                          {
            for (int i = start; i < start + length; ++i)
            {
                const auto x = samples[i];
                const auto shaped = shape (drive * x + bias, mode);
                // Needs the previous shaped value, so it runs before that is overwritten. It
                // removes the constant offset that bias or the rectifier curve adds.
                highPassed = dcBlock * highPassed + (shaped - previousShaped);
                previousShaped = shaped;
                lowPassed += lowPass * (highPassed - lowPassed);
                // Level acts on the wet part alone, so at mix 0 it has no effect.
                samples[i] = x * (1.0f - wet) + wet * output * lowPassed;
            } });
        if (! finished)
            return;
    }
    renderguards::zeroNonFinite (buffer, range);
}

const ParameterTable<Distortion>& Distortion::parameterTable()
{
    static const ParameterTable<Distortion> table {
        { "mode", "Mode", "", 0.0f, 4.0f, &Distortion::mode, { "Overdrive", "Tube", "Fuzz", "Rectifier", "Foldback" } },
        { "drive_db", "Drive", "dB", 0.0f, 60.0f, &Distortion::driveDb, {} },
        { "tone", "Tone", "", 0.0f, 1.0f, &Distortion::tone, {} },
        { "bias", "Bias", "", -1.0f, 1.0f, &Distortion::bias, {} },
        { "mix", "Mix", "", 0.0f, 1.0f, &Distortion::mix, {} },
        { "level_db", "Level", "dB", -24.0f, 24.0f, &Distortion::levelDb, {} }
    };
    return table;
}
