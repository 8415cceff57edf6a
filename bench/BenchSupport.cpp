#include "bench/BenchSupport.h"

#include <juce_events/juce_events.h>

#include <sys/resource.h>

namespace benchsupport
{
void ensureJuce()
{
    [[maybe_unused]] static auto* juce = new juce::ScopedJuceInitialiser_GUI();
}

juce::AudioBuffer<float> noise (int numChannels, int numSamples, float amplitude, juce::int64 seed)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    juce::Random random (seed);
    for (int c = 0; c < numChannels; ++c)
    {
        auto* samples = buffer.getWritePointer (c);
        for (int i = 0; i < numSamples; ++i)
            samples[i] = amplitude * (2.0f * random.nextFloat() - 1.0f);
    }
    return buffer;
}

double peakResidentMegabytes()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return (double) usage.ru_maxrss / 1024.0; // kilobytes on Linux
}
}
