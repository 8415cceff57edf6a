#include "plugins/PluginEffect.h"
#include "plugins/PluginRenderEntry.h"
#include "tests/support/TestSignals.h"
#include "tests/support/plugins/TestHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using fakeplugins::FakePlugin;
using fakeplugins::Kind;
using testhost::FakeHost;
using Range = juce::Range<juce::int64>;

namespace
{
struct EffectHost : FakeHost
{
    EffectHost()
        : FakeHost ({ { "fake:a", "Alpha" },
                      { "fake:many", "Many", Kind::manyParameters },
                      { "fake:deferred", "Deferred", Kind::deferred },
                      { "fake:metered", "Metered", Kind::nanMeter } })
    {
        scanToEnd();
    }

    std::unique_ptr<PluginEffect> loaded (const juce::String& name)
    {
        auto effect = std::make_unique<PluginEffect> (*manager, known (name));
        effect->ensureInstance (48000.0, 512);
        return effect;
    }
};

FakePlugin& pluginOf (PluginEffect& effect)
{
    return dynamic_cast<FakePlugin&> (*effect.instance);
}

// Sets p0 in the plug-in's own editor after a press in its window, as the user does.
void editAsTheUser (PluginEffect& effect, float value)
{
    effect.noteEditorInput();
    pluginOf (effect).editFromEditor (value);
}

// The state blob of a fake plug-in whose gain is set to value.
juce::MemoryBlock stateWithGain (float value)
{
    FakePlugin plugin (Kind::passThrough, fakeplugins::descriptionOf (Kind::passThrough));
    plugin.getParameters()[0]->setValue (value);
    juce::MemoryBlock blob;
    plugin.getStateInformation (blob);
    return blob;
}

float renderedLevel (Effect& effect)
{
    auto buffer = testsignals::constant (2, 1000, 1.0f);
    effect.apply (buffer, Range (0, 1000), 48000.0);
    return buffer.getSample (1, 999);
}

struct Commit
{
    juce::MemoryBlock before, after;
};

// Counts an effect's change callbacks and keeps its commits.
struct Watched
{
    int changes = 0;
    std::vector<Commit> commits;

    explicit Watched (PluginEffect& effect)
    {
        effect.onChange = [this]
        {
            ++changes;
        };
        effect.onCommit = [this] (juce::MemoryBlock before, juce::MemoryBlock after)
        {
            commits.push_back ({ before, after });
        };
    }
};
}

TEST (PluginEffect, IdentityString)
{
    struct Case
    {
        juce::String name, version, manufacturer, format, identity;
    };
    const std::vector<Case> cases {
        { "Verb", "1.2", "Acme", "VST3", "Verb  v1.2  (Acme, VST3)" },
        { "Verb", "", "", "VST3", "Verb  (VST3)" },
        { "Verb", "", "Acme", "", "Verb  (Acme)" },
        { "Verb", "3", "", "", "Verb  v3" },
        { "", "", "", "", "Unknown plugin" },
    };
    FakeHost host;
    for (const auto& c : cases)
    {
        juce::PluginDescription d;
        d.name = c.name;
        d.version = c.version;
        d.manufacturerName = c.manufacturer;
        d.pluginFormatName = c.format;
        EXPECT_EQ (PluginEffect (*host.manager, d).identityString(), c.identity);
    }
}

TEST (PluginEffect, AnUninstalledPluginPassesAudioThroughAndKeepsItsState)
{
    EffectHost host;
    const auto missing = fakeplugins::FakeFormat::describe ({ "fake:gone", "Gone" });
    PluginEffect effect (*host.manager, missing);
    effect.setStateBlob (stateWithGain (0.25f));
    const auto blob = effect.stateBlob;

    EXPECT_FALSE (effect.ensureInstance (48000.0, 512));
    EXPECT_EQ (effect.instance, nullptr);
    EXPECT_EQ (effect.stateBlob, blob);
    EXPECT_EQ (effect.getName(), "Gone");
    EXPECT_TRUE (effect.getParameters().empty());
    EXPECT_EQ (renderedLevel (effect), 1.0f);
    EXPECT_EQ (renderedLevel (*effect.cloneForRender()), 1.0f);
}

TEST (PluginEffect, MakingTheInstanceReadsDefaultsOrPushesTheStoredState)
{
    EffectHost host;
    const auto fresh = host.loaded ("Alpha");
    ASSERT_NE (fresh->instance, nullptr);
    EXPECT_EQ (fresh->stateBlob, stateWithGain (1.0f));
    EXPECT_EQ (fresh->committedBlob, fresh->stateBlob);
    EXPECT_EQ (fresh->stateVersion.load(), 1);
    EXPECT_TRUE (fresh->listening);

    PluginEffect stored (*host.manager, host.known ("Alpha"));
    stored.setStateBlob (stateWithGain (0.25f));
    stored.unavailable = true;
    ASSERT_TRUE (stored.ensureInstance (48000.0, 512));
    EXPECT_FALSE (stored.unavailable);
    EXPECT_EQ (pluginOf (stored).gain(), 0.25f);
    EXPECT_FLOAT_EQ (renderedLevel (stored), 0.25f);

    // A clone carries blob and version but renders nothing until it has an instance.
    auto clone = stored.clone();
    auto& copy = dynamic_cast<PluginEffect&> (*clone);
    EXPECT_EQ (copy.stateBlob, stored.stateBlob);
    EXPECT_EQ (copy.committedBlob, stored.stateBlob);
    EXPECT_EQ (copy.stateVersion.load(), stored.stateVersion.load());
    EXPECT_EQ (copy.instance, nullptr);
    EXPECT_EQ (renderedLevel (copy), 1.0f);
    ASSERT_TRUE (copy.ensureInstance (48000.0, 512));
    EXPECT_FLOAT_EQ (renderedLevel (copy), 0.25f);

    copy.adoptInstance (nullptr);
    EXPECT_NE (copy.instance, nullptr);

    // So does the clone of an effect that never had a state (the sanitizer watches the copy).
    PluginEffect blank (*host.manager, host.known ("Alpha"));
    auto blankClone = blank.clone();
    EXPECT_TRUE (dynamic_cast<PluginEffect&> (*blankClone).stateBlob.isEmpty());
}

TEST (PluginEffect, ListsTheFirst64ParametersAndSetsAnyByIndex)
{
    EffectHost host;
    const auto effect = host.loaded ("Many");
    const auto params = effect->getParameters();
    ASSERT_EQ (params.size(), 64u);
    EXPECT_EQ (params.front().id, "p0");
    EXPECT_EQ (params.back().id, "p63");
    EXPECT_EQ (params[5].label, "Parameter 5");
    EXPECT_EQ (params[5].unit, "x");
    EXPECT_EQ (params[5].value, 0.5f);
    EXPECT_EQ (params[5].max, 1.0f);

    int changes = 0;
    effect->onChange = [&]
    {
        ++changes;
    };
    const auto version = effect->stateVersion.load();
    effect->setParameter ("p150", 0.9f);
    EXPECT_EQ (effect->instance->getParameters()[150]->getValue(), 0.9f);
    EXPECT_EQ (effect->stateVersion.load(), version + 1);
    EXPECT_NE (effect->stateBlob, effect->committedBlob);

    for (const juce::String id : { "p200", "p-1", "q1", "p", "P1", "p1x", " p1", "p99999999999" })
        effect->setParameter (id, 0.1f);
    EXPECT_EQ (effect->stateVersion.load(), version + 1);
    EXPECT_EQ (effect->instance->getParameters()[1]->getValue(), 0.5f);

    // The caller records its own changes: no change callback and no commit.
    testhost::pumpFor (250);
    EXPECT_EQ (changes, 0);
}

TEST (PluginEffect, ABurstOfEditorChangesCommitsOnce)
{
    EffectHost host;
    const auto effect = host.loaded ("Alpha");
    int changes = 0;
    std::vector<Commit> commits;
    effect->onChange = [&]
    {
        ++changes;
    };
    effect->onCommit = [&] (juce::MemoryBlock before, juce::MemoryBlock after)
    {
        commits.push_back ({ before, after });
    };

    editAsTheUser (*effect, 0.8f);
    testhost::pumpFor (70);
    editAsTheUser (*effect, 0.6f);
    testhost::pumpFor (70);
    editAsTheUser (*effect, 0.4f);
    testhost::pumpFor (10);
    EXPECT_EQ (changes, 3);
    EXPECT_TRUE (commits.empty());

    ASSERT_TRUE (testhost::pumpUntil ([&]
                                      { return ! commits.empty(); },
                                      2000));
    testhost::pumpFor (300);
    ASSERT_EQ (commits.size(), 1u);
    EXPECT_EQ (commits[0].before, stateWithGain (1.0f));
    EXPECT_EQ (commits[0].after, stateWithGain (0.4f));
    EXPECT_EQ (effect->committedBlob, effect->stateBlob);

    // A report that leaves the state as it was does nothing.
    editAsTheUser (*effect, 0.4f);
    testhost::pumpFor (300);
    EXPECT_EQ (changes, 3);
    EXPECT_EQ (commits.size(), 1u);
}

TEST (PluginEffect, ChangesAPluginHoldsBackUntilItRunsStillReachItsState)
{
    EffectHost host;
    const auto effect = host.loaded ("Deferred");
    effect->setParameter ("p0", 0.5f);
    EXPECT_EQ (effect->stateBlob, stateWithGain (0.5f));
    EXPECT_FLOAT_EQ (renderedLevel (*effect), 0.5f);

    int changes = 0;
    std::vector<Commit> commits;
    effect->onChange = [&]
    {
        ++changes;
    };
    effect->onCommit = [&] (juce::MemoryBlock before, juce::MemoryBlock after)
    {
        commits.push_back ({ before, after });
    };
    editAsTheUser (*effect, 0.25f);
    testhost::pumpFor (10);
    EXPECT_EQ (changes, 1);
    ASSERT_TRUE (testhost::pumpUntil ([&]
                                      { return ! commits.empty(); },
                                      2000));
    EXPECT_EQ (changes, 1);                              // the edit, taken once the plug-in ran
    EXPECT_EQ (commits[0].before, stateWithGain (1.0f)); // parameter changes are recorded by their caller
    EXPECT_EQ (commits[0].after, stateWithGain (0.25f));
    EXPECT_FLOAT_EQ (renderedLevel (*effect), 0.25f);
}

// Whose change it is: after input reached the editor's window it is the user's, rendered and one
// undo step; without input it is the plug-in's own, kept in the state without either, and the
// user's next step starts from it. A report that changes nothing does nothing. Alike for a
// plug-in that reports its editor's edits and for one whose edits wait for a look.
TEST (PluginEffect, AChangeIsTheUsersOnlyAfterInputReachedItsEditor)
{
    struct Case
    {
        const char* plugin;
        bool input;
    };
    for (const auto& c : std::vector<Case> { { "Alpha", true }, { "Alpha", false }, { "Deferred", true }, { "Deferred", false } })
    {
        SCOPED_TRACE (juce::String (c.plugin) + (c.input ? " after input" : " without input"));
        EffectHost host;
        const auto effect = host.loaded (c.plugin);
        Watched watched (*effect);
        const auto& changes = watched.changes;
        const auto& commits = watched.commits;
        const auto editsWaitForALook = juce::String (c.plugin) == "Deferred";
        const auto edit = [&] (float value)
        {
            if (editsWaitForALook)
            {
                pluginOf (*effect).queueEditFromEditor (value);
                effect->takeEditorEdits();
            }
            else
            {
                pluginOf (*effect).editFromEditor (value);
            }
            testhost::pumpFor (PluginEffect::commitDelayMs * 2);
        };

        if (c.input)
            effect->noteEditorInput();
        edit (0.25f);
        EXPECT_EQ (effect->stateBlob, stateWithGain (0.25f));
        EXPECT_EQ (changes > 0, c.input);
        EXPECT_EQ (commits.size(), c.input ? 1u : 0u);
        EXPECT_EQ (effect->committedBlob, effect->stateBlob);

        const auto changesBefore = changes;
        effect->noteEditorInput();
        edit (0.25f);
        EXPECT_EQ (changes, changesBefore) << "a change of nothing";

        effect->noteEditorInput();
        edit (0.5f);
        ASSERT_EQ (commits.size(), c.input ? 2u : 1u);
        EXPECT_EQ (commits.back().before, stateWithGain (0.25f));
        EXPECT_EQ (commits.back().after, stateWithGain (0.5f));
    }
}

// A parameter read as NaN never equals itself: it must not make every look at the editor an
// edit, which would take the plug-in's own changes of its state (a count of its blocks here)
// as edits at every look.
TEST (PluginEffect, AParameterReadAsNaNMakesNoLookAtTheEditorAnEdit)
{
    EffectHost host;
    auto effect = host.loaded ("Metered");
    ASSERT_TRUE (std::isnan (effect->instance->getParameters()[1]->getValue()));
    int changes = 0;
    int commits = 0;
    effect->onChange = [&]
    {
        ++changes;
    };
    effect->onCommit = [&] (juce::MemoryBlock, juce::MemoryBlock)
    {
        ++commits;
    };

    for (int look = 0; look < 5; ++look)
    {
        effect->takeEditorEdits();
        testhost::pumpFor (20);
    }
    testhost::pumpFor (PluginEffect::commitDelayMs * 2);
    EXPECT_EQ (changes, 0);
    EXPECT_EQ (commits, 0);
}

TEST (PluginEffect, ChangesReportedOffTheMessageThreadAreHandledOnIt)
{
    EffectHost host;
    auto effect = host.loaded ("Alpha");
    int changes = 0;
    bool onMessageThread = false;
    effect->onChange = [&]
    {
        ++changes;
        onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
    };

    effect->noteEditorInput();
    std::thread audioThread ([&]
                             { pluginOf (*effect).editFromEditor (0.3f); });
    audioThread.join();
    EXPECT_EQ (changes, 0);
    ASSERT_TRUE (testhost::pumpUntil ([&]
                                      { return changes == 1; },
                                      2000));
    EXPECT_TRUE (onMessageThread);
    EXPECT_EQ (effect->stateBlob, stateWithGain (0.3f));

    // A report still queued when its effect is gone does nothing.
    std::thread lateThread ([&]
                            { pluginOf (*effect).editFromEditor (0.2f); });
    lateThread.join();
    effect.reset();
    testhost::pumpFor (50);
    EXPECT_EQ (changes, 1);
}

TEST (PluginEffect, RenderCopiesSnapshotTheStateAndLoadItOnce)
{
    EffectHost host;
    const auto effect = host.loaded ("Alpha");
    fakeplugins::Probe renderProbe;
    host.format->probe = &renderProbe;
    juce::String error;
    effect->renderEntry = std::make_shared<PluginRenderEntry>();
    EXPECT_FALSE (effect->rendersInBackground());
    effect->renderEntry->install (host.manager->createInstance (host.known ("Alpha"), 48000.0, 512, error));
    EXPECT_TRUE (effect->rendersInBackground());

    auto before = effect->cloneForRender();
    effect->setStateBlob (stateWithGain (0.5f));
    auto after = effect->cloneForRender();
    EXPECT_EQ (after->getName(), "Alpha");
    EXPECT_TRUE (after->getParameters().empty());

    EXPECT_EQ (renderedLevel (*before), 1.0f);
    EXPECT_EQ (renderProbe.stateLoads, 1);
    EXPECT_FLOAT_EQ (renderedLevel (*after), 0.5f);
    EXPECT_EQ (renderProbe.stateLoads, 2);
    EXPECT_FLOAT_EQ (renderedLevel (*after), 0.5f);
    EXPECT_FLOAT_EQ (renderedLevel (*after->clone()), 0.5f);
    EXPECT_EQ (renderProbe.stateLoads, 2);
    EXPECT_FLOAT_EQ (renderedLevel (*effect), 0.5f); // the editing instance took the state too

    // A freshly installed render instance loads the state on its next render.
    effect->renderEntry->install (host.manager->createInstance (host.known ("Alpha"), 48000.0, 512, error));
    EXPECT_FLOAT_EQ (renderedLevel (*after), 0.5f);
    EXPECT_EQ (renderProbe.stateLoads, 3);

    effect->renderEntry->markRenderInstanceFailed();
    EXPECT_FALSE (effect->rendersInBackground());
}

TEST (PluginEffect, RenderCopiesWithoutARenderInstanceLeaveTheRegion)
{
    EffectHost host;
    const auto effect = host.loaded ("Alpha");
    effect->setStateBlob (stateWithGain (0.5f));
    EXPECT_EQ (renderedLevel (*effect->cloneForRender()), 1.0f); // no entry
    effect->renderEntry = std::make_shared<PluginRenderEntry>();
    EXPECT_FALSE (effect->renderEntry->takeMissedRender());
    EXPECT_EQ (renderedLevel (*effect->cloneForRender()), 1.0f); // entry still waiting
    EXPECT_TRUE (effect->renderEntry->takeMissedRender());
    EXPECT_FALSE (effect->renderEntry->takeMissedRender());
}

TEST (PluginEffect, TheRenderInstanceIsDeletedOnTheMessageThread)
{
    EffectHost host;
    auto effect = host.loaded ("Alpha");
    juce::String error;
    effect->renderEntry = std::make_shared<PluginRenderEntry>();
    effect->renderEntry->install (host.manager->createInstance (host.known ("Alpha"), 48000.0, 512, error));
    auto proxy = effect->cloneForRender();
    effect.reset();

    const int before = FakePlugin::deletedOffMessageThread.load();
    std::thread worker ([&]
                        { proxy.reset(); });
    worker.join();
    testhost::pumpFor (50);
    EXPECT_EQ (FakePlugin::deletedOffMessageThread.load(), before);
}

namespace
{
struct RenderHost : EffectHost
{
    fakeplugins::Probe renderProbe;
    std::unique_ptr<PluginEffect> effect = loaded ("Alpha");

    // Gives the effect a render entry with a render instance that reports to renderProbe.
    RenderHost()
    {
        format->probe = &renderProbe;
        juce::String error;
        effect->renderEntry = std::make_shared<PluginRenderEntry>();
        effect->renderEntry->install (manager->createInstance (known ("Alpha"), 48000.0, 512, error));
    }
};

// Applies a render copy on a thread of its own, as the document's render worker does, while
// the message thread goes on handling messages.
float renderedLevelInBackground (Effect& effect)
{
    auto buffer = testsignals::constant (2, 1000, 1.0f);
    std::atomic<bool> done { false };
    std::thread worker ([&]
                        {
        effect.apply (buffer, Range (0, 1000), 48000.0);
        done = true; });
    testhost::pumpUntil ([&]
                         { return done.load(); });
    worker.join();
    return buffer.getSample (1, 999);
}
}

TEST (PluginEffect, ARenderCopyOnAWorkerOnlyProcessesThereAndLeavesTheRestToTheMessageThread)
{
    RenderHost host;
    host.effect->setStateBlob (stateWithGain (0.5f));
    const int offThreadBefore = FakePlugin::hostCallsOffMessageThread.load();

    const auto proxy = host.effect->cloneForRender();
    EXPECT_FLOAT_EQ (renderedLevelInBackground (*proxy), 0.5f);
    EXPECT_FLOAT_EQ (renderedLevelInBackground (*proxy), 0.5f);
    EXPECT_TRUE (testhost::pumpUntil ([&]
                                      { return host.renderProbe.releases == 2; },
                                      2000));
    EXPECT_EQ (host.renderProbe.stateLoads, 1);
    EXPECT_EQ (host.renderProbe.prepares, 2);
    EXPECT_EQ (host.renderProbe.blockSizes, (std::vector<int> { 512, 488, 512, 488 }));
    EXPECT_EQ (FakePlugin::hostCallsOffMessageThread.load(), offThreadBefore);
}

TEST (PluginEffect, AWorkerAskedToStopGivesUpWaitingForTheMessageThread)
{
    RenderHost host;
    host.effect->setStateBlob (stateWithGain (0.5f));
    const auto proxy = host.effect->cloneForRender();

    // The message thread handles no message meanwhile, as when it closes the document and
    // waits for the document's worker.
    auto buffer = testsignals::constant (2, 1000, 1.0f);
    std::atomic<bool> started { false };
    juce::ThreadPool worker (1);
    worker.addJob ([&]
                   {
        started = true;
        proxy->apply (buffer, Range (0, 1000), 48000.0); });
    while (! started.load())
        juce::Thread::sleep (1);
    juce::Thread::sleep (20);
    EXPECT_TRUE (worker.removeAllJobs (true, 5000));

    testhost::pumpFor (50); // the abandoned request runs nothing
    EXPECT_EQ (buffer.getSample (1, 999), 1.0f);
    EXPECT_EQ (host.renderProbe.prepares, 0);
    EXPECT_EQ (host.renderProbe.stateLoads, 0);
    EXPECT_TRUE (host.renderProbe.blockSizes.empty());
}

TEST (PluginEffect, SettlingParametersPreparesTheEditingInstanceOnlyOnce)
{
    EffectHost host;
    fakeplugins::Probe probe;
    host.format->probe = &probe;
    auto effect = host.loaded ("Deferred");

    for (const float value : { 0.5f, 0.25f, 0.75f })
        effect->setParameter ("p0", value);
    EXPECT_EQ (probe.prepares, 1);
    EXPECT_EQ (probe.releases, 0);
    EXPECT_EQ (effect->stateBlob, stateWithGain (0.75f));

    // A render prepares and releases it afresh; the next settle prepares it once again.
    EXPECT_FLOAT_EQ (renderedLevel (*effect), 0.75f);
    EXPECT_EQ (probe.prepares, 2);
    EXPECT_EQ (probe.releases, 1);
    effect->setParameter ("p0", 0.5f);
    effect->setParameter ("p0", 0.125f);
    EXPECT_EQ (probe.prepares, 3);
    EXPECT_EQ (effect->stateBlob, stateWithGain (0.125f));

    // The instance it leaves prepared is released with the effect.
    effect.reset();
    EXPECT_EQ (probe.releases, 2);
}

namespace
{
// A render copy applied as a render worker's job, to a buffer of its own.
struct BackgroundRender
{
    juce::AudioBuffer<float> buffer = testsignals::constant (2, 1000, 1.0f);
    std::atomic<bool> done { false };

    void start (juce::ThreadPool& worker, Effect& effect)
    {
        worker.addJob ([this, &effect]
                       {
            effect.apply (buffer, Range (0, 1000), 48000.0);
            done = true; });
    }

    float level() const { return buffer.getSample (1, 999); }
};

juce::uint32 millisecondsSince (juce::uint32 start)
{
    return juce::Time::getMillisecondCounter() - start;
}
}

TEST (PluginEffect, RendersOnTwoWorkersEachRenderWithTheStateTheyWereCopiedWith)
{
    RenderHost host;
    // Rounds with other states, since the order in which the two workers meet is the
    // scheduler's.
    for (const auto& [older, newer] : { std::pair { 0.5f, 0.25f }, std::pair { 0.75f, 0.125f }, std::pair { 0.375f, 0.625f } })
    {
        host.effect->setStateBlob (stateWithGain (older));
        const auto olderCopy = host.effect->cloneForRender();
        host.effect->setStateBlob (stateWithGain (newer));
        const auto newerCopy = host.effect->cloneForRender();

        // Both workers start before the message thread handles anything, as a snippet's render
        // of an older moment and the document's render of its newest one can.
        BackgroundRender newerRender, olderRender;
        juce::ThreadPool documentWorker (1), snippetWorker (1);
        newerRender.start (documentWorker, *newerCopy);
        juce::Thread::sleep (30);
        olderRender.start (snippetWorker, *olderCopy);
        juce::Thread::sleep (30);
        ASSERT_TRUE (testhost::pumpUntil ([&]
                                          { return newerRender.done && olderRender.done; },
                                          10000));
        EXPECT_FLOAT_EQ (newerRender.level(), newer);
        EXPECT_FLOAT_EQ (olderRender.level(), older);
    }
    EXPECT_TRUE (testhost::pumpUntil ([&]
                                      { return host.renderProbe.releases == host.renderProbe.prepares; },
                                      2000));
}

TEST (PluginEffect, ARenderWaitingForAnotherOnesRegionNeitherHoldsTheMessageThreadNorAStop)
{
    RenderHost host;
    testhost::RegionHold hold;
    hold.install (host.renderProbe);
    host.effect->setStateBlob (stateWithGain (0.5f));
    const auto olderCopy = host.effect->cloneForRender();
    host.effect->setStateBlob (stateWithGain (0.25f));
    const auto newerCopy = host.effect->cloneForRender();

    juce::ThreadPool snippetWorker (1), documentWorker (1);
    BackgroundRender olderRender, newerRender;
    olderRender.start (snippetWorker, *olderCopy);
    ASSERT_TRUE (testhost::pumpUntil ([&]
                                      { return hold.entered.load(); },
                                      5000));
    newerRender.start (documentWorker, *newerCopy);

    auto started = juce::Time::getMillisecondCounter();
    testhost::pumpFor (100);
    EXPECT_LT (millisecondsSince (started), 1000u) << "the message thread waited for the held region";

    // As the document's worker is stopped when its tab closes.
    started = juce::Time::getMillisecondCounter();
    EXPECT_TRUE (documentWorker.removeAllJobs (true, 2500));
    EXPECT_LT (millisecondsSince (started), 1000u) << "the stop waited for the held region";
    EXPECT_EQ (newerRender.level(), 1.0f);

    // A stop ends the held region at its next block, leaving the buffer as it was.
    snippetWorker.removeAllJobs (true, 0);
    hold.opened.signal();
    ASSERT_TRUE (testhost::pumpUntil ([&]
                                      { return olderRender.done.load(); },
                                      5000));
    EXPECT_EQ (olderRender.level(), 1.0f);
    EXPECT_EQ (host.renderProbe.blockSizes.size(), 1u);

    // The instance takes the next turn with that turn's own state.
    EXPECT_FLOAT_EQ (renderedLevelInBackground (*newerCopy), 0.25f);
    EXPECT_FLOAT_EQ (renderedLevelInBackground (*olderCopy), 0.5f);
}
