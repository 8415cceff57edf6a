#include "document/AudioDocument.h"
#include "document/EffectRendering.h"
#include "effects/Gain.h"
#include "effects/RenderGuards.h"
#include "tests/document/DocumentTestSupport.h"
#include "tests/support/StarvedEffect.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

using documenttest::ChangeCounter;
using documenttest::ProbeEffect;
using documenttest::ProbeShared;

namespace
{
juce::AudioBuffer<float> leftRight (int numChannels, int numSamples)
{
    juce::AudioBuffer<float> audio (numChannels, numSamples);
    for (int c = 0; c < numChannels; ++c)
        juce::FloatVectorOperations::fill (audio.getWritePointer (c), 0.5f * (float) (c + 1), numSamples);
    return audio;
}

bool waitForBackgroundApply (ProbeShared& shared)
{
    return shared.backgroundStarted.wait (5000);
}
}

TEST (RenderPipeline, ChannelListsPickChannelsInPlace)
{
    struct Case
    {
        int numChannels;
        std::vector<int> channels;
        std::vector<float> want;
        int viewChannels;
    };
    const Case cases[] = {
        { 2, {}, { 0.25f, 0.5f }, 2 },
        { 2, { 1 }, { 0.5f, 0.5f }, 1 },
        { 2, { 5 }, { 0.5f, 1.0f }, 0 },
        { 2, { 5, 1 }, { 0.5f, 0.5f }, 1 },
        { 2, { 0, 0 }, { 0.125f, 1.0f }, 2 },
        { 1, { 1 }, { 0.5f }, 0 },
    };
    for (const auto& c : cases)
    {
        AudioDocument doc;
        doc.setAudio (leftRight (c.numChannels, 100), 44100.0, 16);
        auto shared = std::make_shared<ProbeShared>();
        ProbeEffect probe (0.5f, shared);
        doc.applyEffect (probe, {}, c.channels);

        for (int ch = 0; ch < c.numChannels; ++ch)
            EXPECT_EQ (doc.getRendered().getSample (ch, 50), c.want[(size_t) ch]) << "case with " << c.channels.size() << " channels, channel " << ch;
        if (c.viewChannels == 0)
            EXPECT_TRUE (shared->viewChannelCounts.empty());
        else
            EXPECT_EQ (shared->viewChannelCounts.back(), c.viewChannels);
    }
}

TEST (RenderPipeline, SkipsInstancesThatCannotApply)
{
    AudioDocument doc;
    doc.setAudio (leftRight (2, 1000), 44100.0, 16);
    auto shared = std::make_shared<ProbeShared>();
    ProbeEffect probe (0.5f, shared);

    const auto disabled = doc.applyEffect (probe, {}, {});
    doc.setEffectEnabled (disabled, false, false);
    const auto orphan = doc.applyEffect (probe, { 0, 10 }, {});
    doc.setEffectRegion (orphan, 5, 5, false, {}, false);
    doc.applyEffect (probe, { 900, 1000 }, {}); // lies past the end once the audio is shortened
    doc.removeRange (0, 500);
    doc.effects.emplace_back(); // an instance without an effect object

    shared->appliedFactors.clear();
    doc.render();
    EXPECT_TRUE (shared->appliedFactors.empty());
    EXPECT_TRUE (testsignals::bitIdentical (doc.getRendered().toBuffer(), doc.source.toBuffer()));

    doc.startAsyncRender();
    ASSERT_TRUE (documenttest::runUntil ([&]
                                         { return ! doc.isRenderBusy(); }));
    EXPECT_TRUE (shared->factors().empty());
}

TEST (RenderPipeline, DocumentWithoutSamplesRendersWithoutCallingEffects)
{
    AudioDocument doc;
    AudioDocument::DocumentState state;
    state.audio.setSize (2, 0);
    auto shared = std::make_shared<ProbeShared>();
    EffectInstance instance;
    instance.id = 1;
    instance.effect = std::make_unique<ProbeEffect> (0.5f, shared);
    state.effects.push_back (std::move (instance));
    doc.loadState (std::move (state));

    EXPECT_EQ (doc.getRendered().getNumChannels(), 2);
    EXPECT_EQ (doc.getRendered().getNumSamples(), 0);
    EXPECT_TRUE (shared->appliedFactors.empty());
}

TEST (RenderPipeline, BackgroundRenderMatchesTheSynchronousOne)
{
    AudioDocument doc;
    doc.setAudio (testsignals::noise (2, 5000, 0.8f, 3), 48000.0, 24);
    ProbeEffect probe (0.7f);
    doc.applyEffect (probe, { 100, 3000 }, { 1 });
    doc.applyEffect (probe, {}, { 0, 0 });
    doc.applyEffect (probe, { 2000, 4000 }, {});
    const auto synchronous = doc.getRenderedShare();

    ChangeCounter changes (doc);
    changes.take();
    doc.dirty = false;
    doc.startAsyncRender();
    EXPECT_TRUE (doc.dirty);
    EXPECT_TRUE (doc.isRenderBusy());
    ASSERT_TRUE (documenttest::runUntil ([&]
                                         { return ! doc.isRenderBusy(); }));

    EXPECT_NE (doc.getRenderedShare(), synchronous);
    EXPECT_TRUE (testsignals::bitIdentical (doc.getRendered().toBuffer(), synchronous->toBuffer()));
    EXPECT_GE (changes.take(), 1);
}

TEST (RenderPipeline, QuickRequestsWhileBusyPublishOnlyTheLast)
{
    AudioDocument doc;
    doc.setAudio (leftRight (2, 1000), 44100.0, 16);
    auto shared = std::make_shared<ProbeShared>();
    ProbeEffect probe (1.0f, shared);
    const auto id = doc.applyEffect (probe, {}, {});
    shared->appliedFactors.clear();
    shared->closeGate();

    doc.setEffectParameter (id, "factor", 0.1f, false, 1.0f, true);
    ASSERT_TRUE (waitForBackgroundApply (*shared));
    doc.setEffectParameter (id, "factor", 0.2f, false, 1.0f, true);
    doc.setEffectParameter (id, "factor", 0.3f, false, 1.0f, true);
    const auto published = doc.getRenderedShare();

    EXPECT_TRUE (doc.isRenderBusy());
    shared->openGate();

    bool lastWasPublishedBeforeSettling = false;
    ASSERT_TRUE (documenttest::runUntil ([&]
                                         {
        if (doc.isRenderBusy())
            return false;
        lastWasPublishedBeforeSettling = doc.getRendered().getSample (0, 10) == 0.5f * 0.3f;
        return true; }));

    EXPECT_TRUE (lastWasPublishedBeforeSettling);
    EXPECT_EQ (shared->factors(), (std::vector<float> { 0.1f, 0.3f }));
    EXPECT_NE (doc.getRenderedShare(), published);
    EXPECT_FLOAT_EQ (doc.getRendered().getSample (1, 10), 0.3f);
}

TEST (RenderPipeline, SynchronousEditDuringBackgroundRenderWins)
{
    AudioDocument doc;
    doc.setAudio (leftRight (2, 1000), 44100.0, 16);
    auto shared = std::make_shared<ProbeShared>();
    ProbeEffect probe (1.0f, shared);
    const auto id = doc.applyEffect (probe, {}, {});
    shared->closeGate();

    doc.setEffectParameter (id, "factor", 0.1f, false, 1.0f, true);
    ASSERT_TRUE (waitForBackgroundApply (*shared));
    ProbeEffect half (0.5f);
    doc.applyEffect (half, {}, {});
    const auto synchronous = doc.getRenderedShare();
    shared->openGate();

    ASSERT_TRUE (documenttest::runUntil ([&]
                                         { return ! doc.isRenderBusy(); }));
    EXPECT_EQ (doc.getRenderedShare(), synchronous);
    EXPECT_FLOAT_EQ (doc.getRendered().getSample (0, 0), 0.5f * 0.1f * 0.5f);
}

TEST (RenderPipeline, WithoutActiveEffectsTheSourcesOwnPiecesArePublished)
{
    AudioDocument doc;
    doc.setAudio (leftRight (2, 1000), 44100.0, 16);
    EXPECT_EQ (doc.getRenderedShare(), doc.source.share());

    Gain gain;
    gain.gainDb = -6.0f;
    const int id = doc.applyEffect (gain, {}, {});
    EXPECT_FALSE (doc.getRendered().sharesAllWith (doc.source.version()));

    doc.setEffectEnabled (id, false, false);
    const auto shared = doc.getRenderedShare();
    ASSERT_TRUE (shared->sharesAllWith (doc.source.version()));
    const auto before = shared->toBuffer();

    // An edited source is published as its own pieces too; the audio published before stays.
    doc.replaceRange (0, juce::AudioBuffer<float> (2, 10));
    EXPECT_TRUE (testsignals::bitIdentical (shared->toBuffer(), before));
    EXPECT_EQ (doc.source.version().whole(), nullptr);
    doc.render();
    EXPECT_NE (doc.getRenderedShare(), shared);
    EXPECT_TRUE (doc.getRendered().sharesAllWith (doc.source.version()));
}

// A replaced render goes as soon as its readers let go, with no later change: a playback block
// that may have begun with it, a plain reference on the message thread (until that thread
// returns to its event loop, or the next change) and a share a view keeps.
TEST (RenderPipeline, AReplacedRenderGoesOnceItsReadersLetGo)
{
    AudioDocument doc;
    doc.setAudio (leftRight (2, 1000), 44100.0, 16);
    Gain gain;
    const int id = doc.applyEffect (gain, {}, {}); // a rendered piece of its own, not the source's
    const auto setDb = [&] (float db)
    {
        doc.setEffectParameter (id, "db", db, true, 0.0f, false);
    };

    const auto& plain = doc.getRendered();
    setDb (-6.0f);
    EXPECT_EQ (plain.getSample (1, 10), 1.0f) << "read until this thread returns to its event loop";
    setDb (-12.0f);
    EXPECT_EQ (doc.getRenderPipeline().getNumRetired(), 1u) << "a caller outside the loop holds one spare at most";

    std::weak_ptr<const RenderedAudio> first = doc.getRenderedShare();
    AudioBlockClock::beginBlock(); // a block that may have read it
    setDb (-15.0f);
    documenttest::runFor (4 * RetiredShares::sweepMs);
    EXPECT_FALSE (first.expired()) << "while the block runs";
    AudioBlockClock::endBlock();
    EXPECT_TRUE (documenttest::runUntil ([&]
                                         { return first.expired(); }));

    std::weak_ptr<const RenderedAudio> second = doc.getRenderedShare();
    auto shown = doc.getRenderedShare(); // a view's cache
    setDb (-18.0f);
    documenttest::runFor (4 * RetiredShares::sweepMs);
    EXPECT_FALSE (second.expired());
    EXPECT_EQ (doc.getRenderPipeline().getNumRetired(), 0u) << "only the view holds it";
    shown.reset();
    EXPECT_TRUE (second.expired());
}

// At rest after each step the document holds its source and the render of its current stack,
// or the source alone once no effect is left: nothing of a stack it no longer has, however the
// step was rendered.
TEST (RenderPipeline, NoRenderOfAStackItNoLongerHasIsHeld)
{
    for (const auto timing : { AudioDocument::RenderTiming::immediate, AudioDocument::RenderTiming::background })
    {
        const auto name = timing == AudioDocument::RenderTiming::immediate ? "immediate" : "background";
        AudioDocument doc;
        doc.setRenderTiming (timing);
        doc.setAudio (leftRight (2, 5000), 44100.0, 16);
        std::vector<std::weak_ptr<const RenderedAudio>> renders;
        const auto atRest = [&] (const char* step)
        {
            ASSERT_TRUE (documenttest::runUntil ([&]
                                                 { return ! doc.isRenderBusy() && doc.getRenderPipeline().getNumRetired() == 0; }))
                << name << ", " << step;
            documenttest::runFor (4 * RetiredShares::sweepMs);
            const auto current = doc.getRenderedShare();
            for (size_t i = 0; i < renders.size(); ++i)
                EXPECT_TRUE (renders[i].expired() || renders[i].lock() == current) << name << ", " << step << ": render " << i;
            if (doc.effects.empty())
            {
                EXPECT_EQ (current, doc.source.share()) << name << ", " << step;
            }
            if (current != doc.source.share())
                renders.push_back (current);
        };

        Gain normalize;
        doc.applyEffect (normalize, {}, {});
        atRest ("first effect");
        const auto second = doc.applyEffect (normalize, {}, {});
        atRest ("second effect");
        doc.setEffectParameter (second, "db", -3.0f, true, 0.0f, false);
        atRest ("a parameter");
        doc.undo();
        atRest ("parameter undone");
        doc.undo();
        atRest ("second effect undone");
        doc.redo();
        atRest ("second effect redone");
        doc.undo();
        doc.undo();
        atRest ("no effect left");
        doc.redo();
        atRest ("first effect redone");
        doc.deleteSelection ({ 100, 600 });
        atRest ("an edit under the effect");
        doc.undo();
        doc.undo();
        atRest ("no effect left again");
    }
}

TEST (RenderPipeline, DestroyingWithARenderInFlightIsPrompt)
{
    auto shared = std::make_shared<ProbeShared>();
    shared->delayMs = 20;
    constexpr int stackSize = 40;

    auto doc = std::make_unique<AudioDocument>();
    doc->setAudio (leftRight (2, 2000), 44100.0, 16);
    ProbeEffect probe (1.0f, shared);
    for (int i = 0; i < stackSize; ++i)
        doc->applyEffect (probe, {}, {});
    shared->appliedFactors.clear();

    doc->startAsyncRender();
    ASSERT_TRUE (waitForBackgroundApply (*shared));
    doc->startAsyncRender(); // a second request waits as a pending snapshot
    doc.reset();

    // The worker stopped between effects instead of rendering both requests through.
    EXPECT_LT (shared->factors().size(), (size_t) stackSize);
    documenttest::runFor (50); // callbacks already posted find the document gone
}

// An effect that could not render its range (memory it could not have) says why; that render
// shows what it can but is not the stack's render, and nothing waits for it as if it were.
TEST (RenderPipeline, ARenderAnEffectCouldNotFinishIsNotTheStacksRender)
{
    using Starved = testsupport::StarvedEffect;

    AudioDocument doc;
    doc.setAudio (leftRight (2, 2000), 44100.0, 16);
    doc.setRenderTiming (AudioDocument::RenderTiming::background);
    Starved starved;
    const auto id = doc.applyEffect (starved, { 100, 1000 }, {});
    std::optional<bool> told;
    doc.whenRendered ([&] (bool rendered)
                      { told = rendered; });
    ASSERT_TRUE (documenttest::runUntil ([&]
                                         { return told.has_value() && ! doc.getRenderPipeline().isBusy(); }));
    EXPECT_FALSE (*told);
    EXPECT_FALSE (doc.isRenderCurrent());
    const auto& failure = doc.getRenderPipeline().getFailure();
    EXPECT_EQ (failure.cause, RenderPipeline::Failure::Cause::effect);
    EXPECT_EQ (failure.why, "Starved could not render: there was not enough memory.");
    // No render of this stack will come: a reader asking now (an export, the assistant's next
    // tool) is told so at once instead of waiting for ever, and an export says why.
    std::optional<bool> askedLater;
    doc.whenRendered ([&] (bool rendered)
                      { askedLater = rendered; });
    ASSERT_TRUE (askedLater.has_value());
    EXPECT_FALSE (*askedLater);
    juce::String error;
    EXPECT_FALSE (doc.prepareExport (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("starved.wav"), {}, error));
    EXPECT_EQ (error, "Cannot export: Starved could not render: there was not enough memory.");

    // Once it renders again, that render is the stack's.
    auto fed = std::make_unique<Starved>();
    fed->starve = false;
    doc.replaceEffect (id, std::move (fed), "Feed", false);
    ASSERT_TRUE (documenttest::runUntil ([&]
                                         { return doc.isRenderCurrent(); }));
    EXPECT_TRUE (doc.getRenderPipeline().getFailure().isEmpty());
    EXPECT_TRUE (doc.getRenderPipeline().getFailure().why.isEmpty());
}

TEST (RenderPipeline, SnapshotRenderTouchesNoDocument)
{
    AudioDocument::RenderSnapshot snapshot;
    snapshot.buffer = std::make_shared<const SourceAudio::Version> (std::make_shared<const juce::AudioBuffer<float>> (leftRight (2, 100)));
    snapshot.items.push_back ({ std::make_unique<ProbeEffect> (0.5f), 10, 20, { 1 } });
    snapshot.items.push_back ({ nullptr, 0, 100, {} });

    const auto result = AudioDocument::renderSnapshot (snapshot);
    EXPECT_EQ (result->getSample (1, 15), 0.5f);
    EXPECT_EQ (result->getSample (1, 25), 1.0f);
    EXPECT_EQ (result->getSample (0, 15), 0.5f);
    EXPECT_EQ (snapshot.buffer->getSample (1, 15), 1.0f);
}

// Each stretch that effects cover is rendered on its own, stretches that meet or overlap as one,
// and the result reads as a render of the whole file in one buffer would: the effects see their
// ranges and channels as they would there.
TEST (RenderPipeline, RenderedStretchesReadAsAWholeFileRender)
{
    struct Placement
    {
        float factor;
        juce::int64 start, end;
        std::vector<int> channels;
    };
    const std::vector<std::vector<Placement>> stacks {
        { { 0.5f, 100, 200, {} } },
        { { 0.5f, 100, 200, {} }, { 0.25f, 500, 700, { 1 } } },                    // apart
        { { 0.5f, 100, 300, {} }, { 0.25f, 250, 400, { 0 } } },                    // overlapping
        { { 0.5f, 100, 300, {} }, { 0.25f, 300, 400, {} } },                       // meeting
        { { 0.5f, 0, 1000, {} }, { 0.25f, 10, 20, { 1 } } },                       // the whole file
        { { 0.5f, 900, 5000, {} }, { 0.25f, -50, 30, {} }, { 2.0f, 40, 40, {} } }, // past the ends, empty
    };
    const auto source = testsignals::noise (2, 1000, 0.5f, 8);
    const auto version = std::make_shared<const RenderedAudio> (std::make_shared<const juce::AudioBuffer<float>> (source));
    for (size_t s = 0; s < stacks.size(); ++s)
    {
        std::vector<std::unique_ptr<ProbeEffect>> effects;
        std::vector<RenderPipeline::Application> applications;
        juce::AudioBuffer<float> expected;
        expected.makeCopyOf (source);
        for (const auto& placement : stacks[s])
        {
            effects.push_back (std::make_unique<ProbeEffect> (placement.factor));
            applications.push_back ({ effects.back().get(), { placement.start, placement.end }, &placement.channels });
            const auto range = juce::Range<juce::int64> (placement.start, placement.end).getIntersectionWith ({ 0, 1000 });
            if (! range.isEmpty())
                EffectRendering::applyToChannels (*effects.back(), expected, range, placement.channels, 48000.0);
        }
        const auto result = RenderPipeline::renderOver (version, applications, 48000.0);
        EXPECT_TRUE (testsignals::bitIdentical (result->toBuffer(), expected)) << "stack " << s;
        EXPECT_TRUE (testsignals::bitIdentical (version->toBuffer(), source)) << "stack " << s;
    }
}

// A render over a stretch as long as a long file maps and copies that stretch before any effect
// runs, which takes far longer than a close may wait: asked to stop as it begins, it ends within
// a tenth of a second all the same.
TEST (RenderPipeline, ARenderAskedToStopAsItBeginsEndsWithinATenthOfASecond)
{
    constexpr int length = 48'000 * 60 * 30; // half an hour of stereo
    // Silence without channels: the source takes no memory, the stretch rendered into does.
    const auto source = SourceAudio::Version::silence (2, length);
    Gain gain;
    const std::vector<RenderPipeline::Application> applications { { &gain, { 0, length }, nullptr } };
    // Taking and giving back that much memory costs nothing much in a release build but most of
    // a second each under the address sanitizer, which the render cannot stop: allowed on top,
    // twice over for a busy machine.
    const auto allocationCost = []
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        {
            const juce::AudioBuffer<float> taken (2, length);
        }
        return juce::Time::getMillisecondCounterHiRes() - start;
    }();
    std::atomic<bool> stop { false };
    std::atomic<double> endedAt { 0.0 };
    std::thread render ([&]
                        {
        const renderguards::ScopedStopFlag stoppable (stop);
        RenderPipeline::renderOver (source, applications, 48000.0);
        endedAt = juce::Time::getMillisecondCounterHiRes(); });
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    const auto askedAt = juce::Time::getMillisecondCounterHiRes();
    stop = true;
    render.join();
    EXPECT_LT (endedAt.load() - askedAt, 100.0 + 2.0 * allocationCost);
}
