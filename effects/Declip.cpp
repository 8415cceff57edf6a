#include "effects/Declip.h"

#include "analysis/RepairAnalysis.h"
#include "effects/ContentCuts.h"
#include "effects/EffectHelpers.h"
#include "effects/LinearPrediction.h"
#include "effects/PieceStore.h"
#include "effects/RenderGuards.h"

#include <algorithm>
#include <cmath>
#include <memory>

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

// False when the pass was asked to stop before the last run.
bool repairChannelAutoregressive (float* x, int n, const std::vector<Analysis::ClippingAnalysis::Run>& runs, float level,
                                  const pieceworkers::Stop& stop)
{
    int coveredUpTo = -1;
    for (size_t r = 0; r < runs.size(); ++r)
    {
        if (r % runsBetweenStopChecks == 0 && stop.requested())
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

// A cut this far from every clipped sample parts runs whose repair windows cannot meet, so
// the pieces on either side repair exactly as one pass over both would.
constexpr int cleanGap = 2 * reach;

// One piece of one channel: runs found in [detectStart, detectEnd) are repaired on a copy of
// [windowStart, windowEnd), of which [keepStart, keepEnd) is kept.
struct Piece
{
    int channel;
    juce::int64 windowStart, detectStart, keepStart, keepEnd, detectEnd, windowEnd;
    PieceStore::Key key { 0 };
    PieceStore::Samples output;
};

PieceStore::Key keyOf (const juce::AudioBuffer<float>& buffer, const Piece& piece, float level)
{
    const auto settings = contentcuts::bitsOf (level);
    auto key = contentcuts::mix (0x4465636C6970ull /* "Declip" */, settings);
    for (const auto offset : { piece.detectStart, piece.keepStart, piece.keepEnd, piece.detectEnd, piece.windowEnd })
        key = contentcuts::mix (key, (juce::uint64) (offset - piece.windowStart));
    const auto inputLength = piece.windowEnd - piece.windowStart;
    return { PieceStore::hashSamples (key, buffer.getReadPointer (piece.channel, (int) piece.windowStart), inputLength),
             inputLength, piece.keepEnd - piece.keepStart, settings };
}

// Every stretch within cleanGap of a clipped sample, relative to the range's start.
std::vector<juce::Range<juce::int64>> nearClipping (const std::vector<Analysis::ClippingAnalysis::Run>& runs,
                                                    juce::int64 rangeStart)
{
    std::vector<juce::Range<juce::int64>> near;
    for (const auto& run : runs)
    {
        const juce::Range<juce::int64> around (run.startSample - rangeStart - cleanGap, run.endSample - rangeStart + 1 + cleanGap);
        if (! near.empty() && near.back().getEnd() >= around.getStart())
            near.back() = near.back().getUnionWith (around);
        else
            near.push_back (around);
    }
    return near;
}

// A stop leaves the pieces unfinished.
std::vector<Piece> piecesOf (const juce::AudioBuffer<float>& buffer, int channel, juce::Range<juce::int64> range,
                             float level, const Declip::Layout& layout, const pieceworkers::Stop& stop)
{
    // Only read: the analysis takes a buffer, and this one names the channel's own samples.
    auto* samples = const_cast<float*> (buffer.getReadPointer (channel));
    const juce::AudioBuffer<float> channelOnly (&samples, 1, buffer.getNumSamples());
    const auto runs = Analysis::detectClippingPerChannel (channelOnly, range, level, [&stop]
                                                          { return stop.requested(); })[0]
                          .runs;
    auto bounds = contentcuts::find (buffer.getReadPointer (channel, (int) range.getStart()), range.getLength(),
                                     { std::max<juce::int64> (1, layout.shortest), std::max (layout.shortest + 1, layout.typical),
                                       std::max (layout.shortest, layout.longest) },
                                     nearClipping (runs, range.getStart()), [&stop]
                                     { return stop.requested(); });
    bounds.insert (bounds.begin(), 0);
    bounds.push_back (range.getLength());

    const juce::int64 n = buffer.getNumSamples();
    const auto context = std::max (0, layout.context);
    std::vector<Piece> pieces;
    for (size_t i = 0; i + 1 < bounds.size() && ! stop.requested(); ++i)
    {
        Piece piece {};
        piece.channel = channel;
        const auto start = range.getStart() + bounds[i];
        const auto end = range.getStart() + bounds[i + 1];
        // The repair reaches past the range's own ends.
        piece.keepStart = i == 0 ? std::max<juce::int64> (0, start - reach) : start;
        piece.keepEnd = i + 2 == bounds.size() ? std::min (n, end + reach) : end;
        piece.detectStart = std::max (range.getStart(), start - context);
        piece.detectEnd = std::min (range.getEnd(), end + context);
        piece.windowStart = std::max<juce::int64> (0, piece.detectStart - reach);
        piece.windowEnd = std::min (n, piece.detectEnd + reach);
        piece.key = keyOf (buffer, piece, level);
        piece.output = PieceStore::shared().find (piece.key);
        pieces.push_back (std::move (piece));
    }
    return pieces;
}

// Null when stopped.
PieceStore::Samples repairPiece (const juce::AudioBuffer<float>& buffer, const Piece& piece, float level,
                                 const pieceworkers::Stop& stop)
{
    const auto* source = buffer.getReadPointer (piece.channel);
    std::vector<float> window (source + piece.windowStart, source + piece.windowEnd);
    float* x = window.data();
    juce::AudioBuffer<float> view (&x, 1, (int) window.size());
    const auto runs = Analysis::detectClippingPerChannel (view, { piece.detectStart - piece.windowStart, piece.detectEnd - piece.windowStart },
                                                          level, [&stop]
                                                          { return stop.requested(); })[0]
                          .runs;
    // A scan cut short finds too few runs: its piece must not be remembered.
    if (stop.requested() || ! repairChannelAutoregressive (x, (int) window.size(), runs, level, stop))
        return nullptr;
    const auto first = window.begin() + (std::ptrdiff_t) (piece.keepStart - piece.windowStart);
    return std::make_shared<const std::vector<float>> (first, first + (std::ptrdiff_t) (piece.keepEnd - piece.keepStart));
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
    if (hasHeavyPass())
    {
        // A stopped repair is thrown away by whoever stopped it.
        if (! repairByPieces (buffer, range))
            return;
    }
    else
    {
        repairCubic (buffer, range);
    }
    if (headroomDb < 0.0f)
        effecthelpers::scaleRange (buffer, range, effecthelpers::dbToGain (headroomDb));
}

void Declip::repairCubic (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range) const
{
    const auto runsPerChannel = Analysis::detectClippingPerChannel (buffer, range, clipLevel(), []
                                                                    { return renderguards::stopRequested(); });
    if (renderguards::stopRequested())
        return; // the scan gave up part-way; whoever stopped the render throws it away
    const int n = buffer.getNumSamples();
    for (int c = 0; c < buffer.getNumChannels() && (size_t) c < runsPerChannel.size(); ++c)
        for (const auto& run : runsPerChannel[(size_t) c].runs)
            cubicRepair (buffer.getWritePointer (c), n, run.startSample, run.endSample);
}

bool Declip::repairByPieces (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range) const
{
    // Every piece is worked out before any is written.
    const float level = clipLevel();
    const auto channels = buffer.getNumChannels();
    std::vector<std::vector<Piece>> piecesPerChannel ((size_t) channels);
    pieceworkers::Stop stop;
    std::vector<std::function<void()>> cutting;
    for (int c = 0; c < channels; ++c)
        cutting.push_back ([&, c]
                           { piecesPerChannel[(size_t) c] = piecesOf (buffer, c, range, level, layout, stop); });
    if (! pieceworkers::runAll (cutting, stop))
        return false;

    std::vector<std::function<void()>> repairing;
    renderguards::PieceProgress progress;
    for (auto& pieces : piecesPerChannel)
        for (auto& piece : pieces)
            if (piece.output == nullptr)
                repairing.push_back ([&]
                                     {
                    piece.output = repairPiece (buffer, piece, level, stop);
                    if (piece.output != nullptr)
                        PieceStore::shared().insert (piece.key, piece.output);
                    progress.pieceDone(); });
    progress.expect (repairing.size());
    if (! pieceworkers::runAll (repairing, stop))
        return false;

    for (const auto& pieces : piecesPerChannel)
        for (const auto& piece : pieces)
            buffer.copyFrom (piece.channel, (int) piece.keepStart, piece.output->data(), (int) (piece.keepEnd - piece.keepStart));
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
