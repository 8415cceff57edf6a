#include "analysis/StereoAnalysis.h"

#include "analysis/AnalysisCommon.h"
#include "analysis/NonFiniteSamples.h"

#include <algorithm>
#include <cmath>

namespace Analysis
{
StereoAnalysis analyzeStereo (const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double)
{
    StereoAnalysis result;
    const int length = rangeLength (range);
    if (length < 1 || buffer.getNumChannels() == 0)
        return result;

    const auto start = (int) range.getStart();
    if (buffer.getNumChannels() == 1)
    {
        const auto span = spanOf (buffer.getReadPointer (0, start), length);
        const auto finite = length - span.nonFinite;
        result.nonFiniteSamples = span.nonFinite;
        if (finite > 0)
            result.midEnergyDb = toDb ((float) std::sqrt (span.sumOfSquares / (double) finite));
        return result;
    }

    // A frame holding a NaN or an infinity in either channel is left out: one such sample
    // would leave every sum without a value.
    const auto* left = buffer.getReadPointer (0, start);
    const auto* right = buffer.getReadPointer (1, start);
    double sumLR = 0.0, sumLL = 0.0, sumRR = 0.0, mid = 0.0, side = 0.0;
    int frames = 0;
    for (int i = 0; i < length; ++i)
    {
        const bool leftFinite = std::isfinite (left[i]), rightFinite = std::isfinite (right[i]);
        if (! leftFinite || ! rightFinite)
        {
            result.nonFiniteSamples += (leftFinite ? 0 : 1) + (rightFinite ? 0 : 1);
            continue;
        }
        const double l = left[i], r = right[i];
        ++frames;
        sumLR += l * r;
        sumLL += l * l;
        sumRR += r * r;
        mid += (l + r) * (l + r) * 0.25;
        side += (l - r) * (l - r) * 0.25;
    }
    if (frames == 0)
        return result;

    if (sumLL * sumRR > 0.0)
        result.correlation = (float) std::clamp (sumLR / std::sqrt (sumLL * sumRR), -1.0, 1.0);
    result.midEnergyDb = toDb ((float) std::sqrt (mid / frames));
    result.sideEnergyDb = toDb ((float) std::sqrt (side / frames));
    result.width = (float) std::clamp (100.0 * std::sqrt (side / (mid + 1e-30)), 0.0, 100.0);
    const double meanChannelEnergy = (sumLL + sumRR) / 2.0;
    if (meanChannelEnergy > 0.0)
        result.monoCompatibility = (float) std::clamp (mid / meanChannelEnergy, 0.0, 1.0);
    return result;
}
}
