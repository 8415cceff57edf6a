#include "analysis/StereoAnalysis.h"

#include "analysis/AnalysisCommon.h"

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
        result.midEnergyDb = toDb (buffer.getRMSLevel (0, start, length));
        return result;
    }

    const auto* left = buffer.getReadPointer (0, start);
    const auto* right = buffer.getReadPointer (1, start);
    double sumLR = 0.0, sumLL = 0.0, sumRR = 0.0, mid = 0.0, side = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const double l = left[i], r = right[i];
        sumLR += l * r;
        sumLL += l * l;
        sumRR += r * r;
        mid += (l + r) * (l + r) * 0.25;
        side += (l - r) * (l - r) * 0.25;
    }

    if (sumLL * sumRR > 0.0)
        result.correlation = (float) std::clamp (sumLR / std::sqrt (sumLL * sumRR), -1.0, 1.0);
    result.midEnergyDb = toDb ((float) std::sqrt (mid / length));
    result.sideEnergyDb = toDb ((float) std::sqrt (side / length));
    result.width = (float) std::clamp (100.0 * std::sqrt (side / (mid + 1e-30)), 0.0, 100.0);
    const double meanChannelEnergy = (sumLL + sumRR) / 2.0;
    if (meanChannelEnergy > 0.0)
        result.monoCompatibility = (float) std::clamp (mid / meanChannelEnergy, 0.0, 1.0);
    return result;
}
}
