/*
 * Tests how a document behaves while its effects render on a worker and edits go on. A Hold is the
 * gate a HeldEffect waits at: closing it keeps a render in progress for as long as a test needs,
 * and its started, gaveUp and finished counts tell how renders ended. The usual path is to close
 * the gate, change the document, check what it publishes meanwhile, open the gate and wait until
 * the render is current and the worker idle. The outcome is then compared with the source times
 * the expected factors, or with the same changes rendered immediately. The gate has to close
 * before the change, or the render could land before the checks.
 */
#include "document/AudioDocument.h"
#include "document/AudioFileReading.h"
#include "document/PlatformAudioFormat.h"
#include "tests/document/DocumentTestSupport.h"
#include "tests/support/HeldEffect.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <atomic>

using testsupport::HeldEffect;
using testsupport::Hold;

namespace
{
constexpr double rate = 48000.0;
constexpr int waitMs = 10000;

// Channels differ by 0.001 and the values repeat every 1000 samples, so a swapped channel or a
// shifted position shows up. Sample 999 of channel 1 is 0.001 * (999 + 1) = 1.0, which makes the
// value read there the product of the factors applied.
juce::AudioBuffer<float> ramp (int numChannels, int numSamples)
{
    juce::AudioBuffer<float> audio (numChannels, numSamples);
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            audio.setSample (c, i, 0.001f * (float) ((i % 1000) + c));
    return audio;
}

// Background timing is set before the audio, so every render of this document is asked for in that
// mode.
struct BackgroundRender : ::testing::Test
{
    BackgroundRender()
    {
        doc.setRenderTiming (AudioDocument::RenderTiming::background);
        doc.setAudio (ramp (2, 48000), rate, 24);
    }

    // Opens the gate before the members go, so a test that stopped early at a failed ASSERT does
    // not leave a render waiting at it.
    ~BackgroundRender() override { hold->closed = false; }

    int place (float factor, Selection range = {})
    {
        HeldEffect effect (factor, hold);
        return doc.applyEffect (effect, range, {});
    }

    // Both conditions are needed: after a change that leaves nothing to apply, the document is
    // current at once while the stopped render may still occupy the worker.
    bool landed()
    {
        return documenttest::runUntil ([this]
                                       { return doc.isRenderCurrent() && ! doc.isRenderBusy(); },
                                       waitMs);
    }

    // Declared before the document, so it is destroyed after it, as a render may still be using
    // the gate while the document closes.
    std::shared_ptr<Hold> hold = std::make_shared<Hold>();
    AudioDocument doc;
};

// The same changes made on a document that renders within each change.
juce::AudioBuffer<float> renderedImmediately (const std::function<void (AudioDocument&, std::shared_ptr<Hold>)>& changes)
{
    AudioDocument reference;
    reference.setRenderTiming (AudioDocument::RenderTiming::immediate);
    reference.setAudio (ramp (2, 48000), rate, 24);
    // The Hold is a fresh one whose gate is never closed: an immediate render runs on the calling
    // thread, and nobody could open a closed gate for it.
    changes (reference, std::make_shared<Hold>());
    return reference.getRenderedShare()->toBuffer();
}
}

TEST_F (BackgroundRender, AChangeTakesEffectAtOnceWhileItsRenderRunsOnTheWorker)
{
    hold->closed = true;
    const auto id = place (0.5f);

    // The model has the effect and the message thread is free; the published audio says it is
    // not the document as it is yet.
    ASSERT_NE (doc.find (id), nullptr);
    EXPECT_FALSE (doc.isRenderCurrent());
    EXPECT_TRUE (doc.isRenderBusy());
    // Waits until the worker is inside the effect, so the check after it sees a render in progress
    // and not one that is merely queued.
    EXPECT_TRUE (documenttest::runUntil ([this]
                                         { return hold->started > 0; },
                                         waitMs));
    EXPECT_TRUE (testsignals::bitIdentical (doc.getRenderedShare()->toBuffer(), doc.source.toBuffer()));

    hold->closed = false;
    ASSERT_TRUE (landed());
    // The source is 1.0 at this sample, so 0.5 is expected.
    EXPECT_FLOAT_EQ (doc.getRendered().getSample (1, 999), 0.5f * doc.source.toBuffer().getSample (1, 999));
}

TEST_F (BackgroundRender, ChangesMadeWhileARenderIsPendingAllLandInTheOrderMade)
{
    // Each row: changes made one after the other while renders are held, as a user makes them.
    struct Case
    {
        const char* name;
        std::function<void (AudioDocument&, std::shared_ptr<Hold>)> changes;
    };
    const auto placeHeld = [] (AudioDocument& d, std::shared_ptr<Hold> h, float factor, Selection range)
    {
        HeldEffect effect (factor, std::move (h));
        return d.applyEffect (effect, range, {});
    };
    const Case cases[] = {
        { "place, then delete before it", [&] (AudioDocument& d, std::shared_ptr<Hold> h)
          {
              placeHeld (d, h, 0.5f, { 20000, 40000 });
              d.deleteSelection ({ 1000, 5000 });
          } },
        { "place, then a parameter, then another placement", [&] (AudioDocument& d, std::shared_ptr<Hold> h)
          {
              const auto id = placeHeld (d, h, 0.5f, {});
              d.setEffectParameter (id, "factor", 0.25f, true, 0.5f, false);
              placeHeld (d, h, 2.0f, { 0, 10000 });
          } },
        { "place, switch off and on, insert silence", [&] (AudioDocument& d, std::shared_ptr<Hold> h)
          {
              const auto id = placeHeld (d, h, 0.5f, {});
              d.setEffectEnabled (id, false, false);
              d.setEffectEnabled (id, true, false);
              d.insertSilence (100, 500);
          } },
        { "delete, undo, redo", [&] (AudioDocument& d, std::shared_ptr<Hold> h)
          {
              placeHeld (d, h, 0.5f, {});
              d.deleteSelection ({ 3000, 9000 });
              d.undo();
              d.redo();
          } },
        { "convert to mono under an effect", [&] (AudioDocument& d, std::shared_ptr<Hold> h)
          {
              placeHeld (d, h, 0.5f, {});
              d.convertChannels (1);
          } },
    };
    for (const auto& c : cases)
    {
        auto held = std::make_shared<Hold>();
        AudioDocument d;
        d.setRenderTiming (AudioDocument::RenderTiming::background);
        d.setAudio (ramp (2, 48000), rate, 24);
        held->closed = true;
        c.changes (d, held);
        // Each row leaves an effect in force, so with the gate closed no render can have caught up
        // yet.
        EXPECT_FALSE (d.isRenderCurrent()) << c.name;
        held->closed = false;
        ASSERT_TRUE (documenttest::runUntil ([&]
                                             { return d.isRenderCurrent() && ! d.isRenderBusy(); },
                                             waitMs))
            << c.name;
        // Compared bit for bit: both documents apply the same factors to the same samples, so the
        // timing must not change a single value.
        EXPECT_TRUE (testsignals::bitIdentical (d.getRenderedShare()->toBuffer(), renderedImmediately (c.changes))) << c.name;
    }
}

TEST_F (BackgroundRender, AChangeMadeDuringARenderStopsItInsteadOfQueueingBehindIt)
{
    hold->closed = true;
    place (0.5f);
    ASSERT_TRUE (documenttest::runUntil ([this]
                                         { return hold->started > 0; },
                                         waitMs));

    doc.deleteSelection ({ 0, 1000 });
    // Checked with the gate still closed, so the first render can only have ended by being told to
    // stop.
    EXPECT_TRUE (documenttest::runUntil ([this]
                                         { return hold->gaveUp > 0; },
                                         waitMs));
    hold->closed = false;
    ASSERT_TRUE (landed());
    // Two renders were started but only the one for the shortened document ran to its end, which
    // gives 48000 - 1000 = 47000 samples.
    EXPECT_EQ (hold->finished.load(), 1);
    EXPECT_EQ (doc.getRendered().getNumSamples(), 47000);
}

// With no effect in force the source itself is the render, so no new render is needed. The running
// one must still be stopped, or it would hold the worker for a result nobody wants.
TEST_F (BackgroundRender, AChangeThatLeavesNothingToApplyStopsTheRunningRender)
{
    struct Case
    {
        const char* name;
        std::function<void (AudioDocument&, int id)> change;
    };
    const Case cases[] = {
        { "undo the only placement", [] (AudioDocument& d, int)
          {
              d.undo();
          } },
        { "switch the only effect off", [] (AudioDocument& d, int id)
          {
              d.setEffectEnabled (id, false, false);
          } },
        { "switch the only effect off live", [] (AudioDocument& d, int id)
          {
              d.setEffectEnabled (id, false, true);
          } },
        { "bypass all", [] (AudioDocument& d, int)
          {
              d.setAllEffectsEnabled (false, true);
          } },
        { "remove the only effect", [] (AudioDocument& d, int id)
          {
              d.removeEffect (id);
          } },
    };
    for (const auto& c : cases)
    {
        auto held = std::make_shared<Hold>();
        AudioDocument d;
        d.setRenderTiming (AudioDocument::RenderTiming::background);
        d.setAudio (ramp (2, 48000), rate, 24);
        held->closed = true;
        HeldEffect effect (0.5f, held);
        const auto id = d.applyEffect (effect, {}, {});
        ASSERT_TRUE (documenttest::runUntil ([&]
                                             { return held->started > 0; },
                                             waitMs))
            << c.name;

        c.change (d, id);
        // Checked before waiting: the document is current as soon as the change returns, even if
        // the old render has not ended yet.
        EXPECT_TRUE (d.isRenderCurrent()) << c.name;
        // The gate stays closed: only a stop ends that render.
        EXPECT_TRUE (documenttest::runUntil ([&]
                                             { return held->gaveUp > 0 && ! d.isRenderBusy(); },
                                             waitMs))
            << c.name;
        EXPECT_TRUE (testsignals::bitIdentical (d.getRenderedShare()->toBuffer(), d.source.toBuffer())) << c.name;
        held->closed = false;
    }
}

// Two effects of factor 0.5 are placed and only the first is changed. The live parameter gives
// 0.25 * 0.5 = 0.125, the switch leaves the second effect's 0.5, and of the two typed values only
// the last counts: 2.0 * 0.5 = 1.0.
TEST_F (BackgroundRender, ALiveChangeStopsTheStaleRenderAndTheNewestLands)
{
    struct Case
    {
        const char* name;
        std::function<void (AudioDocument&, int first)> change;
        float expectedFactor;
    };
    const Case cases[] = {
        { "a live parameter", [] (AudioDocument& d, int first)
          { d.setEffectParameter (first, "factor", 0.25f, false, 0.5f, true); },
          0.25f * 0.5f },
        { "a lane's live switch", [] (AudioDocument& d, int first)
          { d.setEffectEnabled (first, false, true); },
          0.5f },
        { "a live parameter typed twice", [] (AudioDocument& d, int first)
          {
              d.setEffectParameter (first, "factor", 0.75f, false, 0.5f, true);
              d.setEffectParameter (first, "factor", 2.0f, false, 0.75f, true);
          },
          2.0f * 0.5f },
    };
    for (const auto& c : cases)
    {
        auto held = std::make_shared<Hold>();
        AudioDocument d;
        d.setRenderTiming (AudioDocument::RenderTiming::background);
        d.setAudio (ramp (2, 48000), rate, 24);
        held->closed = true;
        HeldEffect effect (0.5f, held);
        const auto first = d.applyEffect (effect, {}, {});
        d.applyEffect (effect, {}, {});
        ASSERT_TRUE (documenttest::runUntil ([&]
                                             { return held->started > 0; },
                                             waitMs))
            << c.name;

        c.change (d, first);
        // The stale render gives up while its gate is still closed, rather than running through.
        EXPECT_TRUE (documenttest::runUntil ([&]
                                             { return held->gaveUp > 0; },
                                             waitMs))
            << c.name;
        // No render can finish behind a closed gate, so a count above zero would mean one ran past
        // it.
        EXPECT_EQ (held->finished.load(), 0) << c.name;
        held->closed = false;
        ASSERT_TRUE (documenttest::runUntil ([&]
                                             { return d.isRenderCurrent() && ! d.isRenderBusy(); },
                                             waitMs))
            << c.name;
        EXPECT_FLOAT_EQ (d.getRendered().getSample (1, 999), c.expectedFactor * d.source.getSample (1, 999)) << c.name;
    }
}

TEST_F (BackgroundRender, AnEditThatChangesTheLengthShowsTheSourceUntilItsRenderLands)
{
    // Lands a first render, so that an older one exists which the document could wrongly go on
    // showing after the cut.
    place (0.5f);
    ASSERT_TRUE (landed());

    hold->closed = true;
    doc.deleteSelection ({ 0, 8000 });
    // An older render of another length would put every position in the wrong place.
    EXPECT_FALSE (doc.isRenderCurrent());
    EXPECT_TRUE (testsignals::bitIdentical (doc.getRendered().toBuffer(), doc.source.toBuffer()));
    // Playback must be handed the very buffer the document publishes, or what is heard and what is
    // shown could differ in length.
    EXPECT_EQ (doc.playbackFeed.current()->audio.get(), doc.getRenderedShare().get());

    // A change that keeps the length keeps showing the last render meanwhile.
    hold->closed = false;
    ASSERT_TRUE (landed());
    const auto before = doc.getRenderedShare();
    hold->closed = true;
    doc.setEffectParameter (doc.effects.front().id, "factor", 0.25f, true, 0.5f, false);
    // Compares the pointers: the last render itself stays published, not a copy of it and not the
    // source.
    EXPECT_EQ (doc.getRenderedShare(), before);
    hold->closed = false;
    ASSERT_TRUE (landed());
    // The cut of 8000 samples is a whole number of 1000-sample periods, so sample 500 still reads
    // 0.5 in the source and 0.125 is expected.
    EXPECT_FLOAT_EQ (doc.getRendered().getSample (0, 500), 0.25f * doc.source.toBuffer().getSample (0, 500));
}

TEST_F (BackgroundRender, UndoWithdrawsAPendingPlacement)
{
    hold->closed = true;
    place (0.5f);
    doc.undo();
    EXPECT_TRUE (doc.effects.empty());
    // Nothing is left to apply: the source is the render at once.
    EXPECT_TRUE (doc.isRenderCurrent());
    hold->closed = false;
    // Opening the gate must not bring the withdrawn effect back: after the worker is idle the
    // audio is still the source.
    ASSERT_TRUE (landed());
    EXPECT_TRUE (testsignals::bitIdentical (doc.getRendered().toBuffer(), doc.source.toBuffer()));
}

TEST_F (BackgroundRender, ReadersOfTheRenderWaitForTheDocumentAsItIs)
{
    place (0.5f);
    place (0.5f);
    ASSERT_TRUE (landed());

    hold->closed = true;
    const auto id = doc.effects.front().id;
    // Of two halvings one is switched off, so the published render still holds a quarter of the
    // source while the document now stands for half of it.
    doc.setEffectEnabled (id, false, false);
    std::vector<bool> told;
    doc.whenRendered ([&] (bool rendered)
                      { told.push_back (rendered); });
    // The callback must hold back while the published audio is older than the document.
    EXPECT_TRUE (told.empty());

    // An export meanwhile is refused rather than writing the render from before the change.
    const auto folder = testsignals::makeTempFolder ("dorez-background-export");
    const auto target = folder.getChildFile ("out.wav");
    AudioExport::ExportOptions options;
    options.bitsPerSample = 24;
    juce::String error;
    EXPECT_FALSE (doc.save (target, options, error));
    EXPECT_TRUE (error.contains ("still rendering")) << error;
    EXPECT_FALSE (target.exists());

    hold->closed = false;
    ASSERT_TRUE (landed());
    // Told exactly once, and with true, as the render landed.
    ASSERT_EQ (told, std::vector<bool> { true });
    ASSERT_TRUE (doc.save (target, options, error)) << error;

    juce::AudioFormatManager formats;
    registerAudioFormats (formats);
    AudioFileReading::Audio written;
    // Expected is 0.5 here, where the older render would give 0.25. The tolerance covers the
    // rounding of a 24-bit file, whose step is about 1.2e-7.
    ASSERT_TRUE (AudioFileReading::readFile (formats, target, written, error)) << error;
    // One effect is off: the file holds the source halved once, not the older render's twice.
    EXPECT_NEAR (written.samples->getSample (1, 999), 0.5f * doc.source.toBuffer().getSample (1, 999), 1.0e-6f);
    folder.deleteRecursively();
}

TEST (BackgroundRenderClosing, AWaitingReaderIsToldWhenTheDocumentClosesFirst)
{
    auto hold = std::make_shared<Hold>();
    // Declared outside the document's scope, like the gate, because the callback writes to it
    // while the document is being destroyed.
    std::vector<bool> told;
    {
        AudioDocument doc;
        doc.setRenderTiming (AudioDocument::RenderTiming::background);
        doc.setAudio (ramp (1, 48000), rate, 16);
        hold->closed = true;
        HeldEffect effect (0.5f, hold);
        doc.applyEffect (effect, {}, {});
        doc.whenRendered ([&] (bool rendered)
                          { told.push_back (rendered); });
    }
    // The gate is never opened, so the render cannot land: the reader gets a single false and is
    // not left waiting.
    EXPECT_EQ (told, std::vector<bool> { false });
}

TEST (BackgroundRenderClosing, ClosingWithARenderRunningIsPromptAndTheRenderHasEndedBy)
{
    auto hold = std::make_shared<Hold>();
    // Held by pointer so the closing can be timed on its own.
    auto doc = std::make_unique<AudioDocument>();
    doc->setRenderTiming (AudioDocument::RenderTiming::background);
    doc->setAudio (ramp (2, 48000), rate, 24);
    hold->closed = true;
    HeldEffect effect (0.5f, hold);
    doc->applyEffect (effect, {}, {});
    ASSERT_TRUE (documenttest::runUntil ([&]
                                         { return hold->started > 0; },
                                         waitMs));

    const auto before = juce::Time::getMillisecondCounterHiRes();
    doc.reset();
    // The gate is still closed, so closing returns this quickly only if it stops the render rather
    // than waiting for its end.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - before, 100.0);
    // Nothing of the render runs on after its document.
    EXPECT_EQ (hold->gaveUp.load(), 1);
    // A render that had outlived the document would now get through the gate and be counted as
    // finished within these 50 ms.
    hold->closed = false;
    documenttest::runFor (50);
    EXPECT_EQ (hold->finished.load(), 0);
}
