/*
 * Drives processPluginRegion, and once its two halves preparePluginForRegion and
 * renderPreparedRegion, with fake plug-ins whose output is easy to predict. A test hands over a
 * buffer and a sample range whose end is exclusive. It then compares the buffer with values worked
 * out by hand and reads from a Probe what the plug-in saw: channel counts, block sizes, releases.
 * Two parts of renderguards frame some of the renders: a scoped stop flag that ends one between
 * blocks, and a scoped collector of failure reasons, both in place before the rendering call.
 * Plug-ins with behaviour of their own derive from FakePlugin inside this code.
 */
#include "plugins/PluginProcess.h"
#include "effects/RenderGuards.h"
#include "tests/document/HeapPeak.h"
#include "tests/support/TestSignals.h"
#include "tests/support/plugins/FakePlugins.h"

#include <gtest/gtest.h>

#include <new>
#include <utility>
#include <vector>

using fakeplugins::FakePlugin;
using fakeplugins::Kind;
using Range = juce::Range<juce::int64>;

namespace
{
// The processed buffer together with what the plug-in recorded, so a test can check the samples
// and the calls from one render.
struct Rendered
{
    juce::AudioBuffer<float> buffer;
    fakeplugins::Probe probe;
};

// Takes input by value, so a caller's buffer stays unprocessed and can serve as the expected
// result.
Rendered render (Kind kind, juce::AudioBuffer<float> input, Range range)
{
    Rendered result { std::move (input), {} };
    // The plug-in writes into result.probe through a pointer, so result has to be declared first
    // and outlive it.
    FakePlugin plugin (kind, fakeplugins::descriptionOf (kind), &result.probe);
    processPluginRegion (plugin, result.buffer, range, 48000.0);
    return result;
}
}

TEST (ProcessPluginRegion, LatencyIsRemovedSoAClickStaysAtTheRangeStart)
{
    juce::AudioBuffer<float> input (2, 3000);
    input.clear();
    input.setSample (0, 1000, 1.0f);
    input.setSample (1, 1000, -1.0f);
    input.setSample (0, 10, 0.7f); // outside the range: must stay

    // The plug-in puts the click out 100 samples late, at 1100. Moving the output back by the
    // latency returns it to 1000 and must leave nothing at 1100.
    const auto out = render (Kind::latency100, input, Range (1000, 2000)).buffer;
    EXPECT_EQ (out.getSample (0, 1000), 1.0f);
    EXPECT_EQ (out.getSample (1, 1000), -1.0f);
    EXPECT_EQ (out.getSample (0, 1100), 0.0f);
    EXPECT_EQ (out.getSample (0, 10), 0.7f);
    // Covers 1001 to 1999, the rest of the range, on both channels.
    EXPECT_EQ (out.getMagnitude (1001, 999), 0.0f);
}

TEST (ProcessPluginRegion, MonoOnAStereoOnlyPluginFoldsBackAtHalf)
{
    const auto input = testsignals::noise (1, 2048, 0.5f);

    // The mono signal feeds both inputs and the two outputs are averaged. With x on both sides, (x
    // + x) / 2 gives back x bit for bit; with a silent right side, (x + 0) / 2 gives half of x.
    const auto passed = render (Kind::stereoOnly, input, Range (0, 2048));
    EXPECT_EQ (passed.probe.preparedInputs, 2);
    EXPECT_TRUE (testsignals::bitIdentical (passed.buffer, input));

    const auto halved = render (Kind::silentRight, input, Range (0, 2048)).buffer;
    for (int i = 0; i < 2048; i += 97)
        EXPECT_FLOAT_EQ (halved.getSample (0, i), 0.5f * input.getSample (0, i));

    // A plug-in that runs in mono is run in mono.
    EXPECT_EQ (render (Kind::passThrough, input, Range (0, 2048)).probe.preparedInputs, 1);
}

TEST (ProcessPluginRegion, ConfiguresTheBufferChannelCount)
{
    // 600 samples take two blocks, 512 and 88, yet the plug-in is released once for the whole
    // region.
    const auto rendered = render (Kind::passThrough, testsignals::noise (6, 600, 0.5f), Range (0, 600));
    EXPECT_EQ (rendered.probe.preparedInputs, 6);
    EXPECT_EQ (rendered.probe.preparedOutputs, 6);
    EXPECT_EQ (rendered.probe.releases, 1);
}

TEST (ProcessPluginRegion, FeedsBlocksOf512AndAShorterLastOne)
{
    struct Case
    {
        Kind kind;
        int length;
        std::vector<int> blocks;
    };
    // With latency the plug-in is fed past the region's length until its late output is out: 1000
    // + 100 = 1100 samples, which is 512 + 512 + 76.
    const std::vector<Case> cases {
        { Kind::passThrough, 1000, { 512, 488 } },
        { Kind::passThrough, 1024, { 512, 512 } },
        { Kind::passThrough, 1, { 1 } },
        { Kind::latency100, 1000, { 512, 512, 76 } },
    };
    for (const auto& c : cases)
    {
        // Starting at sample 5 shows that blocks are counted from the start of the range, not from
        // that of the buffer.
        const auto rendered = render (c.kind, testsignals::noise (2, 4000, 0.5f), Range (5, 5 + c.length));
        EXPECT_EQ (rendered.probe.blockSizes, c.blocks) << c.length;
    }
}

TEST (ProcessPluginRegion, RangesOutsideTheBufferChangeNothing)
{
    const auto input = testsignals::noise (2, 1000, 0.5f);
    // One range ends a sample past the 1000 in the buffer, one starts before it, and two are
    // empty. constantOut overwrites what it is given, so a single processed sample would show.
    for (const auto range : { Range (900, 1001), Range (-1, 10), Range (10, 10), Range (1000, 1000) })
    {
        auto constant = render (Kind::constantOut, input, range);
        EXPECT_TRUE (testsignals::bitIdentical (constant.buffer, input)) << range.getStart();
        EXPECT_TRUE (constant.probe.blockSizes.empty());
    }
}

TEST (ProcessPluginRegion, SidechainBusesGetChannelsAndOnlyTheMainOnesAreReadBack)
{
    const auto input = testsignals::noise (2, 1500, 0.5f);
    const auto stereo = render (Kind::sidechain, input, Range (0, 1500));
    EXPECT_TRUE (stereo.probe.enoughChannelsEveryBlock);
    // Two main channels and one more for the sidechain; the buffer given to the plug-in is wider
    // than the one being rendered.
    EXPECT_EQ (stereo.probe.blockChannels.front(), 3);
    EXPECT_TRUE (testsignals::bitIdentical (stereo.buffer, input));

    const auto monoInput = testsignals::noise (1, 700, 0.5f);
    const auto mono = render (Kind::sidechain, monoInput, Range (0, 700));
    EXPECT_TRUE (mono.probe.enoughChannelsEveryBlock);
    EXPECT_TRUE (testsignals::bitIdentical (mono.buffer, monoInput));
}

// The region left as it was is no render with the plug-in: the render it runs in is told why,
// also where the plug-in is prepared on another thread than the one that renders.
TEST (ProcessPluginRegion, ALatencyNoBufferCanHoldLeavesTheRegionReleasesThePluginAndSaysWhy)
{
    const auto input = testsignals::noise (2, 1000, 0.5f);
    // Latency plus region, 2147483637 + 1000, exceeds 2147483647, the largest int, and a JUCE
    // buffer counts its samples in an int.
    const juce::String why ("Fake Effect could not render: its latency of 2147483637 samples is longer than a render can hold.");
    {
        const renderguards::ScopedRenderFailures failures;
        const auto rendered = render (Kind::hugeLatency, input, Range (0, 1000));
        EXPECT_TRUE (testsignals::bitIdentical (rendered.buffer, input));
        EXPECT_EQ (rendered.probe.releases, 1);
        EXPECT_TRUE (rendered.probe.blockSizes.empty());
        EXPECT_EQ (failures.reasons(), juce::StringArray (why));
    }

    FakePlugin plugin (Kind::hugeLatency, fakeplugins::descriptionOf (Kind::hugeLatency));
    auto buffer = input;
    // Prepared before the collector below exists, so the reason has to travel inside prepared and
    // be reported by renderPreparedRegion.
    const auto prepared = preparePluginForRegion (plugin, 2, 1000, Range (0, 1000), 48000.0);
    const renderguards::ScopedRenderFailures failures;
    renderPreparedRegion (plugin, prepared, buffer, Range (0, 1000));
    EXPECT_TRUE (testsignals::bitIdentical (buffer, input));
    EXPECT_EQ (failures.reasons(), juce::StringArray (why));
}

TEST (ProcessPluginRegion, ASilentBufferStillReceivesWhatThePluginWrites)
{
    juce::AudioBuffer<float> silent (2, 800);
    silent.clear();
    // JUCE buffers carry a flag saying they are all zero, and some operations skip their work
    // while it is set. The render has to drop it when it writes, or later code could treat the new
    // samples as silence.
    ASSERT_TRUE (silent.hasBeenCleared());
    const auto out = render (Kind::constantOut, silent, Range (100, 700)).buffer;
    EXPECT_FALSE (out.hasBeenCleared());
    EXPECT_EQ (out.getSample (1, 100), 0.25f);
    EXPECT_EQ (out.getSample (0, 699), 0.25f);
    EXPECT_EQ (out.getSample (0, 99), 0.0f);
    EXPECT_EQ (out.getSample (0, 700), 0.0f);
}

TEST (ProcessPluginRegion, AParameterValueThePluginHasNotReceivedYetSurvivesPreparing)
{
    FakePlugin plugin (Kind::deferred, fakeplugins::descriptionOf (Kind::deferred));
    // Set before the region is prepared. The constant 1.0 must come out as 0.5 from the very first
    // sample, and still at sample 699, which lies in the second block.
    plugin.getParameters()[0]->setValue (0.5f);
    auto buffer = testsignals::constant (2, 700, 1.0f);
    processPluginRegion (plugin, buffer, Range (0, 700), 48000.0);
    EXPECT_EQ (buffer.getSample (0, 0), 0.5f);
    EXPECT_EQ (buffer.getSample (1, 699), 0.5f);
}

TEST (ProcessPluginRegion, AStopIsMetBetweenBlocksAndLeavesWhatItDidNotReach)
{
    // A plug-in that asks its render to stop once it has processed blocksBeforeStop blocks.
    struct StoppingPlugin : FakePlugin
    {
        StoppingPlugin (fakeplugins::Probe& p, std::atomic<bool>& flag, int blocks)
            : FakePlugin (Kind::constantOut, fakeplugins::descriptionOf (Kind::constantOut), &p), stop (flag),
              blocksBeforeStop (blocks)
        {
        }
        using FakePlugin::processBlock;
        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
        {
            FakePlugin::processBlock (buffer, midi);
            // The block that brings the count to 0 is still finished and written back; the flag
            // takes effect before the next one.
            if (--blocksBeforeStop == 0)
                stop = true;
        }
        std::atomic<bool>& stop;
        int blocksBeforeStop;
    };

    const auto input = testsignals::noise (2, 4000, 0.5f);
    for (const int blocksBeforeStop : { 0, 1, 3 })
    {
        // For 0 the flag is up before rendering starts, since the countdown in processBlock would
        // step from 0 to -1 and never raise it.
        std::atomic<bool> stop { blocksBeforeStop == 0 };
        const renderguards::ScopedStopFlag stoppable (stop);
        fakeplugins::Probe probe;
        StoppingPlugin plugin (probe, stop, blocksBeforeStop);
        auto buffer = input;
        processPluginRegion (plugin, buffer, Range (0, 4000), 48000.0);
        // For 3, blocks cover samples 0 to 1535, and the input remains from 1536 on.
        EXPECT_EQ (probe.blockSizes.size(), (size_t) blocksBeforeStop);
        // Blocks are written back as they come; what the stop left alone keeps its samples.
        const int rendered = 512 * blocksBeforeStop;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 4000; ++i)
                ASSERT_EQ (buffer.getSample (c, i), i < rendered ? 0.25f : input.getSample (c, i)) << blocksBeforeStop << " at " << i;
        // Holds for 0 as well: a plug-in that was never given a block is still released.
        EXPECT_EQ (probe.releases, 1) << blocksBeforeStop;
    }
}

namespace
{
// A smoothing filter whose output comes delay samples late, as it reports: each output sample
// depends on all the input before it, so a block fed twice, skipped or misplaced shows.
struct DelayedSmoother : FakePlugin
{
    static constexpr int delay = 1300; // longer than two blocks

    DelayedSmoother() : FakePlugin (Kind::passThrough, fakeplugins::descriptionOf (Kind::passThrough))
    {
        setLatencySamples (delay);
    }

    // Advances state and returns it. The test computes its expected samples with this same
    // function, so the comparison can be bit for bit.
    static float smooth (float& state, float x) { return state = 0.9f * state + 0.1f * x; }

    void prepareToPlay (double rate, int samplesPerBlock) override
    {
        FakePlugin::prepareToPlay (rate, samplesPerBlock);
        // One ring of delay zeros per input channel, so the first 1300 samples put out are silence
        // and a new preparation forgets the previous render.
        lines.assign ((size_t) getTotalNumInputChannels(), std::vector<float> ((size_t) delay, 0.0f));
        states.assign ((size_t) getTotalNumInputChannels(), 0.0f);
        position = 0;
    }

    using FakePlugin::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        int at = position;
        for (size_t c = 0; c < lines.size(); ++c)
        {
            auto* samples = buffer.getWritePointer ((int) c);
            at = position;
            // Swaps the newly smoothed sample into the ring and puts out the one stored there
            // delay samples ago. With blocks of 512 the position goes 0, 512, 1024, then 1536 %
            // 1300 = 236.
            for (int i = 0; i < buffer.getNumSamples(); ++i, at = (at + 1) % delay)
                samples[i] = std::exchange (lines[c][(size_t) at], smooth (states[c], samples[i]));
        }
        // Stored after the channel loop, because all channels must start the block from the same
        // position.
        position = at;
    }

    std::vector<std::vector<float>> lines;
    std::vector<float> states;
    int position = 0;
};
}

// A long region through a plug-in with latency: its output, moved back by the latency, lands
// exactly over the region, block after block, and nothing the length of the region is held beside
// the buffer while it renders.
TEST (ProcessPluginRegion, ALongRegionWithLatencyRendersInPlaceAsOnePass)
{
    const Range range (777, 777 + 300000);
    const auto input = testsignals::noise (2, 302000, 0.5f);
    auto expected = input;
    for (int c = 0; c < 2; ++c)
    {
        // The smoother starts from zero at the range start and runs through without a break;
        // samples outside the range keep their input values.
        float state = 0.0f;
        for (auto i = range.getStart(); i < range.getEnd(); ++i)
            expected.setSample (c, (int) i, DelayedSmoother::smooth (state, input.getSample (c, (int) i)));
    }

    DelayedSmoother plugin;
    auto buffer = input;
    long long peak = 0;
    {
        // Opened after the three long buffers exist, so the measured stretch holds just the
        // render.
        const documenttest::HeapPeak heap;
        processPluginRegion (plugin, buffer, range, 48000.0);
        peak = heap.bytes();
    }
    EXPECT_TRUE (testsignals::bitIdentical (buffer, expected));
    const auto regionBytes = (long long) sizeof (float) * 2 * range.getLength();
    // The region takes 4 * 2 * 300000 = 2400000 bytes, so the limit is 150000: room for blocks and
    // the delay rings, far too little for a copy of the region.
    EXPECT_LT (peak, regionBytes / 16);
}

// Memory the plug-in cannot have ends its render, which says so, in the plug-in's name, to the
// render it runs in: the region cannot pass for one with the plug-in.
TEST (ProcessPluginRegion, MemoryThatCannotBeHadIsReportedToTheRender)
{
    struct StarvedPlugin : FakePlugin
    {
        StarvedPlugin() : FakePlugin (Kind::constantOut, fakeplugins::descriptionOf (Kind::constantOut)) {}
        using FakePlugin::processBlock;
        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
        {
            // 4000 samples make eight blocks, so the third fails midway, after two have been
            // processed. The exception must not leave processPluginRegion.
            if (++blocks == 3)
                throw std::bad_alloc();
            FakePlugin::processBlock (buffer, midi);
        }
        int blocks = 0;
    };

    auto buffer = testsignals::noise (2, 4000, 0.5f);
    StarvedPlugin plugin;
    const renderguards::ScopedRenderFailures failures;
    processPluginRegion (plugin, buffer, Range (0, 4000), 48000.0);
    EXPECT_TRUE (failures.anyFailed());
    // Asserted rather than expected, because the next line indexes the first reason.
    ASSERT_EQ (failures.reasons().size(), 1);
    EXPECT_TRUE (failures.reasons()[0].startsWith (plugin.getName() + " could not render")) << failures.reasons()[0];

    // A render that went well says nothing.
    const renderguards::ScopedRenderFailures later;
    // The earlier collector is still alive here and holds its failure, which must not show up in
    // the later one.
    FakePlugin fed (Kind::passThrough, fakeplugins::descriptionOf (Kind::passThrough));
    processPluginRegion (fed, buffer, Range (0, 4000), 48000.0);
    EXPECT_FALSE (later.anyFailed());
}
