/*
 * Tests placements whose heavy pass runs on a worker before the document takes the effect.
 * SlowStandIn plays the heavy effect: on a worker it signals that it started, then holds until the
 * test opens the gate or the document asks it to stop. Its memo lets the document's own render on
 * the message thread reuse the worker's result, and the pass counters show which thread did the
 * work. Tests therefore wait for the start signal, act while the pass is held, then open the gate
 * and pump messages until the outcome arrives.
 */
#include "document/AudioDocument.h"
#include "effects/Gain.h"
#include "effects/HeavyPassMemo.h"
#include "effects/RenderGuards.h"
#include "tests/document/DocumentTestSupport.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

using documenttest::ProbeEffect;
using documenttest::runUntil;

namespace
{
// What every copy of one SlowStandIn shares: how often its pass ran where, and a gate that
// holds the pass on a worker until a test opens it.
struct SlowShared
{
    // The counters and the gate are atomic because the worker and the test's message thread both
    // use them without a lock.
    std::atomic<int> passesOnMessageThread { 0 };
    std::atomic<int> passesOnWorker { 0 };
    std::atomic<int> stoppedPasses { 0 };
    std::atomic<bool> gateOpen { false };
    // Manual reset: once a worker pass has begun it stays signalled, so a wait that comes late
    // still returns at once.
    juce::WaitableEvent started { true };
};

// Scales its range by factor through a heavy pass: remembered for its input, held on a worker
// until the gate opens, given up when the worker is asked to stop.
class SlowStandIn : public Effect
{
public:
    explicit SlowStandIn (float f, std::shared_ptr<SlowShared> s) : factor (f), shared (std::move (s)) {}

    float factor;
    std::shared_ptr<SlowShared> shared;
    // A clone copies this pointer, not the memo, so a pass run by the worker's clone can be
    // recalled by the clone the document renders with.
    std::shared_ptr<HeavyPassMemo> memo = std::make_shared<HeavyPassMemo>();

    juce::String getName() const override { return "Slow"; }
    std::unique_ptr<Effect> clone() const override { return std::make_unique<SlowStandIn> (*this); }
    bool hasHeavyPass() const override { return true; }

    void apply (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate) override
    {
        // Taken before the samples change: remember must file the result under its input, or the
        // next render of the same input would not find it.
        const auto key = HeavyPassMemo::keyOf (buffer, range, sampleRate, { factor });
        if (memo->recall (key, buffer, range))
            return;

        // The message thread does not wait for the gate, because the tests open the gate from that
        // same thread and would block themselves.
        if (juce::MessageManager::getInstance()->isThisTheMessageThread())
        {
            ++shared->passesOnMessageThread;
        }
        else
        {
            ++shared->passesOnWorker;
            shared->started.signal();
            while (! shared->gateOpen)
            {
                if (renderguards::stopRequested())
                {
                    ++shared->stoppedPasses;
                    // Leaves before the multiply and before remember, so a stopped pass stores no
                    // half-done result for a later render to recall.
                    return;
                }
                juce::Thread::sleep (2);
            }
        }
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            juce::FloatVectorOperations::multiply (buffer.getWritePointer (c, (int) range.getStart()), factor, (int) range.getLength());
        memo->remember (key, buffer, range);
    }
};

juce::AudioBuffer<float> constant (float value, int numSamples = 4000)
{
    juce::AudioBuffer<float> audio (2, numSamples);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (audio.getWritePointer (c), value, numSamples);
    return audio;
}

std::unique_ptr<Effect> gainOf (float db)
{
    auto gain = std::make_unique<Gain>();
    gain->gainDb = db;
    return gain;
}

std::vector<std::unique_ptr<Effect>> listOf (std::unique_ptr<Effect> effect)
{
    std::vector<std::unique_ptr<Effect>> list;
    list.push_back (std::move (effect));
    return list;
}

// Records the outcome of one placement. The callback holds this object's address, so the object
// must stay alive and in place until it has been told.
struct Placement
{
    bool told = false;
    std::vector<int> ids;

    AudioDocument::Placed callback()
    {
        return [this] (std::vector<int> placed)
        {
            EXPECT_FALSE (told) << "told twice";
            told = true;
            ids = std::move (placed);
        };
    }
};

struct SlowFixture
{
    AudioDocument doc;
    std::shared_ptr<SlowShared> shared = std::make_shared<SlowShared>();
    Placement placement;
    juce::uint64 ticket = 0;

    SlowFixture()
    {
        // A constant source makes each expected sample a plain product of 0.5 and the factors that
        // cover it.
        doc.setAudio (constant (0.5f), 48000.0, 24);
    }

    void placeSlow (float factor = 0.5f, Selection selection = {})
    {
        ticket = doc.applyEffectsWhenReady (listOf (std::make_unique<SlowStandIn> (factor, shared)), selection, {}, placement.callback());
    }
};
}

TEST (EffectPreparation, ASlowPlacementLandsOnceItsPassIsDoneAndItsRenderFindsThePassDone)
{
    SlowFixture f;
    f.doc.markClean();
    // Doubles the source from 0.5 to 1.0 first. The slow effect then turns sample 1500, inside
    // 1000 to 2000, into 0.25, while sample 500 outside it stays 1.0.
    ProbeEffect before (2.0f);
    f.doc.applyEffect (before, {}, {});
    f.placeSlow (0.25f, { 1000, 2000 });

    // Nothing is placed while the pass runs, and the render indicator shows.
    ASSERT_TRUE (f.shared->started.wait (5000));
    EXPECT_NE (f.ticket, 0u);
    EXPECT_FALSE (f.placement.told);
    EXPECT_EQ (f.doc.effects.size(), 1u);
    EXPECT_TRUE (f.doc.isRenderBusy());
    EXPECT_EQ (f.doc.getBuffer().getSample (0, 1500), 1.0f);

    f.shared->gateOpen = true;
    // The finished placement is committed through the message loop, so opening the gate is not
    // enough: messages have to be pumped.
    ASSERT_TRUE (runUntil ([&]
                           { return f.placement.told; }));
    ASSERT_EQ (f.placement.ids.size(), 1u);
    ASSERT_EQ (f.doc.effects.size(), 2u);
    EXPECT_EQ (f.doc.effects.back().id, f.placement.ids.front());
    // The placement's own render took the worker's result: the pass never ran here.
    EXPECT_EQ (f.shared->passesOnMessageThread.load(), 0);
    EXPECT_EQ (f.shared->passesOnWorker.load(), 1);
    EXPECT_EQ (f.doc.getBuffer().getSample (1, 1500), 0.25f);
    EXPECT_EQ (f.doc.getBuffer().getSample (1, 500), 1.0f);
    EXPECT_FALSE (f.doc.isPreparing());
    EXPECT_TRUE (f.doc.dirty);

    // One undo step takes it away again.
    f.doc.undo();
    EXPECT_EQ (f.doc.effects.size(), 1u);
    EXPECT_EQ (f.doc.getBuffer().getSample (1, 1500), 1.0f);
}

TEST (EffectPreparation, PlacementsWithoutAHeavyPassLandBeforeTheCallReturns)
{
    SlowFixture f;
    f.doc.applyEffectsWhenReady (listOf (gainOf (-6.0f)), {}, {}, f.placement.callback());
    // Checked without pumping any messages, which is what shows that the callback ran inside the
    // call.
    ASSERT_TRUE (f.placement.told);
    EXPECT_EQ (f.placement.ids.size(), 1u);
    EXPECT_FALSE (f.doc.isRenderBusy());

    // A full stack places nothing, at once, with or without a heavy pass.
    while (f.doc.hasRoomForEffects (1))
        f.doc.effects.emplace_back();
    // Clears told, since the callback treats a second call on the same record as a failure.
    f.placement = {};
    f.placeSlow();
    EXPECT_TRUE (f.placement.told);
    EXPECT_TRUE (f.placement.ids.empty());
    EXPECT_EQ (f.shared->passesOnWorker.load(), 0);
}

// Each case starts with one gain on the stack and a slow pass held at the gate, does one thing
// meanwhile, and expects the pending placement to be told at once with no ids.
TEST (EffectPreparation, WhatHappensMeanwhileAbandonsThePendingPlacement)
{
    struct Case
    {
        const char* name;
        std::function<void (SlowFixture&)> meanwhile;
        // Counted from the one gain placed first: undo removes it and leaves 0, the other edit
        // adds one and makes 2, and the rest leave 1.
        size_t stackAfter;
    };
    const Case cases[] = {
        { "undo", [] (SlowFixture& f)
          { f.doc.undo(); },
          0 },
        { "another edit", [] (SlowFixture& f)
          { f.doc.applyEffect (*gainOf (-6.0f), {}, {}); },
          2 },
        { "a live adjustment", [] (SlowFixture& f)
          { f.doc.setEffectParameter (f.doc.effects.front().id, "db", -3.0f, false, 0.0f, true); },
          1 },
        { "the placement's own cancel", [] (SlowFixture& f)
          { f.doc.abandonPlacement (f.ticket); },
          1 },
        { "another slow placement", [] (SlowFixture& f)
          { f.doc.applyEffectsWhenReady (listOf (std::make_unique<SlowStandIn> (0.75f, f.shared)), {}, {}, [] (std::vector<int>) {}); },
          1 },
    };
    for (const auto& c : cases)
    {
        SlowFixture f;
        // A 0 dB gain changes no sample but gives undo a step to take back and the live adjustment
        // an effect to act on.
        f.doc.applyEffect (*gainOf (0.0f), {}, {});
        f.placeSlow();
        ASSERT_TRUE (f.shared->started.wait (5000)) << c.name;

        c.meanwhile (f);
        EXPECT_TRUE (f.placement.told) << c.name;
        EXPECT_TRUE (f.placement.ids.empty()) << c.name;
        EXPECT_EQ (f.doc.effects.size(), c.stackAfter) << c.name;

        // The worker stops, and a result it posted before the stop finds nothing to commit.
        ASSERT_TRUE (runUntil ([&]
                               { return f.shared->stoppedPasses.load() > 0; }))
            << c.name;
        f.shared->gateOpen = true;
        documenttest::runFor (50);
        for (const auto& instance : f.doc.effects)
        {
            // Looks for the factor 0.5 instead of any slow effect, because in the last case the
            // newer placement, with factor 0.75, may rightly land once the gate opens.
            const auto* slow = dynamic_cast<SlowStandIn*> (instance.effect.get());
            EXPECT_FALSE (slow != nullptr && slow->factor == 0.5f) << c.name << ": the abandoned placement landed";
        }
        EXPECT_EQ (f.shared->passesOnMessageThread.load(), 0) << c.name;
    }
}

TEST (EffectPreparation, CancellingAnotherPlacementsTicketLeavesThePendingOneAlone)
{
    SlowFixture f;
    f.placeSlow();
    const auto first = f.ticket;
    // Needs its own record: the first placement reports to f.placement when the second replaces
    // it, and one record told twice would fail.
    Placement second;
    f.ticket = f.doc.applyEffectsWhenReady (listOf (std::make_unique<SlowStandIn> (0.25f, f.shared)), {}, {}, second.callback());
    f.doc.abandonPlacement (first);
    EXPECT_TRUE (f.doc.isPreparing());

    f.shared->gateOpen = true;
    ASSERT_TRUE (runUntil ([&]
                           { return second.told; }));
    EXPECT_EQ (second.ids.size(), 1u);
    // 0.5 times 0.25 gives 0.125. The first placement alone would have left 0.25, and both
    // together 0.0625.
    EXPECT_EQ (f.doc.getBuffer().getSample (0, 10), 0.125f);
}

TEST (EffectPreparation, ClosingTheDocumentStopsThePassWithoutWaitingForIt)
{
    auto shared = std::make_shared<SlowShared>();
    // Declared outside the document's scope because closing the document calls the callback, which
    // writes into this record.
    Placement placement;
    const auto started = juce::Time::getMillisecondCounter();
    {
        AudioDocument doc;
        doc.setAudio (constant (0.5f), 48000.0, 24);
        doc.applyEffectsWhenReady (listOf (std::make_unique<SlowStandIn> (0.5f, shared)), {}, {}, placement.callback());
        ASSERT_TRUE (shared->started.wait (5000));
    }
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 3000u);
    EXPECT_TRUE (placement.told);
    EXPECT_TRUE (placement.ids.empty());
    // The gate stays closed throughout, so the pass can end through the stop request alone. The
    // count is read without pumping, right after the document is gone.
    EXPECT_EQ (shared->stoppedPasses.load(), 1);
    // Gives any message still queued from the closed document a chance to arrive while the test is
    // running.
    documenttest::runFor (20);
}

TEST (EffectPreparation, ALoadedStackWithAHeavyPassRendersOnceItsPassIsDone)
{
    auto shared = std::make_shared<SlowShared>();
    AudioDocument doc;
    AudioDocument::DocumentState state;
    state.audio = constant (0.5f);
    state.sampleRate = 48000.0;
    EffectInstance gain;
    gain.id = 1;
    gain.effect = std::make_unique<ProbeEffect> (3.0f);
    gain.region = { true, 0, 0 };
    EffectInstance slow;
    slow.id = 2;
    slow.effect = std::make_unique<SlowStandIn> (0.5f, shared);
    slow.region = { true, 0, 0 };
    state.effects.push_back (std::move (gain));
    state.effects.push_back (std::move (slow));
    doc.loadState (std::move (state));

    // The stack is there at once; the source stands for the rendered audio meanwhile, so an
    // export is refused rather than written without the effects.
    EXPECT_EQ (doc.effects.size(), 2u);
    EXPECT_TRUE (doc.isRenderBusy());
    EXPECT_FALSE (doc.dirty);
    EXPECT_EQ (doc.getBuffer().getSample (0, 10), 0.5f);
    // TemporaryFile picks a name without creating the file, so its absence after the refused save
    // shows that nothing was written.
    const juce::TemporaryFile exported (".wav");
    juce::String error;
    EXPECT_FALSE (doc.save (exported.getFile(), AudioExport::ExportOptions {}, error));
    EXPECT_EQ (error, "The effects are still rendering: export again once the render indicator stops.");
    EXPECT_FALSE (exported.getFile().exists());

    shared->gateOpen = true;
    ASSERT_TRUE (runUntil ([&]
                           { return ! doc.isRenderBusy(); }));
    // Source 0.5, times 3 from the probe, times 0.5 from the slow effect, gives 0.75; both effects
    // of the loaded stack are in.
    EXPECT_EQ (doc.getBuffer().getSample (0, 10), 0.75f);
    error = {};
    EXPECT_TRUE (doc.save (exported.getFile(), AudioExport::ExportOptions {}, error)) << error;
    EXPECT_EQ (shared->passesOnMessageThread.load(), 0);
    EXPECT_FALSE (doc.dirty);

    // An edit while a loaded stack waits renders the whole stack itself: nothing is left out.
    auto again = std::make_shared<SlowShared>();
    AudioDocument other;
    AudioDocument::DocumentState otherState;
    otherState.audio = constant (0.5f);
    otherState.sampleRate = 48000.0;
    EffectInstance held;
    held.id = 1;
    held.effect = std::make_unique<SlowStandIn> (0.5f, again);
    held.region = { true, 0, 0 };
    otherState.effects.push_back (std::move (held));
    other.loadState (std::move (otherState));
    ASSERT_TRUE (again->started.wait (5000));
    // The gate of this document stays closed, so the worker cannot supply the result. The edit
    // renders on the message thread, where the slow effect does not wait: 0.5 times 0.5 times a 0
    // dB gain is 0.25.
    other.applyEffect (*gainOf (0.0f), {}, {});
    EXPECT_EQ (other.getBuffer().getSample (0, 10), 0.25f);
    EXPECT_FALSE (other.isPreparing());
}
