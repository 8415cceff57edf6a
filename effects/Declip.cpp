#include "effects/Declip.h"

#include "analysis/RepairAnalysis.h"
#include "effects/EffectHelpers.h"
#include "effects/LinearPrediction.h"
#include "effects/RenderGuards.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int windowReach = 512; // samples of context on each side of a run
constexpr int largestOrder = 32;
constexpr int iterations = 3;
constexpr int fewestForModel = 9; // with fewer clipped samples the cubic guess is kept
// The repair reads and writes this far around the range: a window's context and the cubic
// guess's outer neighbours.
constexpr int reach = windowReach + 2;
constexpr int runsBetweenStopChecks = 64;

// Fills every clipped sample of the window around one run with the cubic guess and, when there
// are enough of them, with the model's estimate. Returns false when the window is too short.
bool repairWindow (float* x, int n, int windowStart, int windowEnd, float level)
{
    const int span = windowEnd - windowStart;
    if (span <= 1)
        return false;

    const int size = span + 1;
    std::vector<char> missing ((size_t) size, 0);
    std::vector<signed char> signs ((size_t) size, 0);
    int marked = 0;
    for (int i = 0; i < size; ++i)
    {
        const float value = x[windowStart + i];
        if (std::abs (value) >= level)
        {
            missing[(size_t) i] = 1;
            signs[(size_t) i] = value >= 0.0f ? 1 : -1;
            ++marked;
        }
    }

    for (int i = 0; i < size;)
    {
        if (missing[(size_t) i] == 0)
        {
            ++i;
            continue;
        }
        int last = i;
        while (last + 1 < size && missing[(size_t) last + 1] != 0)
            ++last;
        Declip::cubicRepair (x, n, windowStart + i, windowStart + last);
        i = last + 1;
    }

    // On failure the interpolation leaves the cubic guess in place.
    if (marked >= fewestForModel)
        LinearPrediction::janssenInterpolate (x + windowStart, size, missing, std::min (span, largestOrder),
                                              iterations, true, level, signs);
    return true;
}

// False when the render was asked to stop before the last run.
bool repairChannelAutoregressive (float* x, int n, const std::vector<Analysis::ClippingAnalysis::Run>& runs, float level)
{
    int coveredUpTo = -1;
    for (size_t r = 0; r < runs.size(); ++r)
    {
        if (r % runsBetweenStopChecks == 0 && renderguards::stopRequested())
            return false;
        const auto& run = runs[r];
        if (run.endSample <= coveredUpTo)
            continue;
        const int windowStart = std::max (run.startSample - windowReach, 0);
        const int windowEnd = std::min (run.endSample + windowReach, n - 1);
        if (repairWindow (x, n, windowStart, windowEnd, level))
            coveredUpTo = windowEnd;
    }
    return true;
}
}

float Declip::clipLevel() const noexcept
{
    return std::min (effecthelpers::dbToGain (thresholdDb), 0.9999f);
}

void Declip::cubicRepair (float* x, int n, int start, int end) noexcept
{
    const bool touchesStart = start == 0;
    const bool touchesEnd = end + 1 >= n;
    if (touchesStart && touchesEnd)
        return;
    if (touchesStart || touchesEnd)
    {
        std::fill (x + start, x + end + 1, touchesStart ? x[end + 1] : x[start - 1]);
        return;
    }

    const float p1 = x[start - 1];
    const float p2 = x[end + 1];
    const float p0 = start == 1 ? p1 : x[start - 2];
    const float p3 = end + 2 >= n ? p2 : x[end + 2];
    const float steps = (float) (end - start + 2);
    for (int j = start; j <= end; ++j)
    {
        const float t = (float) (j - start + 1) / steps;
        x[j] = 0.5f * (2.0f * p1 + (p2 - p0) * t + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * t * t + (-p0 + 3.0f * p1 - 3.0f * p2 + p3) * t * t * t);
    }
}

void Declip::apply (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double)
{
    if (effecthelpers::nothingToProcess (buffer, range))
        return;
    if (! hasHeavyPass())
    {
        repair (buffer, range);
        return;
    }

    const juce::Range<juce::int64> span (std::max<juce::int64> (0, range.getStart() - reach),
                                         std::min<juce::int64> (buffer.getNumSamples(), range.getEnd() + reach));
    const auto key = HeavyPassMemo::keyOf (buffer, span, 0.0, { (float) (range.getStart() - span.getStart()), (float) (span.getEnd() - range.getEnd()), thresholdDb, headroomDb });
    if (memo->recall (key, buffer, span))
        return;
    // A stopped repair is thrown away by whoever stopped it.
    if (repair (buffer, range))
        memo->remember (key, buffer, span);
}

bool Declip::repair (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range) const
{
    const float level = clipLevel();
    const auto runsPerChannel = Analysis::detectClippingPerChannel (buffer, range, level);
    const int n = buffer.getNumSamples();
    for (int c = 0; c < buffer.getNumChannels() && (size_t) c < runsPerChannel.size(); ++c)
    {
        auto* x = buffer.getWritePointer (c);
        const auto& runs = runsPerChannel[(size_t) c].runs;
        if (method == 1)
        {
            for (const auto& run : runs)
                cubicRepair (x, n, run.startSample, run.endSample);
        }
        else if (! repairChannelAutoregressive (x, n, runs, level))
        {
            return false;
        }
    }

    if (headroomDb < 0.0f)
        effecthelpers::scaleRange (buffer, range, effecthelpers::dbToGain (headroomDb));
    return true;
}

const ParameterTable<Declip>& Declip::parameterTable()
{
    // The method is truncated, not rounded: 0.9 still selects Auto (AR).
    static const ParameterTable<Declip> table {
        { "threshold_db", "Threshold", "dBFS", -12.0f, 0.0f, &Declip::thresholdDb, {} },
        { "headroom_db", "Headroom", "dB", -12.0f, 0.0f, &Declip::headroomDb, {} },
        { "method", "Method", "", 0.0f, 1.0f, &Declip::method, { "Auto (AR)", "Cubic" }, [] (float value)
          {
              return value >= 1.0f ? 1.0f : 0.0f;
          } }
    };
    return table;
}
