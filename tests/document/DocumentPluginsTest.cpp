#include "document/AudioDocument.h"
#include "plugins/PluginEffect.h"
#include "plugins/PluginRenderEntry.h"
#include "tests/document/DocumentTestSupport.h"
#include "tests/support/TestSignals.h"
#include "tests/support/plugins/TestHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using documenttest::ChangeCounter;
using documenttest::runUntil;
using fakeplugins::FakePlugin;
using fakeplugins::Kind;

namespace
{
// The state blob of a fake plug-in whose gain is set to value.
juce::MemoryBlock stateWithGain (float value)
{
    FakePlugin plugin (Kind::passThrough, fakeplugins::descriptionOf (Kind::passThrough));
    plugin.getParameters()[0]->setValue (value);
    juce::MemoryBlock blob;
    plugin.getStateInformation (blob);
    return blob;
}

class DocumentPlugins : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (host.scanToEnd());
        doc.setAudio (testsignals::constant (2, 1000, 1.0f), 48000.0, 24);
    }

    // Places the plug-in named name with its gain at gain, over the whole document.
    int place (const juce::String& name, float gain, PluginManager* manager = nullptr)
    {
        auto& owner = manager != nullptr ? *manager : *host.manager;
        juce::PluginDescription description;
        if (auto found = owner.findByName (name))
            description = *found;
        else
            description = fakeplugins::FakeFormat::describe ({ "fake:" + name.toLowerCase(), name });
        PluginEffect effect (owner, description);
        effect.setStateBlob (stateWithGain (gain));
        return doc.applyEffect (effect, {}, {});
    }

    PluginEffect& pluginOf (int id) { return dynamic_cast<PluginEffect&> (*doc.find (id)->effect); }
    FakePlugin& editingInstanceOf (int id) { return dynamic_cast<FakePlugin&> (*pluginOf (id).instance); }
    std::shared_ptr<PluginRenderEntry> entryOf (int id) { return doc.renderEntries.at (id); }
    float level() const { return doc.getRendered().getSample (1, 999); }

    bool waitForRenderInstance (int id)
    {
        return runUntil ([this, id]
                         { return entryOf (id)->hasRenderInstance(); });
    }

    bool settled() const { return ! doc.isRenderBusy(); }

    // Waits for the published audio to reach expected with no render left running. (A settle
    // message from an earlier round of renders may clear the busy flag before the latest
    // result is published.)
    bool settlesAt (float expected)
    {
        return runUntil ([this, expected]
                         { return level() == expected && settled(); });
    }

    // Lets the render worker finish without handling messages, so nothing queued on the
    // message thread (a render instance delivery, for one) can arrive meanwhile.
    void waitForWorkerWithoutMessages()
    {
        for (int i = 0; i < 2000; ++i)
        {
            if (! doc.getRenderPipeline().isWorkerRunning())
                return;
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        FAIL() << "the render worker did not finish";
    }

    testhost::FakeHost host { { { "fake:gainer", "Gainer" }, { "fake:other", "Other" } } };
    AudioDocument doc;
};
}

TEST_F (DocumentPlugins, PlacingAPluginAttachesItAndRendersThroughBothInstances)
{
    const auto id = place ("Gainer", 0.5f);
    auto& plugin = pluginOf (id);
    ASSERT_EQ (doc.renderEntries.count (id), 1u);
    EXPECT_EQ (plugin.renderEntry, entryOf (id));
    EXPECT_TRUE (plugin.onChange != nullptr);
    EXPECT_TRUE (plugin.onCommit != nullptr);
    ASSERT_NE (plugin.instance, nullptr);
    EXPECT_FALSE (plugin.unavailable);
    EXPECT_FLOAT_EQ (level(), 0.5f);                  // synchronously, through the editing instance
    EXPECT_FALSE (entryOf (id)->hasRenderInstance()); // requested, not yet delivered

    ASSERT_TRUE (waitForRenderInstance (id));
    EXPECT_TRUE (plugin.rendersInBackground());
    EXPECT_EQ (host.format->instancesCreated(), 2);

    doc.setEffectParameter (id, "p0", 0.25f, true, 0.5f, true);
    EXPECT_TRUE (doc.isRenderBusy());
    EXPECT_TRUE (settlesAt (0.25f));

    // Leaving the stack drops the entry; the effect keeps its share.
    doc.removeEffect (id);
    EXPECT_EQ (doc.renderEntries.count (id), 0u);
    EXPECT_FLOAT_EQ (level(), 1.0f);
}

TEST_F (DocumentPlugins, TheWorkerOnlyProcessesPluginsAndClosingTheDocumentDoesNotWaitForIt)
{
    const auto id = place ("Gainer", 0.5f);
    ASSERT_TRUE (waitForRenderInstance (id));
    const int offThreadBefore = FakePlugin::hostCallsOffMessageThread.load();
    for (const auto value : { 0.25f, 0.125f })
    {
        doc.setEffectParameter (id, "p0", value, false, 0.0f, true);
        EXPECT_TRUE (settlesAt (value));
    }
    EXPECT_EQ (FakePlugin::hostCallsOffMessageThread.load(), offThreadBefore);

    // Closed while its worker waits for the message thread to prepare the plug-in.
    auto closing = std::make_unique<AudioDocument>();
    closing->setAudio (testsignals::constant (2, 1000, 1.0f), 48000.0, 24);
    PluginEffect effect (*host.manager, host.known ("Gainer"));
    const auto closingId = closing->applyEffect (effect, {}, {});
    ASSERT_TRUE (runUntil ([&]
                           { return closing->renderEntries.at (closingId)->hasRenderInstance(); }));
    closing->setEffectParameter (closingId, "p0", 0.25f, false, 0.0f, true);
    ASSERT_TRUE (closing->isRenderBusy());
    const auto started = juce::Time::getMillisecondCounter();
    closing.reset();
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 2000u);
    documenttest::runFor (50);
}

namespace
{
// Renders a moment of a document kept earlier on a worker of its own, as a snippet captured
// while a render was pending does once the document has changed.
struct KeptMomentRender
{
    std::shared_ptr<AudioDocument::RenderSnapshot> kept;
    juce::AudioBuffer<float> clip;
    std::atomic<bool> done { false };
    juce::ThreadPool worker { 1 };

    explicit KeptMomentRender (const AudioDocument& document) : kept (document.snapshotAsItIs()) {}

    void start()
    {
        worker.addJob ([this]
                       {
            clip = AudioDocument::renderSnapshot (*kept)->toBuffer();
            done = true; });
    }

    float level() const { return clip.getSample (1, 999); }
};
}

TEST_F (DocumentPlugins, ASnippetRenderOfAnOlderMomentLendsTheDocumentItsSettingsInNeitherOrder)
{
    const auto id = place ("Gainer", 0.5f);
    ASSERT_TRUE (waitForRenderInstance (id));
    ASSERT_TRUE (settlesAt (0.5f));

    // Both workers ask for the message thread before it handles anything: the document's first,
    // then the snippet's, and the other way round.
    auto keptGain = 0.5f;
    bool documentFirst = true;
    for (const auto value : { 0.25f, 0.125f, 0.375f, 0.75f })
    {
        KeptMomentRender snippet (doc);
        if (! documentFirst)
            snippet.start();
        juce::Thread::sleep (20);
        doc.setEffectParameter (id, "p0", value, false, 0.0f, true);
        juce::Thread::sleep (30);
        if (documentFirst)
            snippet.start();
        juce::Thread::sleep (30);

        EXPECT_TRUE (settlesAt (value)) << "published " << level() << " as current for " << value;
        ASSERT_TRUE (runUntil ([&]
                               { return snippet.done.load(); }));
        EXPECT_FLOAT_EQ (snippet.level(), keptGain);
        keptGain = value;
        documentFirst = ! documentFirst;
    }
}

TEST_F (DocumentPlugins, ClosingTheDocumentWaitsForNoSnippetRenderInItsPlugin)
{
    auto closing = std::make_unique<AudioDocument>();
    closing->setAudio (testsignals::constant (2, 1000, 1.0f), 48000.0, 24);
    host.format->creationsBeforeHolding = host.format->instancesCreated() + 1; // the editing instance only
    PluginEffect effect (*host.manager, host.known ("Gainer"));
    effect.setStateBlob (stateWithGain (0.5f));
    const auto id = closing->applyEffect (effect, {}, {});

    // Only the render instance is held in its region.
    fakeplugins::Probe probe;
    testhost::RegionHold hold;
    hold.install (probe);
    host.format->probe = &probe;
    host.format->runHeldCreations();
    ASSERT_TRUE (runUntil ([&]
                           { return closing->renderEntries.at (id)->hasRenderInstance() && ! closing->isRenderBusy(); }));

    KeptMomentRender snippet (*closing);
    snippet.start();
    ASSERT_TRUE (runUntil ([&]
                           { return hold.entered.load(); }));
    closing->setEffectParameter (id, "p0", 0.25f, false, 0.0f, true);
    documenttest::runFor (50); // the document's worker is now waiting for the plug-in

    const auto started = juce::Time::getMillisecondCounter();
    closing.reset();
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 1000u);

    // The snippet's render goes on with the plug-in its share keeps.
    hold.opened.signal();
    ASSERT_TRUE (runUntil ([&]
                           { return snippet.done.load(); }));
    EXPECT_FLOAT_EQ (snippet.level(), 0.5f);
    host.format->probe = nullptr;
    documenttest::runFor (50);
}

TEST_F (DocumentPlugins, EditsInThePluginsEditorRenderAndBecomeOneUndoStep)
{
    const auto id = place ("Gainer", 0.5f);
    ASSERT_TRUE (waitForRenderInstance (id));
    doc.markClean();
    const auto stepsBefore = doc.history.getNumSteps();

    for (const auto value : { 0.8f, 0.6f, 0.4f })
    {
        pluginOf (id).noteEditorInput(); // a press in its window
        editingInstanceOf (id).editFromEditor (value);
    }
    ASSERT_TRUE (runUntil ([this, stepsBefore]
                           { return doc.history.getNumSteps() > stepsBefore; }));
    EXPECT_TRUE (doc.dirty);
    EXPECT_TRUE (settlesAt (0.4f));
    documenttest::runFor (200);
    EXPECT_EQ (doc.history.getNumSteps(), stepsBefore + 1);
    EXPECT_EQ (doc.history.getUndoName(), "Plugin Settings");

    doc.undo();
    EXPECT_FLOAT_EQ (level(), 0.5f);
    EXPECT_EQ (pluginOf (id).stateBlob, stateWithGain (0.5f));
    doc.redo();
    EXPECT_FLOAT_EQ (level(), 0.4f);
    EXPECT_EQ (pluginOf (id).stateBlob, stateWithGain (0.4f));
}

TEST_F (DocumentPlugins, CommittingAndApplyingStatesIgnoreWhatIsNoStep)
{
    const auto id = place ("Gainer", 0.5f);
    documenttest::ProbeEffect probe (0.5f);
    const auto probeId = doc.applyEffect (probe, {}, {});
    doc.markClean();
    ChangeCounter changes (doc);
    const auto steps = doc.history.getNumSteps();

    doc.commitPluginState (id, stateWithGain (0.3f), stateWithGain (0.3f)); // identical blobs
    doc.commitPluginState (id, {}, {});
    doc.commitPluginState (99, stateWithGain (0.3f), stateWithGain (0.7f)); // no such instance
    EXPECT_EQ (doc.history.getNumSteps(), steps);

    doc.commitPluginState (id, stateWithGain (0.3f), stateWithGain (0.7f));
    EXPECT_EQ (doc.history.getNumSteps(), steps + 1);
    EXPECT_FALSE (doc.dirty); // the state itself was applied live
    EXPECT_EQ (changes.take(), 0);

    doc.applyPluginState (probeId, stateWithGain (0.3f)); // not a plug-in: left alone
    EXPECT_FLOAT_EQ (dynamic_cast<documenttest::ProbeEffect&> (*doc.find (probeId)->effect).factor, 0.5f);
    doc.applyPluginState (id, stateWithGain (0.3f));
    EXPECT_EQ (pluginOf (id).stateBlob, stateWithGain (0.3f));
}

TEST_F (DocumentPlugins, APluginThatIsNotInstalledStaysAPassThroughUntilARetryFindsIt)
{
    testhost::FakeHost unscanned { { { "fake:ghost", "Ghost" } } };
    const auto id = place ("Ghost", 0.5f, unscanned.manager.get());
    ASSERT_NE (id, -1);
    auto& plugin = pluginOf (id);
    EXPECT_TRUE (plugin.unavailable);
    EXPECT_EQ (plugin.instance, nullptr);
    EXPECT_FLOAT_EQ (level(), 1.0f);
    EXPECT_EQ (doc.history.getUndoName(), "Ghost");
    ASSERT_TRUE (runUntil ([&]
                           { return entryOf (id)->hasRenderInstanceFailed(); }));
    EXPECT_EQ (unscanned.format->instancesCreated(), 0); // never loaded off the known list
    EXPECT_EQ (plugin.stateBlob, stateWithGain (0.5f));  // its settings are kept

    doc.setEnabledInternal (id, false);
    doc.setEffectEnabled (id, true, true);
    EXPECT_TRUE (settlesAt (1.0f));

    ChangeCounter changes (doc);
    const auto firstEntry = entryOf (id);
    doc.markClean();
    changes.take();
    doc.retryUnavailablePlugin (id); // still missing: only the displays refresh
    EXPECT_EQ (changes.take(), 1);
    EXPECT_TRUE (plugin.unavailable);
    EXPECT_FALSE (doc.dirty);
    EXPECT_NE (entryOf (id), firstEntry);

    ASSERT_TRUE (unscanned.scanToEnd());
    doc.retryUnavailablePlugin (id);
    EXPECT_FALSE (plugin.unavailable);
    EXPECT_FLOAT_EQ (level(), 0.5f);
    EXPECT_TRUE (doc.dirty);
    EXPECT_EQ (changes.take(), 1);
    ASSERT_TRUE (runUntil ([&]
                           { return entryOf (id)->hasRenderInstance(); }));

    doc.retryUnavailablePlugin (id); // available now: nothing to do
    EXPECT_EQ (changes.take(), 0);

    doc.setAudio ({}, 48000.0, 24); // lets the plug-in go while its manager is still there
}

TEST_F (DocumentPlugins, ALateDeliveryForADroppedEntryIsDeletedNotInstalled)
{
    const auto id = place ("Gainer", 0.5f);
    const auto firstEntry = entryOf (id);
    doc.undo();
    EXPECT_EQ (doc.renderEntries.count (id), 0u);
    doc.redo();
    const auto secondEntry = entryOf (id);
    EXPECT_NE (secondEntry, firstEntry);
    EXPECT_EQ (pluginOf (id).renderEntry, secondEntry);

    ASSERT_TRUE (waitForRenderInstance (id));
    documenttest::runFor (50);
    EXPECT_FALSE (firstEntry->hasRenderInstance());

    // A delivery named after the old entry changes nothing either.
    const auto* installed = secondEntry->installedInstance();
    doc.onPluginRenderInstanceReady (id, firstEntry,
                                     std::make_unique<FakePlugin> (Kind::passThrough, host.known ("Gainer")));
    EXPECT_FALSE (firstEntry->hasRenderInstance());
    EXPECT_EQ (secondEntry->installedInstance(), installed);

    // A delivery that finds its document gone deletes the instance (the leak checker watches).
    {
        AudioDocument shortLived;
        shortLived.setAudio (testsignals::constant (2, 100, 1.0f), 48000.0, 24);
        PluginEffect effect (*host.manager, host.known ("Gainer"));
        shortLived.applyEffect (effect, {}, {});
    }
    documenttest::runFor (50);
}

TEST_F (DocumentPlugins, ARenderInstanceThatArrivesAfterABackgroundRenderStartsANewOne)
{
    const auto id = place ("Gainer", 0.5f);
    doc.setEffectParameter (id, "p0", 0.25f, false, 0.0f, true);
    waitForWorkerWithoutMessages(); // that render had no render instance to go through

    EXPECT_TRUE (settlesAt (0.25f));
    EXPECT_TRUE (entryOf (id)->hasRenderInstance());
}

TEST_F (DocumentPlugins, ARenderThatLeftOutAPluginWaitingForItsRenderInstanceIsNotCurrent)
{
    doc.setRenderTiming (AudioDocument::RenderTiming::background);
    host.format->creationsBeforeHolding = host.format->instancesCreated() + 1; // the editing instance only
    const auto id = place ("Gainer", 0.5f);
    std::vector<bool> told;
    doc.whenRendered ([&] (bool rendered)
                      { told.push_back (rendered); });

    // The render without the plug-in has landed, yet it is not the document's render: the
    // indicator stays on.
    ASSERT_TRUE (runUntil ([this]
                           { return ! doc.getRenderPipeline().isBusy(); }));
    documenttest::runFor (50);
    EXPECT_TRUE (doc.isRenderBusy());
    EXPECT_FALSE (entryOf (id)->hasRenderInstance());
    EXPECT_FALSE (doc.isRenderCurrent());
    EXPECT_TRUE (told.empty());
    juce::String error;
    const auto folder = testsignals::makeTempFolder ("dorez-plugin-export");
    EXPECT_FALSE (doc.save (folder.getChildFile ("out.wav"), AudioExport::ExportOptions(), error));
    EXPECT_TRUE (error.contains ("still rendering")) << error;
    EXPECT_FALSE (folder.getChildFile ("out.wav").exists());
    folder.deleteRecursively();

    host.format->runHeldCreations();
    EXPECT_TRUE (settlesAt (0.5f));
    EXPECT_TRUE (doc.isRenderCurrent());
    EXPECT_EQ (told, std::vector<bool> { true });
}

TEST_F (DocumentPlugins, APluginThatCannotRenderOffTheMessageThreadIsLeftOutAndSaysSo)
{
    doc.setRenderTiming (AudioDocument::RenderTiming::background);
    host.format->creationsAllowed = host.format->instancesCreated() + 1; // the editing instance only
    const auto id = place ("Gainer", 0.5f);
    ASSERT_TRUE (runUntil ([this, id]
                           { return entryOf (id)->hasRenderInstanceFailed(); }));
    EXPECT_TRUE (settlesAt (1.0f));

    // Its lane shows it as unavailable, and an export names it rather than writing audio
    // without it.
    auto& plugin = pluginOf (id);
    EXPECT_TRUE (plugin.unavailable);
    EXPECT_TRUE (plugin.rendersOnlyInItsEditor());
    EXPECT_TRUE (doc.renderProblem().contains ("Gainer")) << doc.renderProblem();
    juce::String error;
    const auto folder = testsignals::makeTempFolder ("dorez-plugin-export");
    EXPECT_FALSE (doc.save (folder.getChildFile ("out.wav"), AudioExport::ExportOptions(), error));
    EXPECT_TRUE (error.contains ("Gainer") && error.contains ("Rescan")) << error;
    folder.deleteRecursively();

    // Changes never render the stack here: the editing instance processes nothing.
    doc.setEffectParameter (id, "p0", 0.25f, false, 0.0f, true);
    editingInstanceOf (id).editFromEditor (0.125f);
    EXPECT_FLOAT_EQ (level(), 1.0f);
    EXPECT_TRUE (settlesAt (1.0f));

    // Switched off, it is nothing the render needs.
    doc.setEffectEnabled (id, false, true);
    EXPECT_TRUE (doc.renderProblem().isEmpty());
    doc.setEffectEnabled (id, true, true);

    // Rescan asks for a render instance again.
    host.format->creationsAllowed = -1;
    doc.retryUnavailablePlugin (id);
    EXPECT_FALSE (plugin.unavailable);
    EXPECT_TRUE (settlesAt (0.125f));
    EXPECT_TRUE (doc.isRenderCurrent());
    EXPECT_TRUE (doc.renderProblem().isEmpty());
}

TEST_F (DocumentPlugins, ALoadedProjectAttachesItsPluginsAndStaysClean)
{
    AudioDocument::DocumentState state;
    state.audio = testsignals::constant (2, 1000, 1.0f);
    state.sampleRate = 48000.0;
    EffectInstance instance;
    instance.id = 3;
    auto effect = std::make_unique<PluginEffect> (*host.manager, host.known ("Gainer"));
    effect->setStateBlob (stateWithGain (0.5f));
    instance.effect = std::move (effect);
    state.effects.push_back (std::move (instance));
    doc.loadState (std::move (state));

    EXPECT_EQ (doc.renderEntries.count (3), 1u);
    EXPECT_FLOAT_EQ (level(), 0.5f);
    ASSERT_TRUE (waitForRenderInstance (3));
    documenttest::runFor (50);
    EXPECT_FALSE (doc.dirty);
    EXPECT_FALSE (doc.isRenderBusy());
}
