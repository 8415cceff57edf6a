/*
 * Exercises the clipping scan at two levels: block-wise results are compared with a single
 * whole-buffer detection, then a live view is driven through document changes, pending renders,
 * hiding, recording and teardown. Test audio is built with known runs, so each expected count
 * follows from the ranges. View tests depend on two separate steps: the pool finishes a scan, then
 * the message loop delivers its result. Waiting for the pool without running the loop leaves a
 * result posted but unseen, which lets a test change the document or the view in between.
 */
#include "tests/support/HeldEffect.h"
#include "tests/ui/timeline/TimelineTestSupport.h"
#include "ui/timeline/ClippingScan.h"
#include "ui/timeline/TimelineView.h"

namespace
{
using Runs = std::vector<std::pair<int, int>>;

// Reduces each run to a pair of positions, so that vectors can be compared with literals; the end
// position is inclusive, as in clippedAt.
Runs runsOf (const Analysis::ClippingAnalysis& result)
{
    Runs runs;
    for (const auto& run : result.runs)
        runs.emplace_back (run.startSample, run.endSample);
    return runs;
}

// Quiet audio with full-scale samples at the given inclusive ranges of each channel.
juce::AudioBuffer<float> clippedAt (int samples, const std::vector<Runs>& perChannel)
{
    juce::AudioBuffer<float> audio ((int) perChannel.size(), samples);
    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        // The 0.25 background keeps neighbouring ranges apart, while the alternating sign inside a
        // range makes a run cover both polarities: 10 to 19 gives ten samples, five at 1.0 and
        // five at -1.0.
        juce::FloatVectorOperations::fill (audio.getWritePointer (c), 0.25f, samples);
        for (const auto& [first, last] : perChannel[(size_t) c])
            for (int i = first; i <= last; ++i)
                audio.setSample (c, i, i % 2 == 0 ? 1.0f : -1.0f);
    }
    return audio;
}

// Returns -1 for a channel without a result, so an expected 0 passes only when a scan really
// covered that channel.
int clippedCount (const std::vector<Analysis::ClippingAnalysis>& results, size_t channel)
{
    return channel < results.size() ? results[channel].clippedSampleCount : -1;
}

// Keeps a one-thread pool's thread busy from construction until release (or destruction), so
// the jobs added meanwhile wait. A running job is not dropped by removeAllJobs without a timeout.
class ScanPoolHeld
{
public:
    explicit ScanPoolHeld (juce::ThreadPool& pool)
    {
        // The job copies the shared pointer, so the events outlive this object if it is destroyed
        // before the job has returned from its wait.
        pool.addJob ([events = events]
                     {
                         events->running.signal();
                         events->gate.wait(); });
        // Without this wait the constructor could return while the job is still queued, and the
        // thread would not yet be held.
        events->running.wait();
    }

    ~ScanPoolHeld() { release(); }

    void release() { events->gate.signal(); }

private:
    struct Events
    {
        // The gate is a manual-reset event: once signalled it stays open, so releasing early, or
        // again from the destructor, does no harm.
        juce::WaitableEvent running, gate { true };
    };
    std::shared_ptr<Events> events = std::make_shared<Events>();
};

class ClippingViewTest : public looktest::ThemedTest
{
protected:
    // The audio is loaded before the view exists, so the view starts with no results. Channel 0
    // has ten clipped samples, 10 to 19, and channel 1 has none.
    void SetUp() override
    {
        looktest::ThemedTest::SetUp();
        timelinetest::load (document, clippedAt (2000, { { { 10, 19 } }, {} }));
        view = std::make_unique<TimelineView> (document);
        view->setSize (800, 300);
    }

    // Waits for the pool without delivering what it posts.
    bool poolIdle() const
    {
        // Sleeps in 5 ms steps for up to about ten seconds; because it never runs the message
        // loop, finished results stay undelivered.
        for (int waited = 0; waited < 10000; waited += 5)
        {
            if (view->clipPool.getNumJobs() == 0)
                return true;
            juce::Thread::sleep (5);
        }
        return false;
    }

    // The condition never holds, so the message loop runs for the full 50 ms and handles what is
    // waiting.
    static void deliverPosted()
    {
        looktest::runUntil ([]
                            { return false; },
                            50);
    }

    // Declared before the view, which refers to it, so the view is destroyed first.
    AudioDocument document;
    std::unique_ptr<TimelineView> view;
};
} // namespace

TEST (ClippingScan, BlocksJoinIntoTheRunsOfOneWholeScan)
{
    // The ranges sit on the awkward places for blocks of 100: 95 to 105 crosses the boundary at
    // 100, 300 opens a block, 398 to 401 crosses 400, and others touch the first and last samples.
    const auto audio = clippedAt (1000, { { { 95, 105 }, { 300, 300 }, { 398, 401 }, { 998, 999 } }, { { 0, 0 }, { 199, 200 } } });
    const auto whole = Analysis::detectClippingPerChannel (audio, { 0, 1000 }, ClippingScan::threshold);
    // Size 1 makes each longer run join across blocks, and 4096 covers the buffer in one. A length
    // of 50000 exceeds the 1000 samples held and must give the same runs.
    for (const int blockSize : { 1, 7, 100, 4096 })
        for (const juce::int64 length : { (juce::int64) 1000, (juce::int64) 50000 })
        {
            const auto scanned = ClippingScan::scan (audio, length, {}, blockSize);
            ASSERT_TRUE (scanned.has_value());
            ASSERT_EQ (scanned->size(), 2u);
            for (size_t c = 0; c < 2; ++c)
            {
                EXPECT_EQ (runsOf ((*scanned)[c]), runsOf (whole[c])) << blockSize;
                EXPECT_EQ ((*scanned)[c].clippedSampleCount, whole[c].clippedSampleCount);
                EXPECT_EQ ((*scanned)[c].runCount, whole[c].runCount);
            }
        }
    EXPECT_EQ (runsOf (whole[0]), (Runs { { 95, 105 }, { 300, 300 }, { 398, 401 }, { 998, 999 } }));

    // A zero length is still a completed scan: one entry per channel with nothing counted, unlike
    // the empty optional of a stopped scan.
    const auto none = ClippingScan::scan (audio, 0, {});
    ASSERT_TRUE (none.has_value());
    EXPECT_EQ (none->size(), 2u);
    EXPECT_EQ ((*none)[0].clippedSampleCount, 0);
}

TEST (ClippingScan, StopsBetweenBlocksWhenAsked)
{
    // A thousand samples in blocks of 100 would allow ten blocks; the third question answers yes,
    // and the count of 3 shows that nothing is asked afterwards.
    const auto audio = clippedAt (1000, { { { 1, 2 } } });
    int asked = 0;
    const auto scanned = ClippingScan::scan (
        audio, 1000, [&]
        { return ++asked == 3; },
        100);
    EXPECT_FALSE (scanned.has_value());
    EXPECT_EQ (asked, 3);
}

TEST_F (ClippingViewTest, ChangesRescanWhileTheStripIsShown)
{
    EXPECT_TRUE (view->clipStripVisible);
    EXPECT_TRUE (view->clipResults.empty()); // nothing until the first change
    document.addAnnotation (0, 10, "note", "user");
    timelinetest::flush (document);
    ASSERT_TRUE (looktest::runUntil ([this]
                                     { return ! view->clipResults.empty(); }));
    EXPECT_EQ (clippedCount (view->clipResults, 0), 10);
    EXPECT_EQ (clippedCount (view->clipResults, 1), 0);

    // A document without audio queues no job, so the results stay empty.
    AudioDocument empty;
    TimelineView emptyView (empty);
    emptyView.analyzeClipping();
    EXPECT_EQ (emptyView.clipPool.getNumJobs(), 0);
    EXPECT_TRUE (emptyView.clipResults.empty());
}

// The gutter counts clipped samples only from a scan of the current render: not from the render
// a pending one replaces, nor from the old scan once the new render has landed.
TEST_F (ClippingViewTest, ResultsCountOnlyWhenTheyAreOfTheCurrentRender)
{
    document.addAnnotation (0, 10, "note", "user");
    timelinetest::flush (document);
    ASSERT_TRUE (looktest::runUntil ([this]
                                     { return view->clipResultsAreCurrent(); }));
    EXPECT_EQ (clippedCount (view->clipResults, 0), 10);

    document.setRenderTiming (AudioDocument::RenderTiming::background);
    // The closed hold keeps the halving render pending, so the view can be observed while its scan
    // belongs to the render being replaced.
    auto hold = std::make_shared<testsupport::Hold>();
    hold->closed = true;
    testsupport::HeldEffect halving (0.5f, hold);
    document.applyEffect (halving, {}, {});
    timelinetest::flush (document);
    // Gives a wrongly accepted result 100 ms to show up before the check.
    looktest::runUntil ([]
                        { return false; },
                        100);
    EXPECT_FALSE (view->clipResultsAreCurrent()) << "a scan of the render before counted";

    // The scan of the landed render waits behind this job, so the view is seen with the old
    // scan and the new render, however quickly a scan of 2000 samples would run.
    ScanPoolHeld held (view->clipPool);
    // Opened only after the pool is held; in the other order the new scan could finish before the
    // old results were checked.
    hold->closed = false;
    ASSERT_TRUE (looktest::runUntil ([this]
                                     { return document.isRenderCurrent(); }));
    EXPECT_FALSE (view->clipResultsAreCurrent()) << "the old scan counted for the landed render";
    EXPECT_EQ (clippedCount (view->clipResults, 0), 10); // the old scan, shown as "…"

    held.release();
    ASSERT_TRUE (looktest::runUntil ([this]
                                     { return view->clipResultsAreCurrent(); }));
    // Halving takes the peaks from 1.0 to 0.5, so the new scan finds no clipping.
    EXPECT_EQ (clippedCount (view->clipResults, 0), 0);
}

TEST_F (ClippingViewTest, OnlyTheNewestRequestIsShown)
{
    view->analyzeClipping();
    ASSERT_TRUE (poolIdle()); // its result is posted, not yet delivered
    document.setAudio ({}, timelinetest::rate, 24);
    view->analyzeClipping(); // the newest request: nothing to scan
    deliverPosted();
    EXPECT_TRUE (view->clipResults.empty());

    // Clipping moves to channel 1, samples 5 to 7, so the expected 0 and 3 cannot come from the
    // first audio's result.
    document.setAudio (clippedAt (2000, { {}, { { 5, 7 } } }), timelinetest::rate, 24);
    view->analyzeClipping();
    view->analyzeClipping();
    ASSERT_TRUE (poolIdle());
    deliverPosted();
    EXPECT_EQ (clippedCount (view->clipResults, 0), 0);
    EXPECT_EQ (clippedCount (view->clipResults, 1), 3);
}

TEST_F (ClippingViewTest, HidingDropsResultsAndShowingStartsAfresh)
{
    view->analyzeClipping();
    ASSERT_TRUE (poolIdle());
    view->setClipStripVisible (false); // before the posted result arrives
    deliverPosted();
    EXPECT_TRUE (view->clipResults.empty());

    // A change while hidden starts nothing.
    document.addAnnotation (0, 10, "note", "user");
    timelinetest::flush (document);
    EXPECT_EQ (view->clipPool.getNumJobs(), 0);

    view->setClipStripVisible (true);
    // Showing the strip starts a scan but brings back no earlier result; the new one arrives
    // through the message loop.
    EXPECT_TRUE (view->clipResults.empty());
    ASSERT_TRUE (looktest::runUntil ([this]
                                     { return ! view->clipResults.empty(); }));
    EXPECT_EQ (clippedCount (view->clipResults, 0), 10);
}

TEST_F (ClippingViewTest, TheAgentsRequestShowsAHiddenStrip)
{
    view->setClipStripVisible (false);
    int viewChanges = 0;
    view->onViewChanged = [&]
    {
        ++viewChanges;
    };
    document.requestClipStrip();
    timelinetest::flush (document);
    EXPECT_TRUE (view->clipStripVisible);
    // At least one notification is required, leaving room for several during the same request.
    EXPECT_GE (viewChanges, 1);
    ASSERT_TRUE (looktest::runUntil ([this]
                                     { return ! view->clipResults.empty(); }));
    EXPECT_EQ (clippedCount (view->clipResults, 0), 10);
}

TEST_F (ClippingViewTest, QueuedScansGiveWayToTheNewest)
{
    // Long enough that the first scan is still running while the others are asked for.
    timelinetest::load (document, clippedAt (1 << 23, { { { 0, 3 } }, {} }));
    for (int i = 0; i < 6; ++i)
        view->analyzeClipping();
    // Six requests may leave at most two jobs: the scan already running and the newest one
    // waiting.
    EXPECT_LE (view->clipPool.getNumJobs(), 2);
    ASSERT_TRUE (looktest::runUntil ([this]
                                     { return ! view->clipResults.empty(); },
                                     20000));
    EXPECT_EQ (clippedCount (view->clipResults, 0), 4);
}

TEST_F (ClippingViewTest, ARecordingIsScannedOnceItEnds)
{
    document.beginRecording (1, timelinetest::rate, 24);
    timelinetest::flush (document);
    const auto take = clippedAt (4800, { { { 100, 104 } } });
    // During recording each appended block must leave both the pool and the results empty. The
    // three takes put runs at 100, 4900 and 9700, five samples each, hence 15 samples in 3 runs
    // after the end.
    for (int block = 0; block < 3; ++block)
    {
        document.appendRecorded (take);
        timelinetest::flush (document);
        EXPECT_EQ (view->clipPool.getNumJobs(), 0);
        EXPECT_TRUE (view->clipResults.empty());
    }
    document.endRecording();
    timelinetest::flush (document);
    ASSERT_TRUE (looktest::runUntil ([this]
                                     { return ! view->clipResults.empty(); }));
    EXPECT_EQ (clippedCount (view->clipResults, 0), 15);
    EXPECT_EQ (view->clipResults[0].runCount, 3);
}

TEST_F (ClippingViewTest, ClosingTheViewMidScanIsPrompt)
{
    // About 16.8 million samples keep the scan busy, so destroying the view has to interrupt it to
    // stay under the one-second limit.
    timelinetest::load (document, clippedAt (1 << 24, { {} }));
    view->analyzeClipping();
    ASSERT_TRUE (looktest::runUntil ([this]
                                     { return view->clipPool.getNumJobs() == 1; }));
    const auto started = juce::Time::getMillisecondCounterHiRes();
    view.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 1000.0);
    deliverPosted(); // anything posted finds no view
}
