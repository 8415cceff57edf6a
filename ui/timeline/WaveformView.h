#pragma once

#include "document/AudioDocument.h"
#include "ui/timeline/TimelineContent.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Draws a document's rendered audio as one lane per channel, with a gutter that names each
// channel and shows its peak and RMS level and its clipping state. Drawing reads a cache of
// per-block minima and maxima that follows the rendered buffer: short audio is cached at once,
// long audio on the view's worker, and a change that leaves the buffer alone keeps the cache.
class WaveformView : public TimelineContent
{
public:
    struct Peaks
    {
        std::vector<std::vector<float>> mins, maxs; // per channel, one value per block
        std::vector<float> peakDb, rmsDb;           // per channel, dBFS, -100 for silence
        std::vector<juce::int64> nonFinite;         // per channel, NaN and infinite samples
    };

    // Whole channels are never split into more blocks than this.
    static constexpr juce::int64 maxBlocks = 2000000;
    // Audio up to this many samples (over all channels) is cached on the message thread.
    static constexpr juce::int64 inlineCacheSamples = 1 << 22;
    static constexpr int laneWaveHeight = 64;
    static constexpr int clipStripHeight = 16;

    explicit WaveformView (AudioDocument&);
    ~WaveformView() override;

    static juce::int64 blockSizeFor (juce::int64 length);
    // One pass over the samples; nothing when shouldStop answers true between blocks. The
    // vectors of reuse (an older cache) are written over where they can be: fresh pages for
    // millions of blocks cost more than the pass itself.
    static std::optional<Peaks> computePeaks (const RenderedAudio&, juce::int64 blockSize,
                                              const std::function<bool()>& shouldStop = {}, Peaks reuse = {});
    static std::optional<Peaks> computePeaks (const juce::AudioBuffer<float>&, juce::int64 blockSize,
                                              const std::function<bool()>& shouldStop = {}, Peaks reuse = {});

    // A level as the gutter shows it: one decimal, "-inf" at -99 dB or below.
    static juce::String levelText (float db);
    // The gutter's line about a channel's NaN and infinite samples; empty when it has none.
    static juce::String nonFiniteText (juce::int64 count);

    // The layout the gutter names channels by: the document's when it matches the cached
    // channel count, else the usual layout for that count.
    juce::AudioChannelSet gutterLayout() const;

    // Rebuilds the cache from the current rendered audio, here and now.
    void rebuildPeaks();

    // Whether the gutter's levels wait: the render is pending, or the cache is not yet that of
    // the buffer that landed.
    bool levelsArePending() const;

    int clipExtra() const;
    int preferredContentHeight (int available) const override;
    void documentChanged (const TimelineView&) override;
    void paintContent (juce::Graphics&, juce::Rectangle<int> area, const TimelineView&) override;
    void paintGutter (juce::Graphics&, juce::Rectangle<int> area, const TimelineView&) override;

    Peaks peaks;
    // The cache before the current one, whose memory the next build writes over.
    Peaks retired;
    juce::int64 blockSize = 1;
    juce::int64 numSamples = 0;
    int numChannels = 0;
    AudioDocument& document;

private:
    struct LaneLayout
    {
        float laneHeight = 0.0f;
        float waveHeight = 0.0f;
        int extra = 0;
        float laneTop (int lane, int top, int scroll) const { return (float) (top - scroll) + laneHeight * (float) lane; }
    };
    LaneLayout layoutLanes (int availableHeight) const;

    // Follows the rendered buffer: at once when short, else on the worker.
    void requestPeaks();
    void install (SourceAudio::SharedVersion from, Peaks built, juce::int64 builtBlockSize);
    void deliverPeaks (int generation, SourceAudio::SharedVersion from, Peaks built,
                       juce::int64 builtBlockSize);
    void paintGutterLane (juce::Graphics&, int channel, float laneTop, const LaneLayout&, int width,
                          const juce::AudioChannelSet& layout, const TimelineView&);

    class PeakJob;

    // The rendered buffer the cache (or the build under way) was made from.
    SourceAudio::SharedVersion cachedFrom;
    SourceAudio::SharedVersion pendingFrom;
    std::atomic<int> peakGeneration { 0 };
    int installedGeneration = 0;
    juce::ThreadPool peakPool { 1 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (WaveformView)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformView)
};
