#include "analysis/Resampling.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace Resampling
{
bool ratesAreEffectivelyEqual (double sourceRate, double targetRate) noexcept
{
    return std::abs (sourceRate - targetRate) < 1.0;
}

long long resampledLength (long long numSamples, double sourceRate, double targetRate) noexcept
{
    if (sourceRate <= 0.0 || targetRate <= 0.0 || ratesAreEffectivelyEqual (sourceRate, targetRate))
        return numSamples;
    return (long long) std::ceil ((double) numSamples / (sourceRate / targetRate));
}

std::vector<float> lagrange (const std::vector<float>& samples, double sourceRate, double targetRate)
{
    if (sourceRate <= 0.0 || targetRate <= 0.0 || samples.empty() || ratesAreEffectivelyEqual (sourceRate, targetRate))
        return samples;

    const double ratio = sourceRate / targetRate;
    const auto outputLength = (int) resampledLength ((long long) samples.size(), sourceRate, targetRate);
    if (outputLength <= 0)
        return {};

    std::vector<float> output ((size_t) outputLength);
    juce::Interpolators::Lagrange interpolator;
    // With the input count given, the interpolator feeds zeros instead of reading past the end.
    interpolator.process (ratio, samples.data(), output.data(), outputLength, (int) samples.size(), 0);
    return output;
}
}
