/*
 * Checks how WaveformView reduces audio to one minimum and maximum per block, with peak and RMS
 * levels per channel, and when it renews that cache. The first tests call the static functions
 * such as computePeaks and levelText on hand-made buffers, where the expected values can be worked
 * out. The later ones put a WaveformView on the fixture's AudioDocument, change the document, and
 * read the view's numSamples and peaks. Short audio is ready at once, while long audio and
 * recordings arrive later, so those tests wait with looktest::runUntil before reading the cache.
 */
#include "ui/timeline/WaveformView.h"
#include "document/ChannelNames.h"
#include "effects/Gain.h"
#include "storage/AudioRelease.h"
#include "tests/document/HeapPeak.h"
#include "tests/ui/timeline/TimelineTestSupport.h"
#include "ui/timeline/TimelineView.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
class WaveformViewTest : public looktest::ThemedTest
{
protected:
    // Views made in a test body are destroyed before this member, so the document outlives those
    // built on it.
    AudioDocument document;
};

// One channel that climbs from 0 to 0.999 and starts again every 1000 samples, so the extremes of
// a block follow from its sample indexes.
juce::AudioBuffer<float> ramp (juce::int64 samples)
{
    juce::AudioBuffer<float> audio (1, (int) samples);
    for (int i = 0; i < (int) samples; ++i)
        audio.setSample (0, i, (float) (i % 1000) / 1000.0f);
    return audio;
}
} // namespace

TEST_F (WaveformViewTest, BlocksNeverExceedTwoMillionPerChannel)
{
    // The size is the length divided by 2,000,000 and rounded up, but at least 1, so empty audio
    // never gives a block size of zero. For example, 4,000,001 samples need blocks of 3.
    const std::pair<juce::int64, juce::int64> sizes[] = { { 0, 1 }, { 1, 1 }, { 2000000, 1 }, { 2000001, 2 }, { 4000001, 3 } };
    for (const auto& [length, size] : sizes)
        EXPECT_EQ (WaveformView::blockSizeFor (length), size) << length;

    auto audio = ramp (4000001);
    audio.setSample (0, 4000000, -0.75f); // alone in a short last block
    const auto peaks = WaveformView::computePeaks (audio, 3);
    ASSERT_TRUE (peaks.has_value());
    // 4,000,001 is 3 × 1,333,333 + 2, so a short block follows the whole ones. A build that
    // rounded the count down would lose the end of the audio.
    ASSERT_EQ (peaks->mins[0].size(), 1333334u);
    EXPECT_FLOAT_EQ (peaks->mins[0].back(), -0.75f);
    EXPECT_FLOAT_EQ (peaks->maxs[0].back(), 0.999f); // sample 3,999,999
    // Block 333 starts at sample 999 and spans the ramp's restart: its values are 0.999, 0 and
    // 0.001.
    EXPECT_FLOAT_EQ (peaks->mins[0][333], 0.0f);     // samples 999 to 1001
    EXPECT_FLOAT_EQ (peaks->maxs[0][333], 0.999f);
    EXPECT_FLOAT_EQ (peaks->mins[0][334], 0.002f); // samples 1002 to 1004
}

TEST_F (WaveformViewTest, LevelsOfASineAndOfSilence)
{
    const auto sine = timelinetest::sine (2, 48000, 1.0f, 1000.0);
    const auto peaks = WaveformView::computePeaks (sine, 1);
    ASSERT_TRUE (peaks.has_value());
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ (WaveformView::levelText (peaks->peakDb[(size_t) c]), "0.0");
        // The RMS of a full-scale sine is 1/√2, which is -3.01 dB.
        EXPECT_EQ (WaveformView::levelText (peaks->rmsDb[(size_t) c]), "-3.0");
    }

    // Both buffers hold zeros, but JUCE marks only the first as cleared; setSample drops that
    // mark. The two must give the same result, whether or not a build makes use of the mark.
    juce::AudioBuffer<float> cleared (2, 1000);
    cleared.clear();
    juce::AudioBuffer<float> written (1, 1000);
    for (int i = 0; i < 1000; ++i)
        written.setSample (0, i, 0.0f);
    for (const auto* silent : { &cleared, &written })
    {
        const auto built = WaveformView::computePeaks (*silent, 1);
        ASSERT_TRUE (built.has_value());
        EXPECT_EQ (WaveformView::levelText (built->peakDb[0]), "-inf");
        EXPECT_EQ (WaveformView::levelText (built->rmsDb[0]), "-inf");
        // Silence still gets an entry for every block, so the cache's size depends on the length
        // and not on the content.
        EXPECT_EQ (built->maxs[0].size(), 1000u);
    }

    // Levels from -99 down read as -inf, and -0.01 rounds to 0.0 without a minus sign.
    const std::pair<float, const char*> texts[] = { { -100.0f, "-inf" }, { -99.0f, "-inf" }, { -98.94f, "-98.9" }, { -0.01f, "0.0" }, { -3.0103f, "-3.0" } };
    for (const auto& [db, text] : texts)
        EXPECT_EQ (WaveformView::levelText (db), text) << db;
}

namespace
{
// The cache as a plain scan makes it, one sample at a time: every block's minimum and maximum,
// and the channel's peak and RMS level.
WaveformView::Peaks plainScan (const juce::AudioBuffer<float>& audio, juce::int64 size)
{
    WaveformView::Peaks peaks;
    const auto length = (juce::int64) audio.getNumSamples();
    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        const auto* samples = audio.getReadPointer (c);
        std::vector<float> mins, maxs;
        double sumOfSquares = 0.0;
        float peak = 0.0f;
        // The size must be positive, or this loop would not end.
        for (juce::int64 start = 0; start < length; start += size)
        {
            // Starting from the block's first sample rather than from zero keeps the true minimum
            // of a block wholly above zero and the true maximum of one wholly below it.
            float lo = samples[start], hi = lo;
            for (auto i = start; i < std::min (start + size, length); ++i)
            {
                lo = std::min (lo, samples[i]);
                hi = std::max (hi, samples[i]);
                sumOfSquares += (double) samples[i] * (double) samples[i];
            }
            mins.push_back (lo);
            maxs.push_back (hi);
            // Negating the minimum makes the peak the largest magnitude: a block from -0.75 to
            // -0.25 counts as 0.75.
            peak = std::max ({ peak, -lo, hi });
        }
        peaks.mins.push_back (mins);
        peaks.maxs.push_back (maxs);
        // Silence is kept away from log10, whose result for zero is minus infinity, and takes the
        // floor of -100 dB that levelText shows as -inf.
        peaks.peakDb.push_back (peak > 0.0f ? std::max (-100.0f, (float) (20.0 * std::log10 ((double) peak))) : -100.0f);
        const auto rms = std::sqrt (sumOfSquares / (double) length);
        peaks.rmsDb.push_back (rms > 0.0 ? std::max (-100.0f, (float) (20.0 * std::log10 (rms))) : -100.0f);
    }
    return peaks;
}
} // namespace

TEST_F (WaveformViewTest, TheCacheIsThatOfAPlainScanAtEveryBlockSize)
{
    // The fixed seed gives the same noise on each run, so a failure can be repeated.
    juce::Random random (7);
    const int length = 100003; // no block size divides it
    juce::AudioBuffer<float> audio (4, length);
    for (int i = 0; i < length; ++i)
    {
        audio.setSample (0, i, random.nextFloat() * 1.8f - 0.9f + 0.05f);              // noise with an offset
        audio.setSample (1, i, 0.7f * std::sin ((float) i * 0.001f));                  // a slow sine
        audio.setSample (2, i, -0.25f - 0.5f * random.nextFloat());                    // below zero only
        audio.setSample (3, i, i % 4099 == 0 ? 1.5f : 1.0e-4f * (float) (i % 17 - 8)); // quiet, sparse spikes
    }
    // This is the only sample above zero in channel 2, so a build that skips the tail gives a
    // wrong last maximum.
    audio.setSample (2, length - 1, 0.5f); // alone at the end of a short last block

    // Each build writes over the one before, as the view has it do.
    WaveformView::Peaks previous;
    // The old cache has more channels than the audio and holds 9.0, which no sample reaches, so
    // anything left over from it shows up as a mismatch.
    previous.mins.assign (6, std::vector<float> (50, 9.0f));
    // Going from 65537 back to 8 takes the cache from 2 blocks to 12501, so reused storage has to
    // grow again as well as shrink.
    for (const juce::int64 size : { 1, 2, 7, 8, 9, 15, 16, 17, 63, 64, 87, 1000, 65537, 8 })
    {
        auto built = WaveformView::computePeaks (audio, size, {}, std::move (previous));
        ASSERT_TRUE (built.has_value());
        const auto expected = plainScan (audio, size);
        for (int c = 0; c < 4; ++c)
        {
            const auto channel = (size_t) c;
            EXPECT_EQ (built->mins[channel], expected.mins[channel]) << "size " << size << " channel " << c;
            EXPECT_EQ (built->maxs[channel], expected.maxs[channel]) << "size " << size << " channel " << c;
            EXPECT_EQ (built->peakDb[channel], expected.peakDb[channel]) << "size " << size << " channel " << c;
            // Minimum, maximum and peak do not depend on the order of the work and must match
            // exactly. A sum of squares rounds differently when its terms are added in another
            // order, so the RMS gets a small tolerance.
            EXPECT_NEAR (built->rmsDb[channel], expected.rmsDb[channel], 1.0e-5f) << "size " << size << " channel " << c;
            EXPECT_EQ (WaveformView::levelText (built->rmsDb[channel]), WaveformView::levelText (expected.rmsDb[channel]));
        }
        EXPECT_EQ (built->mins.size(), 4u);
        previous = std::move (*built);
    }
}

TEST_F (WaveformViewTest, AStoppedBuildGivesNothing)
{
    // Long enough that the build asks at least twice whether to stop.
    const auto audio = ramp (1 << 20);
    int asked = 0;
    const auto built = WaveformView::computePeaks (audio, 1, [&]
                                                   { return ++asked == 2; });
    EXPECT_FALSE (built.has_value());
    // The build ends at the first yes and does not ask again. No partial cache comes back, so a
    // caller cannot take one for the whole.
    EXPECT_EQ (asked, 2);
}

TEST_F (WaveformViewTest, CacheFollowsTheRenderedBufferOnly)
{
    timelinetest::load (document, timelinetest::sine (2, 48000));
    WaveformView waveform (document);
    TimelineView view (document);
    view.setSize (800, 300);
    view.setContent (&waveform);
    ASSERT_EQ (waveform.numSamples, 48000);
    // The address of the cached minima, taken before the edits, has to be the same after them.
    const auto* cached = waveform.peaks.mins[0].data();

    // Notes, the grid and the selection leave the audio alone, and the cache with it.
    document.addAnnotation (0, 1000, "note", "user");
    timelinetest::flush (document);
    auto grid = document.beatGrid;
    grid.bpm = 90.0;
    document.setBeatGrid (grid, "user");
    timelinetest::flush (document);
    view.setSelection ({ 100, 200 });
    EXPECT_EQ (waveform.peaks.mins[0].data(), cached);

    timelinetest::load (document, timelinetest::sine (1, 24000, 0.25f));
    // No wait is needed: audio this short is cached by the time load returns. The new peak of 0.25
    // is -12.04 dB.
    EXPECT_EQ (waveform.numSamples, 24000);
    EXPECT_EQ (waveform.numChannels, 1);
    EXPECT_EQ (WaveformView::levelText (waveform.peaks.peakDb[0]), "-12.0");
    view.setContent (nullptr);
}

TEST_F (WaveformViewTest, LongAudioIsCachedOnTheWorker)
{
    constexpr juce::int64 length = 3000000; // two channels: past the inline limit
    timelinetest::load (document, timelinetest::sine (2, length));
    WaveformView waveform (document);
    EXPECT_EQ (waveform.numSamples, 0); // the message thread did not wait for it
    ASSERT_TRUE (looktest::runUntil ([&]
                                     { return waveform.numSamples == length; },
                                     10000));
    // 3,000,000 samples are over the two million blocks allowed, so each block takes 2 samples and
    // 1,500,000 blocks remain.
    EXPECT_EQ (waveform.blockSize, 2);
    EXPECT_EQ (waveform.peaks.mins[1].size(), 1500000u);
    EXPECT_EQ (WaveformView::levelText (waveform.peaks.peakDb[1]), "-6.0");
}

// A render that landed while the worker still builds its peaks shows no levels yet: those of
// the cache are the render's before.
TEST_F (WaveformViewTest, LevelsWaitForThePeaksOfTheRenderThatLanded)
{
    constexpr juce::int64 length = 3000000;
    timelinetest::load (document, timelinetest::sine (2, length));
    WaveformView waveform (document);
    ASSERT_TRUE (looktest::runUntil ([&]
                                     { return waveform.numSamples == length; },
                                     10000));
    EXPECT_FALSE (waveform.levelsArePending());

    Gain gain;
    gain.gainDb = -6.0f;
    document.applyEffect (gain, {}, {}); // rendered within the change
    ASSERT_TRUE (document.isRenderCurrent());
    // The message loop has not run since the effect was applied, so the cache is still that of the
    // render before.
    EXPECT_TRUE (waveform.levelsArePending()) << "the levels of the render before showed as current";
    // No TimelineView holds this waveform as its content, so the test passes the change on itself.
    waveform.documentChanged (TimelineView (document));
    ASSERT_TRUE (looktest::runUntil ([&]
                                     { return ! waveform.levelsArePending(); },
                                     10000));
    // The sine's -6 dB and the gain's -6 dB add up to -12.
    EXPECT_EQ (WaveformView::levelText (waveform.peaks.peakDb[0]), "-12.0");
}

// The cache may hold the last share of a render the document has replaced: rebuilding the
// cache, or the view going with its tab, lets go of that render away from the window.
TEST_F (WaveformViewTest, AnOldRenderTheCacheHeldLastGoesAwayFromTheWindow)
{
    // Enough audio to be worth a thread of its own.
    constexpr juce::int64 length = (juce::int64) (AudioRelease::smallestReleasedAwayBytes / sizeof (float)) + 48000;
    timelinetest::load (document, timelinetest::sine (1, length));
    Gain gain;
    gain.gainDb = -6.0f;
    const auto id = document.applyEffect (gain, {}, {}); // a render of the whole length
    // The same audio is let go of twice, first by a rebuild and then by destroying the view.
    for (const bool closing : { false, true })
    {
        auto waveform = std::make_unique<WaveformView> (document);
        waveform->rebuildPeaks();
        // A weak pointer watches the render without adding to its use count, which the wait below
        // relies on.
        std::weak_ptr<const RenderedAudio> cached = document.getRenderedShare();

        gain.gainDb -= 6.0f;
        // The new gain makes the document render again and give up its share of the old audio. The
        // gain falls from -6 to -12 in the first round and to -18 in the second.
        document.setEffectParameter (id, "db", gain.gainDb, true, gain.gainDb + 6.0f, false);
        ASSERT_TRUE (looktest::runUntil ([&]
                                         { return cached.use_count() == 1; }))
            << "the document and the worker let go of it; the cache holds it";

        {
            // Frees the size of the audio, not those of the cache's own peaks.
            const documenttest::LargeFreesHere probe ((size_t) length * sizeof (float) / 2);
            if (! probe.available())
                GTEST_SKIP() << "counts frees only under the address sanitizer";
            if (closing)
                waveform.reset();
            else
                waveform->rebuildPeaks();
            EXPECT_EQ (probe.frees(), 0) << (closing ? "closing" : "rebuilding");
        }
        // The audio must still be freed in the end: no frees above would also be the result if the
        // render were simply kept.
        EXPECT_TRUE (looktest::runUntil ([&]
                                         { return cached.expired(); }));
    }
}

TEST_F (WaveformViewTest, ARecordingIsCachedAsItGrows)
{
    WaveformView waveform (document);
    TimelineView view (document);
    view.setSize (800, 300);
    view.setContent (&waveform);
    document.beginRecording (2, timelinetest::rate, 24);
    timelinetest::flush (document);
    for (int block = 1; block <= 3; ++block)
    {
        document.appendRecorded (timelinetest::sine (2, 4800, 0.5f));
        timelinetest::flush (document);
        // The cache catches up after each block is appended, to 4800, 9600 and then 14400 samples.
        ASSERT_TRUE (looktest::runUntil ([&]
                                         { return waveform.numSamples == 4800 * block; }));
    }
    document.endRecording();
    timelinetest::flush (document);
    EXPECT_EQ (waveform.numSamples, 14400);
    EXPECT_EQ (WaveformView::levelText (waveform.peaks.peakDb[0]), "-6.0");
    view.setContent (nullptr);
}

TEST_F (WaveformViewTest, GutterNamesChannelsByTheDocumentsLayout)
{
    struct Case
    {
        int channels;
        juce::StringArray shortNames, longNames;
    };
    const Case cases[] = {
        { 1, { "M" }, { "Mono" } },
        { 2, { "L", "R" }, { "Left", "Right" } },
        { 6, { "L", "R", "C", "Lfe", "Ls", "Rs" }, { "Left", "Right", "Centre", "LFE", "Left Surround", "Right Surround" } },
    };
    for (const auto& c : cases)
    {
        timelinetest::load (document, timelinetest::sine (c.channels, 100));
        WaveformView waveform (document);
        const auto layout = waveform.gutterLayout();
        // The layout's size is asserted first because the loop below asks for a name at each
        // channel index.
        ASSERT_EQ (layout.size(), c.channels);
        for (int i = 0; i < c.channels; ++i)
        {
            EXPECT_EQ (ChannelNames::shortName (layout, i), c.shortNames[i]) << c.channels;
            EXPECT_EQ (ChannelNames::longName (layout, i), c.longNames[i]) << c.channels;
        }
    }
}

TEST_F (WaveformViewTest, LanesGrowWithTheClippingStrip)
{
    timelinetest::load (document, timelinetest::sine (4, 100));
    WaveformView waveform (document);
    // Four lanes at 64 pixels make 256, more than the 100 on offer, so the lanes' minimum wins.
    EXPECT_EQ (waveform.preferredContentHeight (100), 256); // not shown anywhere: no strip
    TimelineView view (document);
    view.setSize (800, 300);
    view.setContent (&waveform);
    EXPECT_EQ (waveform.clipExtra(), 16);
    // The strip adds 16 to each lane: 4 × 80 = 320. When more room is offered, as with 500, the
    // lanes fill it.
    EXPECT_EQ (waveform.preferredContentHeight (100), 320);
    EXPECT_EQ (waveform.preferredContentHeight (500), 500);
    // The content needs 320 pixels and the whole view is 300 high, so it has to scroll.
    EXPECT_TRUE (view.laneScrollBar.isVisible());
    view.setClipStripVisible (false);
    EXPECT_EQ (waveform.preferredContentHeight (100), 256);
    view.setContent (nullptr);
}

TEST_F (WaveformViewTest, NonFiniteSamplesStandAtFullScaleInTheCache)
{
    constexpr auto inf = std::numeric_limits<float>::infinity();
    // A quiet float file with a NaN, both infinities and a finite value far past full scale,
    // whose square no float sum can hold.
    auto audio = timelinetest::sine (2, 4000, 0.0f);
    // Both channels hold a constant 0.25, so a block's other samples have a known minimum and
    // maximum beside the odd one.
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (audio.getWritePointer (c), 0.25f, 4000);
    audio.setSample (0, 100, std::numeric_limits<float>::quiet_NaN());
    audio.setSample (0, 500, inf);
    audio.setSample (0, 900, -inf);
    audio.setSample (1, 700, 3.0e38f);

    // The scalar pass and every kind of vector block.
    for (const juce::int64 size : { 1, 7, 8, 16, 17, 100, 129 })
    {
        const auto built = WaveformView::computePeaks (audio, size);
        ASSERT_TRUE (built.has_value());
        const auto& mins = built->mins[0];
        const auto& maxs = built->maxs[0];
        const bool alone = size == 1; // a block of nothing but the infinity
        // A NaN has no sign, so it stretches its block to full scale both ways; an infinity does
        // so only on its own side.
        EXPECT_EQ (mins[(size_t) (100 / size)], -1.0f) << size;
        EXPECT_EQ (maxs[(size_t) (100 / size)], 1.0f) << size;
        EXPECT_EQ (mins[(size_t) (500 / size)], alone ? 1.0f : 0.25f) << size;
        EXPECT_EQ (maxs[(size_t) (500 / size)], 1.0f) << size;
        EXPECT_EQ (mins[(size_t) (900 / size)], -1.0f) << size;
        EXPECT_EQ (maxs[(size_t) (900 / size)], alone ? -1.0f : 0.25f) << size;
        if (size < 100)
        {
            EXPECT_EQ (mins[(size_t) (300 / size)], 0.25f) << size;
            EXPECT_EQ (maxs[(size_t) (300 / size)], 0.25f) << size;
        }
        // Only NaN and the infinities are counted. The 3.0e38 in channel 1 is finite, so its count
        // stays zero.
        EXPECT_EQ (built->nonFinite, (std::vector<juce::int64> { 3, 0 })) << size;
        // The peak is full scale, as drawn; the RMS is that of the finite samples.
        EXPECT_EQ (WaveformView::levelText (built->peakDb[0]), "0.0") << size;
        // The samples left are all 0.25, or -12.04 dB. A single NaN let into the sum would turn
        // the whole level into NaN.
        EXPECT_EQ (WaveformView::levelText (built->rmsDb[0]), "-12.0") << size;

        // A finite value past full scale is cached as it is, not cut to 1.
        EXPECT_EQ (built->maxs[1][(size_t) (700 / size)], 3.0e38f) << size;
        EXPECT_EQ (built->mins[1][(size_t) (700 / size)], size == 1 ? 3.0e38f : 0.25f) << size;
        // The square is about 9e76, which a double holds easily; the level comes to roughly 733
        // dB.
        EXPECT_TRUE (std::isfinite (built->rmsDb[1])) << size;
    }
    EXPECT_EQ (WaveformView::nonFiniteText (0), "");
    EXPECT_EQ (WaveformView::nonFiniteText (3), "3 NaN or inf");
}
