/*
 * Generates the audio that tests feed in and the measurements they apply to what comes out. The
 * generators return new buffers and draw any randomness from a juce::Random seeded by the caller
 * or a default, so the same arguments give the same samples on every run. juce::AudioBuffer does
 * not clear its memory, so each generator either writes every sample or clears the buffer first.
 * The checks compare or scan samples without changing them.
 */
#include "tests/support/TestSignals.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace testsignals
{
juce::AudioBuffer<float> sine (int numChannels, int numSamples, double sampleRate,
                               double frequencyHz, float amplitude)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        // The phase comes from the sample index in double precision, so no rounding error builds
        // up over a long buffer.
        const auto value = (float) (amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * frequencyHz * i / sampleRate));
        for (int c = 0; c < numChannels; ++c)
            buffer.setSample (c, i, value);
    }
    return buffer;
}

juce::AudioBuffer<float> channelsOf (const std::vector<float>& values, int numSamples)
{
    juce::AudioBuffer<float> buffer ((int) values.size(), numSamples);
    for (int c = 0; c < (int) values.size(); ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), values[(size_t) c], numSamples);
    return buffer;
}

juce::AudioBuffer<float> constant (int numChannels, int numSamples, float value)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    for (int c = 0; c < numChannels; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), value, numSamples);
    return buffer;
}

juce::AudioBuffer<float> clickTrack (int numChannels, int numSamples, double sampleRate, double bpm, double firstClickS)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    buffer.clear();
    // 10 ms, or 480 samples at 48 kHz.
    const int clickLength = (int) (0.01 * sampleRate);
    // Each position is rounded from a time in seconds, so a beat that is not a whole number of
    // samples does not drift by a rounding error per click. At 120 bpm the step is 0.5 s. The
    // tempo must be positive, or the loop would not advance.
    for (double t = firstClickS; t * sampleRate < numSamples; t += 60.0 / bpm)
    {
        const auto start = (int) std::lround (t * sampleRate);
        for (int i = 0; i < clickLength && start + i < numSamples; ++i)
        {
            // A 2 kHz tone under an exponential decay with a 2 ms time constant: after 10 ms the
            // envelope is down to exp (-5), under 1 %, so cutting it off there is hardly a step.
            const auto value = (float) (0.8 * std::exp (-i / (0.002 * sampleRate)) * std::sin (2.0 * juce::MathConstants<double>::pi * 2000.0 * i / sampleRate));
            for (int c = 0; c < numChannels; ++c)
                buffer.setSample (c, start + i, value);
        }
    }
    return buffer;
}

// Mixes the pattern into one mono buffer, where overlapping sounds add up, and copies that to
// every channel. All noise comes from one generator in a fixed order, so adding or removing a draw
// changes every later noise sound.
juce::AudioBuffer<float> drumPattern (int numChannels, int numSamples, double sampleRate, double bpm, juce::int64 seed)
{
    std::vector<float> mono ((size_t) numSamples, 0.0f);
    juce::Random random (seed);
    const auto noise = [&random]
    {
        return random.nextFloat() * 2.0f - 1.0f;
    };
    const auto lengthOf = [sampleRate] (double seconds)
    {
        return (int) (seconds * sampleRate);
    };
    const double twoPi = 2.0 * juce::MathConstants<double>::pi;

    for (int eighth = 0;; ++eighth)
    {
        // An eighth lasts 30 / bpm seconds: at 120 bpm and 48 kHz that is 0.25 s, or 12000
        // samples.
        const auto start = (int) std::lround (eighth * 30.0 / bpm * sampleRate);
        if (start >= numSamples)
            break;
        const auto add = [&] (int i, double value)
        {
            // Sounds that start near the end are cut off at the buffer's last sample.
            if (start + i < numSamples)
                mono[(size_t) (start + i)] += (float) value;
        };

        // A short noise burst on every eighth. Taking the difference of neighbouring noise samples
        // weakens the lows and leaves a bright sound.
        float previous = 0.0f;
        for (int i = 0; i < lengthOf (0.03); ++i)
        {
            const float white = noise();
            add (i, 0.15 * (white - previous) * std::exp (-i / (0.008 * sampleRate)));
            previous = white;
        }
        // Odd eighths have the burst alone. Of the even ones, 0, 4, 8 and so on add the kick,
        // while 2, 6, 10 and so on add the noise with a 190 Hz tone.
        if (eighth % 2 != 0)
            continue;
        if (eighth % 4 == 0)
        {
            double phase = 0.0; // a kick falling from 150 to 50 Hz
            for (int i = 0; i < lengthOf (0.25); ++i)
            {
                // The phase is summed step by step because the frequency changes; multiplying the
                // current frequency by the time would give a different sweep.
                phase += twoPi * (50.0 + 100.0 * std::exp (-i / (0.02 * sampleRate))) / sampleRate;
                add (i, 0.9 * std::sin (phase) * std::exp (-i / (0.08 * sampleRate)));
            }
        }
        else
        {
            for (int i = 0; i < lengthOf (0.15); ++i)
                add (i, (0.5 * noise() + 0.3 * std::sin (twoPi * 190.0 * i / sampleRate)) * std::exp (-i / (0.04 * sampleRate)));
        }
    }

    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    for (int c = 0; c < numChannels; ++c)
        buffer.copyFrom (c, 0, mono.data(), numSamples);
    return buffer;
}

juce::AudioBuffer<float> pinkNoise (int numChannels, int numSamples, float rmsDb, juce::int64 seed)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    for (int c = 0; c < numChannels; ++c)
    {
        // White noise through a sum of first-order low-passes spaced over the audio band.
        juce::Random random (seed + c);
        double b[7] = {};
        auto* samples = buffer.getWritePointer (c);
        double sumOfSquares = 0.0;
        for (int i = 0; i < numSamples; ++i)
        {
            const double white = 2.0 * random.nextDouble() - 1.0;
            b[0] = 0.99886 * b[0] + white * 0.0555179;
            b[1] = 0.99332 * b[1] + white * 0.0750759;
            b[2] = 0.96900 * b[2] + white * 0.1538520;
            b[3] = 0.86650 * b[3] + white * 0.3104856;
            b[4] = 0.55000 * b[4] + white * 0.5329522;
            b[5] = -0.7616 * b[5] - white * 0.0168980;
            // b[6] still holds the previous sample's white noise here; it is updated only after
            // the sum, which makes it a one-sample delay.
            const double pink = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + white * 0.5362;
            b[6] = white * 0.115926;
            samples[i] = (float) pink;
            sumOfSquares += pink * pink;
        }
        const double rms = std::sqrt (sumOfSquares / std::max (1, numSamples));
        // Scales each channel to the requested level on its own: for -20 dB the target is 0.1, so
        // a measured 0.05 gets a gain of 2. An empty or silent channel has an RMS of 0 and is left
        // alone, which avoids dividing by zero.
        if (rms > 0.0)
            buffer.applyGain (c, 0, numSamples, (float) (std::pow (10.0, rmsDb / 20.0) / rms));
    }
    return buffer;
}

juce::AudioBuffer<float> noise (int numChannels, int numSamples, float amplitude, juce::int64 seed)
{
    // One generator runs on through the channels in turn, so they differ from each other. Values
    // lie from -amplitude up to, but for rounding, not including +amplitude.
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (c, i, amplitude * (2.0f * random.nextFloat() - 1.0f));
    return buffer;
}

juce::AudioBuffer<float> gridNoise (int numChannels, int numSamples)
{
    auto audio = noise (numChannels, numSamples, 0.9f);
    for (int c = 0; c < numChannels; ++c)
    {
        auto* samples = audio.getWritePointer (c);
        // Puts each sample on a multiple of 1 / 8388608. The factor is a power of two, so scaling
        // there and back is exact and only std::round changes the value; at a peak of 0.9 the
        // integers still fit a float's 24-bit precision.
        for (int i = 0; i < numSamples; ++i)
            samples[i] = std::round (samples[i] * 8388608.0f) / 8388608.0f;
    }
    return audio;
}

bool bitIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}

juce::AudioBuffer<float> impulse (int numChannels, int numSamples, int at, int onChannel)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    buffer.clear();
    // A negative onChannel puts the impulse on every channel; one beyond the last leaves the
    // buffer silent. The position must lie within the buffer.
    for (int c = 0; c < numChannels; ++c)
        if (onChannel < 0 || c == onChannel)
            buffer.setSample (c, at, 1.0f);
    return buffer;
}

float rangePeak (const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range)
{
    // The largest absolute value over all channels; 0 for a buffer without channels. The range
    // must lie within the buffer.
    float peak = 0.0f;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        peak = std::max (peak, buffer.getMagnitude (c, (int) range.getStart(), (int) range.getLength()));
    return peak;
}

float tailRms (const juce::AudioBuffer<float>& buffer, int channel)
{
    // An odd length gives the extra sample to the tail: of 5 samples, the last 3 are measured.
    const int half = buffer.getNumSamples() / 2;
    return buffer.getRMSLevel (channel, half, buffer.getNumSamples() - half);
}

juce::AudioBuffer<float> nonFinite (int numChannels, int numSamples)
{
    constexpr auto inf = std::numeric_limits<float>::infinity();
    const float cycle[] = { std::numeric_limits<float>::quiet_NaN(), inf, -inf };
    juce::AudioBuffer<float> audio (numChannels, numSamples);
    // The channel number shifts the cycle, so neighbouring channels hold different kinds at the
    // same sample: at sample 0, channel 0 has NaN, channel 1 +infinity and channel 2 -infinity.
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            audio.setSample (c, i, cycle[(i + c) % 3]);
    return audio;
}

bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (c, i)))
                return false;
    return true;
}

bool allZero (const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (buffer.getSample (c, i) != 0.0f)
                return false;
    return true;
}
}
