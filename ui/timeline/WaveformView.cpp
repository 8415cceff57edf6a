/*
 * Keeps a reduced picture of the document's rendered audio, a minimum and maximum per block and
 * channel plus level figures, and paints the waveform lanes and their gutter from it.
 * requestPeaks() builds small renders at once and hands larger ones, or any during a recording, to
 * a pool job that posts its result back to the message thread. Both ways end in install(), which
 * swaps the audio share, peaks and block size together. Generation numbers decide whether a late
 * result may still replace what is shown. Old audio shares are passed to AudioRelease rather than
 * simply dropped here.
 */
#include "ui/timeline/WaveformView.h"
#include "document/ChannelNames.h"
#include "storage/AudioRelease.h"
#include "ui/look/ThemeManager.h"
#include "ui/timeline/BlockLevels.h"
#include "ui/timeline/TimelineView.h"
#include "ui/timeline/WaveColumn.h"

#include <cmath>
#include <utility>

namespace
{
const Palette& palette()
{
    return ThemeManager::getInstance().palette;
}

constexpr float silenceDb = -100.0f;
// Samples read between two checks for a request to stop.
constexpr juce::int64 samplesPerStopCheck = 1 << 16;

// Zero, negative and NaN inputs all fail the comparison and give the floor of -100 dB; 0.5 gives
// about -6.02 dB.
float levelDb (double linear)
{
    return linear > 0.0 ? juce::jmax (silenceDb, (float) (20.0 * std::log10 (linear))) : silenceDb;
}
} // namespace

// The limit lies one decibel above the floor that levelDb() uses, so silence always reads "-inf".
// A level of -0.04 would be formatted as "-0.0" and is turned into "0.0".
juce::String WaveformView::levelText (float db)
{
    if (db <= -99.0f)
        return "-inf";
    // A level a hair under full scale reads "0.0", never "-0.0".
    auto text = juce::String::formatted ("%.1f", (double) db);
    return text == "-0.0" ? juce::String ("0.0") : text;
}

juce::String WaveformView::nonFiniteText (juce::int64 count)
{
    if (count <= 0)
        return {};
    return juce::String (count) + " NaN or inf";
}

// The cached picture can lag behind the document, so its layout is used only when the channel
// count matches the lanes being drawn; otherwise a standard layout of the right size supplies the
// names.
juce::AudioChannelSet WaveformView::gutterLayout() const
{
    const auto layout = document.getChannelLayout();
    return layout.size() == numChannels ? layout : juce::AudioChannelSet::canonicalChannelSet (numChannels);
}

// Builds the cache of one rendered buffer away from the message thread.
class WaveformView::PeakJob : public juce::ThreadPoolJob
{
public:
    PeakJob (WaveformView& owner, int requestGeneration, SourceAudio::SharedVersion renderedAudio, Peaks reuse)
        : juce::ThreadPoolJob ("WaveformPeaks"), view (&owner), generation (requestGeneration), audio (std::move (renderedAudio)),
          memory (std::move (reuse))
    {
    }

    JobStatus runJob() override
    {
        const auto size = blockSizeFor (audio->getNumSamples());
        // The stop check lets the pool end a long build early. The result is then empty, and
        // nothing is posted to the view.
        auto built = computePeaks (
            *audio, size, [this]
            { return shouldExit(); },
            std::move (memory));
        // The weak reference is resolved on the message thread, where the view may already be gone
        // by the time this runs. The block size travels along because the peaks can't be read
        // without it.
        if (built)
            juce::MessageManager::callAsync ([target = view, requestGeneration = generation, from = std::move (audio),
                                              result = std::move (*built), size]() mutable
                                             {
                                                 if (auto* owner = target.get())
                                                     owner->deliverPeaks (requestGeneration, std::move (from), std::move (result), size);
                                                 // A render nobody shows any more goes away from the window.
                                                 AudioRelease::releaseAway (std::move (from)); });
        return jobHasFinished;
    }

private:
    // Weak, because a posted result can outlive the view.
    juce::WeakReference<WaveformView> view;
    const int generation;
    SourceAudio::SharedVersion audio;
    Peaks memory;
};

WaveformView::WaveformView (AudioDocument& doc)
    : document (doc)
{
    requestPeaks();
}

WaveformView::~WaveformView()
{
    // Order matters here: jobs are told to stop and given up to two seconds, then the weak
    // references are cleared, so a result already posted finds no view to deliver to.
    ++peakGeneration;
    peakPool.removeAllJobs (true, 2000);
    masterReference.clear();
    // A render the document replaced may be held by nothing but the cache any more.
    AudioRelease::releaseAway (std::move (cachedFrom));
    AudioRelease::releaseAway (std::move (pendingFrom));
}

// Rounds up, so the block count never exceeds maxBlocks. If maxBlocks were 1000, 2500 samples
// would give (2500 + 999) / 1000 = 3 samples per block and 834 blocks. The minimum of 1 keeps an
// empty render from causing a division by zero.
juce::int64 WaveformView::blockSizeFor (juce::int64 length)
{
    return juce::jmax ((juce::int64) 1, (length + maxBlocks - 1) / maxBlocks);
}

// Wraps a plain buffer so that both overloads share one calculation. The empty deleter leaves
// ownership with the caller.
std::optional<WaveformView::Peaks> WaveformView::computePeaks (const juce::AudioBuffer<float>& audio, juce::int64 size,
                                                               const std::function<bool()>& shouldStop, Peaks reuse)
{
    // Read in place: the share lives only for this call.
    const SourceAudio::SharedBuffer borrowed (&audio, [] (const juce::AudioBuffer<float>*) {});
    return computePeaks (RenderedAudio (borrowed), size, shouldStop, std::move (reuse));
}

// Returns nothing only when shouldStop asks for it, so a caller that passes no function can rely
// on a result. size must be at least 1. The contents of reuse don't matter; only its already
// allocated memory is of use.
std::optional<WaveformView::Peaks> WaveformView::computePeaks (const RenderedAudio& audio, juce::int64 size,
                                                               const std::function<bool()>& shouldStop, Peaks reuse)
{
    const int channels = audio.getNumChannels();
    const auto length = (juce::int64) audio.getNumSamples();
    // The last block may be partial: 10 samples in blocks of 4 make 3 blocks, the last holding 2
    // samples.
    const auto blocks = length < 1 ? (juce::int64) 0 : (length + size - 1) / size;

    Peaks built = std::move (reuse);
    // Every block is written below unless the audio is known to be silent.
    const bool silent = blocks == 0;
    // resize() leaves old values from the reused memory in place, which saves clearing it but
    // relies on the loop below writing each block of each channel.
    for (auto* perChannel : { &built.mins, &built.maxs })
    {
        perChannel->resize ((size_t) channels);
        for (auto& values : *perChannel)
            if (silent)
                values.assign ((size_t) blocks, 0.0f);
            else
                values.resize ((size_t) blocks);
    }
    // Unlike the blocks, these are reset in full, since the counts are added to and an empty
    // render returns them as they are.
    built.peakDb.assign ((size_t) channels, silenceDb);
    built.rmsDb.assign ((size_t) channels, silenceDb);
    built.nonFinite.assign ((size_t) channels, 0);
    if (silent)
        return built;

    // Whole blocks read at a time between two checks for a request to stop; every channel of
    // them comes out of one read of the pieces.
    const auto blocksPerCheck = juce::jmax ((juce::int64) 1, samplesPerStopCheck / size);
    juce::AudioBuffer<float> chunk (channels, (int) juce::jmin (blocksPerCheck * size, length));
    std::vector<double> sumsOfSquares ((size_t) channels, 0.0);
    std::vector<float> peaks ((size_t) channels, 0.0f);
    // Each chunk starts on a block boundary, so no block is split between two reads and each one's
    // extremes can be written straight to their final place.
    for (juce::int64 first = 0; first < blocks; first += blocksPerCheck)
    {
        const auto last = juce::jmin (first + blocksPerCheck, blocks);
        const auto start = first * size;
        // The last chunk is cut to the audio's end: with 10 samples, blocks of 4 and two blocks
        // per chunk, the second chunk starts at 8 and holds 2.
        const auto count = juce::jmin (last * size, length) - start;
        audio.read (chunk, 0, (int) start, (int) count);
        for (int c = 0; c < channels; ++c)
        {
            auto* mins = built.mins[(size_t) c].data();
            auto* maxs = built.maxs[(size_t) c].data();
            // Minimum, maximum and energy come out of the same read of each block.
            const auto summary = blocklevels::summarise (chunk.getReadPointer (c), count, size, mins + first, maxs + first);
            sumsOfSquares[(size_t) c] += summary.sumOfSquares;
            built.nonFinite[(size_t) c] += summary.nonFinite;
            // The channel's peak comes from the block extremes just written, so the samples need
            // no second pass and the figure agrees with the drawing.
            peaks[(size_t) c] = juce::jmax (peaks[(size_t) c], blocklevels::peakOf (mins + first, maxs + first, last - first));
        }
        // Asked after each chunk, the last one included, so a stopped build never returns a
        // partial picture.
        if (shouldStop && shouldStop())
            return std::nullopt;
    }
    for (int c = 0; c < channels; ++c)
    {
        // Non-finite samples stand at full scale in the peak, as drawn; the RMS is of the others.
        const auto finite = length - built.nonFinite[(size_t) c];
        built.peakDb[(size_t) c] = levelDb ((double) peaks[(size_t) c]);
        // Dividing by the finite samples alone keeps the others from lowering the figure: 0.5,
        // 0.5, 0.5 and a NaN give sqrt (0.75 / 3) = 0.5, about -6.0 dB, where dividing by 4 would
        // give -7.3. With no finite sample there is nothing to divide by, hence the floor.
        built.rmsDb[(size_t) c] = finite > 0 ? levelDb (std::sqrt (sumsOfSquares[(size_t) c] / (double) finite)) : silenceDb;
    }
    return built;
}

// Builds on the calling thread and installs before returning. Taking a new generation and marking
// it as installed at once makes deliverPeaks() refuse any result still on its way.
void WaveformView::rebuildPeaks()
{
    // Whatever a worker is building is older than this.
    installedGeneration = ++peakGeneration;
    // Drops jobs that are waiting but neither interrupts nor waits for a running one; its result
    // is turned away on delivery.
    peakPool.removeAllJobs (false, 0);
    AudioRelease::releaseAway (std::exchange (pendingFrom, nullptr));

    auto current = document.getRenderedShare();
    if (current == nullptr)
    {
        // The block size stays at 1 rather than 0 because painting divides by it.
        install (nullptr, {}, 1);
        return;
    }
    const auto size = blockSizeFor (current->getNumSamples());
    // No stop function is passed, so the result always holds a value and can be dereferenced
    // unchecked below.
    auto built = computePeaks (*current, size, {}, std::exchange (retired, {}));
    install (std::move (current), std::move (*built), size);
}

// Does nothing if the current render is already shown or being built, which makes repeated calls
// cheap. The comparison is by identity of the share, along with the size noted at installation.
void WaveformView::requestPeaks()
{
    auto current = document.getRenderedShare();
    const bool cached = current != nullptr && current == cachedFrom && numSamples == current->getNumSamples() && numChannels == current->getNumChannels();
    if (cached || (current != nullptr && current == pendingFrom))
        return;

    // Counts samples over all channels, as the work grows with both. During a recording even a
    // short render goes to the pool, which keeps repeated builds off the message thread.
    const auto samples = current == nullptr ? 0 : (juce::int64) current->getNumSamples() * current->getNumChannels();
    if (samples <= inlineCacheSamples && ! document.isRecording())
    {
        rebuildPeaks();
        return;
    }

    // A build that has not started would be replaced anyway; one under way finishes, so a
    // growing recording still shows its newest finished picture.
    const int generation = ++peakGeneration;
    peakPool.removeAllJobs (false, 0);
    // pendingFrom must get its copy before the share is moved into the job on the next line.
    AudioRelease::releaseAway (std::exchange (pendingFrom, current));
    // The job takes over the memory of the last replaced picture, and the pool deletes the job
    // when it is done.
    peakPool.addJob (new PeakJob (*this, generation, std::move (current), std::exchange (retired, {})), true);
}

// Runs on the message thread. Suppose 3 is installed and 5 is the newest request: a result for 4
// is shown for now, and 5 replaces it later. Had 5 come first, 4 would be refused.
void WaveformView::deliverPeaks (int generation, SourceAudio::SharedVersion from, Peaks built,
                                 juce::int64 builtBlockSize)
{
    // An older build may still replace an even older picture, but never a newer one.
    if (generation <= installedGeneration)
    {
        AudioRelease::releaseAway (std::move (from));
        return;
    }
    installedGeneration = generation;
    // Only the newest request clears the pending share. After an older result it must stay, or
    // requestPeaks() would queue the same render again.
    if (generation == peakGeneration.load())
        AudioRelease::releaseAway (std::exchange (pendingFrom, nullptr));
    install (std::move (from), std::move (built), builtBlockSize);
    if (view != nullptr)
        view->repaint();
}

// The sizes are read before the share is moved away at the end. The outgoing peaks are kept in
// retired, so that the next build can write into their memory instead of allocating.
void WaveformView::install (SourceAudio::SharedVersion from, Peaks built, juce::int64 builtBlockSize)
{
    numSamples = from == nullptr ? 0 : from->getNumSamples();
    numChannels = from == nullptr ? 0 : from->getNumChannels();
    blockSize = builtBlockSize;
    retired = std::move (peaks);
    peaks = std::move (built);
    // The cache may have been the last to hold an old render: it goes away from the window.
    AudioRelease::releaseAway (std::exchange (cachedFrom, std::move (from)));
}

// Comparing addresses tells whether the cached figures belong to the very render the document
// holds now, not merely to one of equal length.
bool WaveformView::levelsArePending() const
{
    // Levels of an older render, or of the source standing in for it, would mislead.
    return ! document.isRenderCurrent() || cachedFrom.get() != &document.getRendered();
}

void WaveformView::documentChanged (const TimelineView&)
{
    requestPeaks();
}

int WaveformView::clipExtra() const
{
    return view != nullptr && view->clipStripVisible ? clipStripHeight : 0;
}

// Uses the same minimum lane height as layoutLanes(); the two must agree for the lanes to fill
// exactly the height asked for here.
int WaveformView::preferredContentHeight (int available) const
{
    return juce::jmax (available, (laneWaveHeight + clipExtra()) * juce::jmax (numChannels, 1));
}

// The height is shared out in floats, so no pixels are left over: 500 over 3 lanes gives about
// 166.7 each, provided that is above the minimum. No channels count as one lane, which avoids
// dividing by zero.
WaveformView::LaneLayout WaveformView::layoutLanes (int availableHeight) const
{
    LaneLayout layout;
    layout.extra = clipExtra();
    const int lanes = juce::jmax (numChannels, 1);
    const int total = juce::jmax (availableHeight, (laneWaveHeight + layout.extra) * lanes);
    layout.laneHeight = (float) total / (float) lanes;
    layout.waveHeight = layout.laneHeight - (float) layout.extra;
    return layout;
}

void WaveformView::paintContent (juce::Graphics& g, juce::Rectangle<int> area, const TimelineView& timeline)
{
    if (numChannels == 0 || peaks.mins.empty() || peaks.mins.front().empty())
        return;

    const auto& p = palette();
    g.reduceClipRegion (area);
    const auto fill = p.accent.withAlpha (0.42f);
    const auto centre = p.isDark ? p.accent.brighter (0.12f) : p.accent;
    const auto layout = layoutLanes (area.getHeight());
    // A full-scale sample reaches 44% of the wave height either way, so a lane of 100 pixels keeps
    // 6 free at the top and bottom.
    const float scale = layout.waveHeight * 0.44f;
    const auto blocks = (juce::int64) peaks.mins.front().size();
    const auto left = (float) area.getX();
    const auto right = (float) area.getRight();

    for (int lane = 0; lane < numChannels; ++lane)
    {
        const float top = layout.laneTop (lane, area.getY(), timeline.laneScroll);
        if (top + layout.laneHeight < (float) area.getY() || top > (float) area.getBottom())
            continue;

        if (layout.extra > 0)
        {
            g.setColour (p.inset);
            g.fillRect (left, top, right - left, (float) layout.extra);
            if ((size_t) lane < timeline.clipResults.size())
            {
                g.setColour (juce::Colour (0xffe23b3b));
                for (const auto& run : timeline.clipResults[(size_t) lane].runs)
                {
                    const auto x0 = timeline.sampleToX (run.startSample);
                    // endSample belongs to the run, so its right edge is where the next sample
                    // starts. Widening before adding 1 avoids an int overflow.
                    const auto x1 = timeline.sampleToX ((juce::int64) run.endSample + 1);
                    if (x1 < left || x0 > right)
                        continue;
                    const auto from = juce::jmax (x0, left);
                    // A run narrower than a pixel still gets 2 pixels, so that short clips stay
                    // visible when zoomed out.
                    g.fillRect (std::floor (from), top + 2.0f, juce::jmax (juce::jmin (x1, right) - from, 2.0f),
                                (float) layout.extra - 4.0f);
                }
            }
            g.setColour (p.hairline);
            g.fillRect (left, top + (float) layout.extra - 1.0f, right - left, 1.0f);
        }

        const float waveTop = top + (float) layout.extra;
        const float middle = waveTop + layout.waveHeight / 2.0f;
        g.setColour (p.hairline);
        g.fillRect (left, middle, right - left, 1.0f);
        if (lane > 0)
            g.fillRect (left, top, right - left, 1.0f);

        // Both ends share one x, so the gradient is vertical: faint at the lane's edges and
        // strongest along the middle. It is set after the hairlines because they use the same fill
        // setting.
        juce::ColourGradient gradient (fill, 0.0f, waveTop, fill, 0.0f, waveTop + layout.waveHeight, false);
        gradient.addColour (0.5, centre);
        g.setGradientFill (gradient);

        const auto& mins = peaks.mins[(size_t) lane];
        const auto& maxs = peaks.maxs[(size_t) lane];
        juce::RectangleList<float> columns;
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto s0 = timeline.xToSample ((float) x);
            // s1 is exclusive and at least one past s0, so a pixel still finds a sample when
            // zoomed in beyond one sample per pixel.
            const auto s1 = juce::jmax (timeline.xToSample ((float) (x + 1)), s0 + 1);
            if (s1 <= 0 || s0 >= numSamples)
                continue;
            // With 100 samples per block, a pixel covering samples 250 to 449 has s1 = 450 and
            // reads blocks 2 to 4. The limits also cover a pixel that begins before sample 0 or
            // ends past the audio.
            const auto first = juce::jlimit ((juce::int64) 0, blocks - 1, s0 / blockSize);
            const auto last = juce::jlimit ((juce::int64) 0, blocks - 1, (s1 - 1) / blockSize);
            // Starting both at zero ties each column to the middle line, so the wave is drawn
            // filled even where all its levels have one sign.
            float hi = 0.0f, lo = 0.0f;
            for (auto b = first; b <= last; ++b)
            {
                hi = juce::jmax (hi, maxs[(size_t) b]);
                lo = juce::jmin (lo, mins[(size_t) b]);
            }
            columns.addWithoutMerging (wavecolumn::column ((float) x, lo, hi, middle, scale, waveTop, waveTop + layout.waveHeight));
        }
        g.fillRectList (columns);
    }
}

// Lays out the lanes from the height below the content's top edge and with the same scroll offset
// as paintContent(), so names stay beside their waves.
void WaveformView::paintGutter (juce::Graphics& g, juce::Rectangle<int> area, const TimelineView& timeline)
{
    if (numChannels == 0)
        return;

    const int top = timeline.contentTop();
    const int height = juce::jmax (area.getHeight() - top, 0);
    g.reduceClipRegion (0, top, area.getWidth(), height);

    const auto layout = gutterLayout();
    const auto lanes = layoutLanes (height);

    for (int lane = 0; lane < numChannels; ++lane)
    {
        const float laneTop = lanes.laneTop (lane, top, timeline.laneScroll);
        if (laneTop + lanes.laneHeight < (float) top || laneTop > (float) (top + height))
            continue;
        paintGutterLane (g, lane, laneTop, lanes, area.getWidth(), layout, timeline);
    }
}

void WaveformView::paintGutterLane (juce::Graphics& g, int channel, float laneTop, const LaneLayout& lanes, int width,
                                    const juce::AudioChannelSet& layout, const TimelineView& timeline)
{
    const auto& p = palette();
    g.setColour (p.inset);
    g.fillRect (0.0f, laneTop, (float) width, lanes.laneHeight);
    g.setColour (p.hairline);
    g.fillRect ((float) width - 1.0f, laneTop, 1.0f, lanes.laneHeight);

    if (lanes.extra > 0)
    {
        // A count of an older render, or of a scan still under way, would mislead: "…" until
        // the current render's scan is in.
        const auto& results = timeline.clipResults;
        const bool counted = timeline.clipResultsAreCurrent();
        // The scan results may hold fewer channels than the cached picture, so the index is
        // checked first.
        const int clipped = counted && (size_t) channel < results.size() ? results[(size_t) channel].clippedSampleCount : 0;
        g.setFont (juce::Font (10.0f, juce::Font::plain));
        if (clipped > 0)
            g.setColour (p.isDark ? juce::Colour (0xffff7b72) : juce::Colour (0xffcc2222));
        else
            g.setColour (p.textDim);
        g.drawText (! counted         ? juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa6"))
                        : clipped > 0 ? juce::String (clipped) + " clipped"
                                      : juce::String ("no clipping"),
                    juce::Rectangle<float> (14.0f, laneTop, (float) (width - 20), (float) lanes.extra),
                    juce::Justification::centredLeft, false);
    }

    const bool hasLevels = (size_t) channel < peaks.peakDb.size();
    const auto nonFinite = (size_t) channel < peaks.nonFinite.size() ? nonFiniteText (peaks.nonFinite[(size_t) channel]) : juce::String();
    // The name takes 20 pixels, then come a gap of 4 and two rows of 16, which makes 56; a line
    // for non-finite samples adds 14. The whole block is centred in the wave part of the lane.
    const float blockHeight = hasLevels ? (nonFinite.isEmpty() ? 56.0f : 70.0f) : 20.0f;
    const int y0 = (int) (laneTop + (float) lanes.extra + (lanes.waveHeight - blockHeight) / 2.0f);

    const juce::Font nameFont (14.0f, juce::Font::bold);
    const auto shortName = ChannelNames::shortName (layout, channel);
    // The short name gets the width it needs plus 8, but never more than the space inside the
    // margins of 14; the long name takes what is left.
    const int nameWidth = juce::jmin (width - 28, (int) std::ceil (nameFont.getStringWidthFloat (shortName)) + 8);
    g.setFont (nameFont);
    g.setColour (p.text);
    g.drawText (shortName, 14, y0, nameWidth, 20, juce::Justification::centredLeft, false);
    g.setFont (juce::Font (10.0f, juce::Font::plain));
    g.setColour (p.textDim);
    g.drawText (ChannelNames::longName (layout, channel), 14 + nameWidth, y0, width - 28 - nameWidth, 20,
                juce::Justification::centredLeft, true);

    if (! hasLevels)
        return;

    const bool pending = levelsArePending();
    g.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 10.5f, juce::Font::plain));
    auto box = juce::Rectangle<int> (14, y0 + 20, width - 28, 36).withTrimmedTop (4);
    const std::pair<const char*, float> rows[] = { { "pk", peaks.peakDb[(size_t) channel] }, { "rms", peaks.rmsDb[(size_t) channel] } };
    for (const auto& [label, db] : rows)
    {
        // Fixed cells for label and value keep both rows aligned, and what remains of the row
        // holds the unit.
        auto row = box.removeFromTop (16);
        const auto labelCell = row.removeFromLeft (juce::jmin (row.getWidth(), 26));
        const auto valueCell = row.removeFromLeft (juce::jmin (row.getWidth(), 44));
        g.setColour (p.textSecondary);
        g.drawText (juce::String (label) + " ", labelCell, juce::Justification::centredLeft, false);
        g.drawText ("dB", row, juce::Justification::centredLeft, false);
        g.setColour (p.text);
        g.drawText (pending ? juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa6")) : levelText (db), valueCell, juce::Justification::centredLeft, false);
    }
    if (nonFinite.isNotEmpty())
    {
        g.setColour (p.isDark ? juce::Colour (0xffff7b72) : juce::Colour (0xffcc2222));
        // The two rows have used up the box's height, so only its x and width still serve here;
        // height and position are set anew.
        g.drawText (nonFinite, box.withHeight (14).withY (y0 + 56), juce::Justification::centredLeft, true);
    }
}
