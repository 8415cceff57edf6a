/*
 * Makes repeatable test signals and reads the memory and CPU time of the whole process from the
 * kernel. AnonymousPeak has its own thread, but that thread and callers of highest both go through
 * sample. They share one atomic maximum, so no lock is needed.
 */
#include "bench/BenchSupport.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <string>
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

juce::AudioBuffer<float> heavilyClipped (int numSamples, double sampleRate)
{
    auto audio = noise (2, numSamples, 0.2f, 17);
    for (int c = 0; c < 2; ++c)
    {
        auto* x = audio.getWritePointer (c);
        for (int i = 0; i < numSamples; ++i)
            x[i] = juce::jlimit (-1.0f, 1.0f, x[i] + 2.0f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * i / sampleRate));
    }
    return audio;
}

double peakResidentMegabytes()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return (double) usage.ru_maxrss / 1024.0; // kilobytes on Linux
}

double processCpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return (double) usage.ru_utime.tv_sec + (double) usage.ru_stime.tv_sec + 1e-6 * (double) (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

double anonymousMegabytes()
{
    std::ifstream status ("/proc/self/status");
    // The number follows the 8 characters of the label; stoll skips the blanks and stops at the
    // unit, so 204800 kB gives 200. Without such a line the result is 0.
    for (std::string line; std::getline (status, line);)
        if (line.rfind ("RssAnon:", 0) == 0)
            return (double) std::stoll (line.substr (8)) / 1024.0;
    return 0.0;
}

AnonymousPeak::AnonymousPeak()
    : sampler ([this]
               {
                   while (! stop)
                   {
                       sample();
                       std::this_thread::sleep_for (std::chrono::milliseconds (100));
                   } })
{
}

AnonymousPeak::~AnonymousPeak()
{
    // Must come before join, which would otherwise wait forever; the sleep can delay it by about
    // 100 ms.
    stop = true;
    sampler.join();
}

double AnonymousPeak::highest()
{
    // Counts growth since the thread's last sample.
    sample();
    return peak.load();
}

void AnonymousPeak::sample()
{
    const auto now = anonymousMegabytes();
    // A failed exchange reloads high: if now is 150 and the other thread has just stored 170, the
    // loop ends and 170 stays.
    for (auto high = peak.load(); now > high && ! peak.compare_exchange_weak (high, now);)
    {
    }
}
}
