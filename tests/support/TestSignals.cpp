#include "tests/support/TestSignals.h"

#include <cmath>
#include <cstring>

namespace testsignals
{
juce::AudioBuffer<float> sine (int numChannels, int numSamples, double sampleRate,
                               double frequencyHz, float amplitude)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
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
    const int clickLength = (int) (0.01 * sampleRate);
    for (double t = firstClickS; t * sampleRate < numSamples; t += 60.0 / bpm)
    {
        const auto start = (int) std::lround (t * sampleRate);
        for (int i = 0; i < clickLength && start + i < numSamples; ++i)
        {
            const auto value = (float) (0.8 * std::exp (-i / (0.002 * sampleRate))
                                        * std::sin (2.0 * juce::MathConstants<double>::pi * 2000.0 * i / sampleRate));
            for (int c = 0; c < numChannels; ++c)
                buffer.setSample (c, start + i, value);
        }
    }
    return buffer;
}

juce::AudioBuffer<float> noise (int numChannels, int numSamples, float amplitude, juce::int64 seed)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (c, i, amplitude * (2.0f * random.nextFloat() - 1.0f));
    return buffer;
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
}
