// The main component's side of snippets: capturing selections and effect chains, and
// inserting, dropping and applying snippets on the current document.
#include "app/SnippetChains.h"
#include "effects/EffectCatalogue.h"
#include "effects/Gain.h"
#include "effects/Overdub.h"
#include "effects/ParametricEQ.h"
#include "plugins/PluginEffect.h"
#include "storage/AudioBudget.h"
#include "storage/AudioDiskCache.h"
#include "tests/app/MainTestSupport.h"
#include "tests/document/FileSizeLimit.h"
#include "tests/document/ReadOnlyFolder.h"
#include "tests/document/SnippetAudio.h"
#include "tests/support/HeldEffect.h"
#include "tests/support/MessagePump.h"
#include "tests/support/StarvedEffect.h"
#include "tests/support/TestSignals.h"
#include "tests/support/plugins/TestHost.h"
#include "ui/look/MessageBoxes.h"

#include <optional>

namespace
{
using documenttest::loadSnippetAudio;

using apptest::MainTest;
using apptest::openNow;
using apptest::tabAt;

juce::String activePaneOf (MainComponent& main, const juce::String& pane)
{
    for (auto side : { SidePanel::Side::left, SidePanel::Side::right })
        if (main.getDocks().dock (side).getActivePaneName() == pane)
            return pane;
    return {};
}

int placeGain (AudioDocument& doc, Selection range, float db = 0.0f)
{
    Gain gain;
    gain.gainDb = db;
    return doc.applyEffect (gain, range, {});
}

juce::var paramsOf (std::initializer_list<std::pair<const char*, double>> values)
{
    juce::Array<juce::var> params;
    for (const auto& [id, value] : values)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("id", id);
        object->setProperty ("value", value);
        params.add (juce::var (object));
    }
    return params;
}

class MainSnippets : public MainTest
{
protected:
    MainComponent& startWithFile (double seconds = 1.0)
    {
        auto& main = start();
        openNow (main, writeWav ("a.wav", seconds));
        return main;
    }

    void captureBeforeThePluginCouldRender (bool ownInstanceMade);
    void captureWhoseRenderFails (bool noRoom);

    // After a snippet that could not be stored: the quit that waited for it stopped, nothing is
    // stored, and the next quit goes.
    void expectTheWaitingQuitStoppedAndTheNextGoes (MainComponent& main, int& quits)
    {
        EXPECT_EQ (quits, 0) << "the quit stops";
        EXPECT_TRUE (library().snippets.empty());
        main.confirmQuit ([&quits]
                          { ++quits; });
        testsupport::pumpMessages (30);
        EXPECT_EQ (quits, 1);
    }

    // Places an effect whose renders wait until the hold opens (closed now), and selects a
    // range to capture.
    std::shared_ptr<testsupport::Hold> holdTheRender()
    {
        doc().setRenderTiming (AudioDocument::RenderTiming::background);
        auto hold = std::make_shared<testsupport::Hold>();
        hold->closed = true;
        testsupport::HeldEffect held (0.5f, hold);
        doc().applyEffect (held, {}, {});
        timeline().setSelection ({ 20000, 30000 });
        return hold;
    }

    SnippetLibrary& library() { return component->getSnippetLibrary(); }
    AudioDocument& doc() { return tabAt (*component, 0)->document; }
    TimelineView& timeline() { return tabAt (*component, 0)->timeline; }
};

TEST_F (MainSnippets, CapturingASelectionStoresItsRenderedAudioAndStartsNamingIt)
{
    auto& main = startWithFile();
    placeGain (doc(), {}, -6.0f);
    timeline().setSelection ({ 1000, 3000 });

    main.captureSelectionToSnippet();
    // Copied and written on the capture's worker.
    ASSERT_TRUE (looktest::runUntil ([this]
                                     { return library().snippets.size() == 1; }));
    const auto& clip = library().snippets[0];
    EXPECT_EQ (clip.name, "Snippet 1");
    EXPECT_EQ (clip.type, 0);
    EXPECT_EQ (clip.frames, 2000);
    EXPECT_EQ (clip.sampleRate, 44100.0);
    EXPECT_EQ (activePaneOf (main, "Snippets"), "Snippets");
    EXPECT_EQ (main.getSnippetsPanel().getRenamingIndex(), 0);

    // The effects are in it: the stored clip is the rendered audio, not the source.
    juce::AudioBuffer<float> audio;
    double rate = 0.0;
    ASSERT_TRUE (loadSnippetAudio (library(), clip, audio, rate));
    EXPECT_NEAR (audio.getMagnitude (0, 0, 2000), doc().getRendered().toBuffer().getMagnitude (0, 1000, 2000), 1e-4f);
    EXPECT_LT (audio.getMagnitude (0, 0, 2000), 0.3f);

    // With nothing selected the whole document is stored.
    timeline().setSelection ({ 500, 500 });
    main.captureSelectionToSnippet();
    ASSERT_TRUE (looktest::runUntil ([this]
                                     { return library().snippets.size() == 2; }));
    EXPECT_EQ (library().snippets[1].name, "Snippet 2");
    EXPECT_EQ (library().snippets[1].frames, doc().getLength());
}

// A capture while a render is pending holds the selection as it was then: taken from the render
// when it lands unchanged, else rendered from the moment kept at the capture, whatever the
// document became meanwhile.
TEST_F (MainSnippets, ASelectionCapturedWhileARenderIsPendingHoldsWhatWasSelectedThen)
{
    auto& main = startWithFile (2.0);
    doc().setRenderTiming (AudioDocument::RenderTiming::background);
    auto hold = std::make_shared<testsupport::Hold>();
    hold->closed = true;
    testsupport::HeldEffect held (0.5f, hold);
    doc().applyEffect (held, {}, {});
    const Selection selected { 20000, 30000 };
    const auto expected = [this, selected]
    {
        auto clip = doc().copyRange (selected.start, selected.end - selected.start);
        clip.applyGain (0.5f);
        return clip;
    }();
    const auto clipHolds = [this] (size_t index, const juce::AudioBuffer<float>& wanted)
    {
        juce::AudioBuffer<float> audio;
        double rate = 0.0;
        if (! loadSnippetAudio (library(), library().snippets[index], audio, rate) || audio.getNumSamples() != wanted.getNumSamples())
            return false;
        for (int i = 0; i < audio.getNumSamples(); ++i)
            if (std::abs (audio.getSample (0, i) - wanted.getSample (0, i)) > 1e-4f)
                return false;
        return true;
    };

    // Unchanged until the render lands.
    timeline().setSelection (selected);
    main.captureSelectionToSnippet();
    EXPECT_TRUE (library().snippets.empty()) << "taken before the render landed";
    hold->closed = false;
    ASSERT_TRUE (looktest::runUntil ([this]
                                     { return library().snippets.size() == 1; }));
    EXPECT_TRUE (clipHolds (0, expected));
    // Landed later, it takes no keys from what the user does meanwhile.
    EXPECT_EQ (main.getSnippetsPanel().getRenameEditor(), nullptr);

    // A Delete before the selection and another setting, both made before the render lands.
    hold->closed = true;
    doc().setEffectParameter (doc().effects.front().id, "factor", 0.25f, true, 0.5f, false);
    timeline().setSelection (selected);
    main.captureSelectionToSnippet();
    const auto atCapture = [&]
    {
        auto clip = doc().copyRange (selected.start, selected.end - selected.start);
        clip.applyGain (0.25f);
        return clip;
    }();
    doc().deleteSelection ({ 0, 10000 });
    doc().setEffectParameter (doc().effects.front().id, "factor", 0.75f, true, 0.25f, false);
    hold->closed = false;
    ASSERT_TRUE (looktest::runUntil ([this]
                                     { return library().snippets.size() == 2; }));
    EXPECT_TRUE (clipHolds (1, atCapture));
    EXPECT_FALSE (main.getSnippetCapture().isRendering());
}

// The kept moment of a capture renders through an instance of the document's plug-in of its
// own, on the capture's worker: the document's renders and closing the tab meanwhile wait for
// none of it, and the snippet is still stored.
TEST_F (MainSnippets, ClosingATabWhileItsSnippetRendersAPluginWaitsForNoneOfIt)
{
    testhost::FakeHost host { { { "fake:gainer", "Gainer" } } };
    ASSERT_TRUE (host.scanToEnd());
    auto& main = startWithFile (2.0);
    doc().setRenderTiming (AudioDocument::RenderTiming::background);

    // The render instance, and only it, holds every region it renders at gain 0.25.
    host.format->creationsBeforeHolding = host.format->instancesCreated() + 1;
    PluginEffect effect (*host.manager, host.known ("Gainer"));
    const auto id = doc().applyEffect (effect, {}, {});
    fakeplugins::Probe probe;
    testhost::RegionHold hold;
    hold.heldGain = 0.25f;
    hold.install (probe);
    host.format->probe = &probe;
    host.format->runHeldCreations();
    ASSERT_TRUE (looktest::runUntil ([this]
                                     { return doc().isRenderCurrent() && ! doc().isRenderBusy(); }));

    // Captured while the render at 0.25 is pending; the document changes before it lands, so the
    // capture renders its kept moment, which is held in its region.
    doc().setEffectParameter (id, "p0", 0.25f, true, 1.0f, true);
    ASSERT_TRUE (looktest::runUntil ([&]
                                     { return hold.entered.load(); }));
    const Selection selected { 20000, 30000 };
    timeline().setSelection (selected);
    main.captureSelectionToSnippet();
    auto expected = doc().copyRange (selected.start, selected.end - selected.start);
    expected.applyGain (0.25f);
    hold.entered = false;
    doc().setEffectParameter (id, "p0", 0.5f, true, 0.25f, true);
    ASSERT_TRUE (looktest::runUntil ([&]
                                     { return main.getSnippetCapture().isRendering() && hold.entered.load(); }));

    // The document's next render lands while the snippet's is held, well before its hold would
    // give way by itself; the close waits for neither.
    doc().setEffectParameter (id, "p0", 0.125f, true, 0.5f, true);
    const auto documentLevel = [this]
    {
        return doc().getRendered().toBuffer().getMagnitude (0, 0, (int) doc().getLength());
    };
    const auto sourceLevel = doc().copyRange (0, doc().getLength()).getMagnitude (0, 0, (int) doc().getLength());
    EXPECT_TRUE (looktest::runUntil ([&]
                                     { return doc().isRenderCurrent() && std::abs (documentLevel() - 0.125f * sourceLevel) < 1e-3f; },
                                     1500));
    EXPECT_TRUE (main.getSnippetCapture().isRendering());
    const auto started = juce::Time::getMillisecondCounter();
    main.closeTabAt (0);
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 1000u);

    hold.opened.signal();
    ASSERT_TRUE (looktest::runUntil ([this]
                                     { return library().snippets.size() == 1; }));
    juce::AudioBuffer<float> audio;
    double rate = 0.0;
    ASSERT_TRUE (loadSnippetAudio (library(), library().snippets[0], audio, rate));
    ASSERT_EQ (audio.getNumSamples(), expected.getNumSamples());
    float largestDifference = 0.0f;
    for (int i = 0; i < audio.getNumSamples(); ++i)
        largestDifference = std::max (largestDifference, std::abs (audio.getSample (0, i) - expected.getSample (0, i)));
    EXPECT_LT (largestDifference, 1e-4f);
    host.format->probe = nullptr;
    testsupport::pumpMessages (50); // the plug-in instances go on this thread
}

// A capture made while the plug-in's render instance is still on its way, in a tab closed before
// it comes: the snippet holds the plug-in's result all the same, rendered through an instance of
// its own; when none can be made it holds the audio without the plug-in, and a box says so.
void MainSnippets::captureBeforeThePluginCouldRender (bool ownInstanceMade)
{
    testhost::FakeHost host { { { "fake:gainer", "Gainer" } } };
    ASSERT_TRUE (host.scanToEnd());
    auto& main = startWithFile (1.0);
    doc().setRenderTiming (AudioDocument::RenderTiming::background);

    // The editing instance comes at once, the render instance waits.
    host.format->creationsBeforeHolding = host.format->instancesCreated() + 1;
    PluginEffect effect (*host.manager, host.known ("Gainer"));
    const auto id = doc().applyEffect (effect, {}, {});
    doc().setEffectParameter (id, "p0", 0.5f, false, 1.0f, false);
    ASSERT_FALSE (doc().isRenderCurrent());
    const Selection selected { 10000, 20000 };
    const auto untouched = doc().copyRange (selected.start, selected.end - selected.start);
    timeline().setSelection (selected);
    main.captureSelectionToSnippet();

    apptest::BoxAnswers boxes (1); // "Discard", and the one button of a warning
    main.doCommand (CommandIds::closeTab);
    ASSERT_TRUE (looktest::runUntil ([&main]
                                     { return main.getTabs().getNumTabs() == 0; }));
    // A quit waits for the snippet; one stored without its plug-in is told, and the user
    // decides again.
    int quits = 0;
    main.confirmQuit ([&quits]
                      { ++quits; });
    EXPECT_EQ (quits, 0);
    // The document's render instance comes once it has closed; the snippet's own after it.
    if (! ownInstanceMade)
        host.format->creationsAllowed = host.format->instancesCreated() + 1;
    host.format->runHeldCreations();
    ASSERT_TRUE (looktest::runUntil ([this]
                                     { return library().snippets.size() == 1; }));
    juce::AudioBuffer<float> audio;
    double rate = 0.0;
    ASSERT_TRUE (loadSnippetAudio (library(), library().snippets[0], audio, rate));
    ASSERT_EQ (audio.getNumSamples(), untouched.getNumSamples());
    const auto gain = ownInstanceMade ? 0.5f : 1.0f;
    for (int i = 0; i < audio.getNumSamples(); i += 97)
        ASSERT_NEAR (audio.getSample (0, i), gain * untouched.getSample (0, i), 1e-4f) << i;

    testsupport::pumpMessages (50);
    const auto told = std::any_of (boxes.asked.begin(), boxes.asked.end(), [] (const MessageBoxes::Box& box)
                                   { return box.title == "Snippet stored without a plugin" && box.message.contains ("Gainer"); });
    EXPECT_EQ (told, ! ownInstanceMade);
    EXPECT_EQ (quits, ownInstanceMade ? 1 : 0);
    stop();
    testsupport::pumpMessages (50); // the plug-in instances go on this thread
}

TEST_F (MainSnippets, ASnippetCapturedBeforeThePluginCouldRenderHoldsItThoughItsTabCloses)
{
    captureBeforeThePluginCouldRender (true);
}

TEST_F (MainSnippets, ASnippetThatCannotHaveItsPluginSaysSo)
{
    captureBeforeThePluginCouldRender (false);
}

// The tab closed with Discard before the render lands: the snippet asked for is stored all the
// same, from the moment kept at the capture.
TEST_F (MainSnippets, ASelectionCapturedWhileARenderIsPendingIsStoredThoughItsTabCloses)
{
    auto& main = startWithFile (2.0);
    doc().setRenderTiming (AudioDocument::RenderTiming::background);
    auto hold = std::make_shared<testsupport::Hold>();
    hold->closed = true;
    testsupport::HeldEffect held (0.5f, hold);
    doc().applyEffect (held, {}, {});
    const Selection selected { 20000, 30000 };
    auto expected = doc().copyRange (selected.start, selected.end - selected.start);
    expected.applyGain (0.5f);

    timeline().setSelection (selected);
    main.captureSelectionToSnippet();
    {
        apptest::BoxAnswers boxes (1); // "Discard"
        main.doCommand (CommandIds::closeTab);
        ASSERT_TRUE (looktest::runUntil ([&main]
                                         { return main.getTabs().getNumTabs() == 0; }));
    }
    EXPECT_TRUE (library().snippets.empty()) << "taken before its render could run";
    hold->closed = false;
    ASSERT_TRUE (looktest::runUntil ([this]
                                     { return library().snippets.size() == 1; }));
    juce::AudioBuffer<float> audio;
    double rate = 0.0;
    ASSERT_TRUE (loadSnippetAudio (library(), library().snippets[0], audio, rate));
    ASSERT_EQ (audio.getNumSamples(), expected.getNumSamples());
    for (int i = 0; i < audio.getNumSamples(); i += 97)
        ASSERT_NEAR (audio.getSample (0, i), expected.getSample (0, i), 1e-4f) << i;
    EXPECT_FALSE (main.getSnippetCapture().isRendering());
}

// A quit asked for while a snippet waits for its render, or is being written, waits for it as
// for a save, and the status row says so meanwhile; then it asks about the changes as usual.
TEST_F (MainSnippets, AQuitWaitsForASnippetStillBeingStored)
{
    auto& main = startWithFile (2.0);
    const auto hold = holdTheRender();
    main.captureSelectionToSnippet();
    apptest::BoxAnswers boxes (0); // "Quit Without Saving"
    int quits = 0;
    main.confirmQuit ([&]
                      { ++quits; });
    testsupport::pumpMessages (30);
    EXPECT_EQ (quits, 0) << "the quit waits for the snippet";
    EXPECT_TRUE (boxes.asked.empty());
    EXPECT_TRUE (main.getStatusBar().getInfoText().endsWith (juce::String::fromUTF8 ("  |  Storing a snippet\xe2\x80\xa6")))
        << main.getStatusBar().getInfoText();

    hold->closed = false;
    ASSERT_TRUE (looktest::runUntil ([&quits]
                                     { return quits == 1; }));
    EXPECT_EQ (library().snippets.size(), 1u);
    ASSERT_EQ (boxes.asked.size(), 1u);
    EXPECT_EQ (boxes.asked[0].title, "Unsaved changes");
    EXPECT_FALSE (main.getStatusBar().getInfoText().contains ("snippet"));
}

// A snippet whose file cannot be written is not dropped without a word: the user is told why,
// and a quit that waited for it stops, as for a failed export; the next quit goes.
TEST_F (MainSnippets, ASnippetThatCannotBeWrittenSaysWhyAndStopsTheQuitWaitingForIt)
{
    auto& main = startWithFile (2.0);
    const auto hold = holdTheRender();
    main.captureSelectionToSnippet();
    apptest::BoxAnswers boxes (0);
    int quits = 0;
    main.confirmQuit ([&]
                      { ++quits; });
    {
        // The disk fills up while the clip is written.
        const documenttest::FileSizeLimit full (4096);
        hold->closed = false;
        ASSERT_TRUE (looktest::runUntil ([&main]
                                         { return ! main.isSavingFiles(); }));
    }
    testsupport::pumpMessages (30);
    ASSERT_EQ (boxes.asked.size(), 1u);
    EXPECT_EQ (boxes.asked[0].title, "Snippet not stored");
    EXPECT_EQ (boxes.asked[0].message, "\"Snippet 1\" was not stored. Could not write the clip. The file is too large for this disk.");
    EXPECT_FALSE (main.getStatusBar().getInfoText().contains ("snippet"));
    expectTheWaitingQuitStoppedAndTheNextGoes (main, quits);
}

// The tab closed before the render lands: the snippet's own render of the moment kept finds no
// room, or an effect in it cannot render. That is not the moment captured: it is not stored, the
// user is told why, and a quit that waited for it stops, as for a failed export.
void MainSnippets::captureWhoseRenderFails (bool noRoom)
{
    auto& main = startWithFile (2.0);
    const auto hold = holdTheRender();
    testsupport::StarvedEffect starved;
    starved.starve = ! noRoom;
    doc().applyEffect (starved, { 0, 1000 }, {});
    main.captureSelectionToSnippet();
    int quits = 0;
    main.confirmQuit ([&]
                      { ++quits; });
    apptest::BoxAnswers boxes (1); // "Discard"
    {
        std::optional<AudioBudget::ScopedMachine> machine;
        std::optional<AudioDiskCache::ScopedFreeSpace> full;
        if (noRoom)
        {
            machine.emplace (1 << 20);
            full.emplace (0);
        }
        main.doCommand (CommandIds::closeTab);
        ASSERT_TRUE (looktest::runUntil ([&main]
                                         { return main.getTabs().getNumTabs() == 0; }));
        hold->closed = false;
        ASSERT_TRUE (looktest::runUntil ([&main]
                                         { return ! main.isSavingFiles(); }));
    }
    testsupport::pumpMessages (30);
    ASSERT_EQ (boxes.asked.size(), 2u);
    EXPECT_EQ (boxes.asked[0].title, "Save changes?");
    EXPECT_EQ (boxes.asked[1].title, "Snippet not stored");
    const auto said = noRoom ? juce::String ("\"Snippet 1\" was not stored. The disk is full: ")
                             : juce::String ("\"Snippet 1\" was not stored. Starved could not render: there was not enough memory.");
    EXPECT_TRUE (boxes.asked[1].message.startsWith (said)) << boxes.asked[1].message;
    expectTheWaitingQuitStoppedAndTheNextGoes (main, quits);
}

TEST_F (MainSnippets, ASnippetWhoseRenderFindsNoRoomSaysWhyAndStopsTheQuitWaitingForIt)
{
    captureWhoseRenderFails (true);
}

TEST_F (MainSnippets, ASnippetWhoseRenderAnEffectCouldNotFinishSaysWhyAndStopsTheQuitWaitingForIt)
{
    captureWhoseRenderFails (false);
}

TEST_F (MainSnippets, CapturingEffectsAsksAboutThoseBesideTheClickedOnesRegion)
{
    auto& main = startWithFile (2.0);
    for (int i = 1; i <= 9; ++i)
        placeGain (doc(), { 40000 + 100 * i, 40050 + 100 * i });
    // 3 lies apart, 5 overlaps 9, 9 is the one clicked.
    doc().setEffectRegion (3, 0, 10000, false, {}, false);
    doc().setEffectRegion (5, 25000, 35000, false, {}, false);
    doc().setEffectRegion (9, 20000, 30000, false, {}, false);
    doc().setEffectParameter (5, "db", 5.0f, false, 0.0f, false);
    doc().setEffectParameter (9, "db", 9.0f, false, 0.0f, false);

    std::vector<MessageBoxes::Box> asked;
    int answer = 1;
    MessageBoxes::ScopedResponder boxes ([&] (const MessageBoxes::Box& box)
                                         {
                                             asked.push_back (box);
                                             return answer; });

    main.captureEffectToSnippet ({ 9, 3, 5 }, 9);
    testsupport::pumpMessages (20);
    ASSERT_EQ (asked.size(), 1u);
    EXPECT_EQ (asked[0].title, "Some effects don't fit this snippet");
    EXPECT_EQ (asked[0].buttons, (juce::StringArray { "Continue", "Cancel" }));
    EXPECT_EQ (asked[0].message, "1 selected effect doesn't overlap the chain's region. A snippet is a serial chain that processes one "
                                 "region, so it can't be included.\n\nContinue to save the 2 overlapping effects, or cancel and reselect.");
    EXPECT_TRUE (library().snippets.empty()) << "Cancel stores nothing";

    answer = 0;
    main.captureEffectToSnippet ({ 9, 3, 5 }, 9);
    testsupport::pumpMessages (20);
    ASSERT_EQ (library().snippets.size(), 1u);
    const auto& chain = library().snippets[0];
    EXPECT_EQ (chain.type, 1);
    ASSERT_EQ (chain.steps.size(), 2u);
    EXPECT_EQ ((double) chain.steps[0].params[0]["value"], 5.0) << "stack order: 5 before 9";
    EXPECT_EQ ((double) chain.steps[1].params[0]["value"], 9.0);
    EXPECT_EQ (main.getSnippetsPanel().getRenamingIndex(), 0);

    // Effects that all overlap are stored without a question.
    asked.clear();
    main.captureEffectToSnippet ({ 5, 9 }, 5);
    EXPECT_TRUE (asked.empty());
    EXPECT_EQ (library().snippets.size(), 2u);

    // Nothing chosen, or nothing of the stack: nothing at all.
    main.captureEffectToSnippet ({}, 5);
    main.captureEffectToSnippet ({ 77 }, 77);
    EXPECT_EQ (library().snippets.size(), 2u);
    EXPECT_TRUE (asked.empty());
}

TEST_F (MainSnippets, TheChainIsAnchoredOnTheClickedEffectOrElseTheFirstChosen)
{
    startWithFile();
    const auto a = placeGain (doc(), { 0, 1000 });
    const auto b = placeGain (doc(), { 1000, 2000 }); // touches a: no overlap
    const auto c = placeGain (doc(), { 1500, 2500 });

    struct Case
    {
        std::vector<int> chosen;
        int clicked;
        size_t steps;
        int skipped;
    };
    const Case cases[] = {
        { { a, b, c }, b, 2, 1 },
        { { a, b, c }, 99, 1, 2 }, // not among them: a, the first in stack order
        { { c, b }, a, 2, 0 },     // b first in the stack
        { { a, b }, a, 1, 1 },
    };
    for (const auto& k : cases)
    {
        const auto capture = snippetchains::captureChain (doc(), k.chosen, k.clicked);
        EXPECT_EQ (capture.steps.size(), k.steps) << k.clicked;
        EXPECT_EQ (capture.skipped, k.skipped) << k.clicked;
    }

    EXPECT_EQ (snippetchains::skippedQuestion (2, 1),
               "2 selected effects don't overlap the chain's region. A snippet is a serial chain that processes one region, so "
               "they can't be included.\n\nContinue to save the 1 overlapping effect, or cancel and reselect.");
}

TEST_F (MainSnippets, AStepKeepsEveryParameterWithItsLabelsAndChoices)
{
    auto fade = EffectSerialization::createEffectByName ("Fade Out");
    ASSERT_NE (fade, nullptr);
    const auto step = snippetchains::stepFromEffect (*fade);
    EXPECT_EQ (step.effectName, "Fade Out");
    EXPECT_TRUE (step.pluginXml.isEmpty());
    EXPECT_TRUE (step.pluginState.isEmpty());

    const auto params = fade->getParameters();
    ASSERT_EQ (step.params.size(), (int) params.size());
    for (int i = 0; i < (int) params.size(); ++i)
    {
        auto* object = step.params[i].getDynamicObject();
        ASSERT_NE (object, nullptr);
        const auto& p = params[(size_t) i];
        const auto& props = object->getProperties();
        EXPECT_EQ (props.getName (0).toString(), "id");
        EXPECT_EQ (props.getName (4).toString(), "isChoice");
        EXPECT_EQ (props["id"].toString(), p.id);
        EXPECT_EQ ((double) props["value"], (double) p.value);
        EXPECT_EQ (props["label"].toString(), p.label);
        EXPECT_EQ (props["unit"].toString(), p.unit);
        EXPECT_EQ ((bool) props["isChoice"], p.isChoice);
        EXPECT_EQ (props.contains ("choices"), p.isChoice);
        if (p.isChoice)
        {
            EXPECT_EQ (props["choices"].size(), p.choices.size());
        }
    }
}

TEST_F (MainSnippets, StepsBuildTheirEffectsWithTheirSettings)
{
    auto& main = startWithFile();

    auto eq = main.buildEffectFromStep ({ "EQ", paramsOf ({ { "b0_freq", 100.0 }, { "b4_gain", 3.0 } }), {}, {} });
    ASSERT_NE (dynamic_cast<ParametricEQ*> (eq.get()), nullptr);
    EXPECT_EQ (dynamic_cast<ParametricEQ&> (*eq).bands.size(), 5u);
    EXPECT_EQ (dynamic_cast<ParametricEQ&> (*eq).bands[0].freqHz, 100.0f);
    EXPECT_EQ (dynamic_cast<ParametricEQ&> (*eq).bands[4].gainDb, 3.0f);
    EXPECT_EQ (dynamic_cast<ParametricEQ&> (*main.buildEffectFromStep ({ "EQ", {}, {}, {} })).bands.size(), 1u);

    auto gain = main.buildEffectFromStep ({ "Gain", paramsOf ({ { "db", 6.0 } }), {}, {} });
    ASSERT_NE (dynamic_cast<Gain*> (gain.get()), nullptr);
    EXPECT_EQ (dynamic_cast<Gain&> (*gain).gainDb, 6.0f);

    EXPECT_EQ (main.buildEffectFromStep ({ "eq", {}, {}, {} }), nullptr) << "names are exact";
    EXPECT_EQ (main.buildEffectFromStep ({ "Gain", {}, "<not a description", {} }), nullptr);

    // A plug-in comes back with its description and state, not its parameters.
    juce::PluginDescription description;
    description.name = "Crusher";
    description.pluginFormatName = "LV2";
    description.fileOrIdentifier = "urn:example:crusher";
    const juce::MemoryBlock state ("state!", 6);
    auto plugin = main.buildEffectFromStep ({ "Crusher", {}, description.createXml()->toString(), state.toBase64Encoding() });
    auto* hosted = dynamic_cast<PluginEffect*> (plugin.get());
    ASSERT_NE (hosted, nullptr);
    EXPECT_EQ (hosted->description.name, "Crusher");
    EXPECT_EQ (hosted->stateBlob, state);
    const auto again = snippetchains::stepFromEffect (*hosted);
    EXPECT_EQ (again.pluginState, state.toBase64Encoding());
    EXPECT_TRUE (again.pluginXml.contains ("urn:example:crusher"));
}

TEST_F (MainSnippets, ApplyingAChainPlacesItsBuildableStepsAndSelectsTheFirst)
{
    auto& main = startWithFile();
    library().addEffect ("chain", { { "Gain", paramsOf ({ { "db", -3.0 } }), {}, {} }, { "Nonesuch", {}, {}, {} }, { "EQ", paramsOf ({ { "b1_freq", 300.0 } }), {}, {} } });
    library().addEffect ("nothing", { { "Nonesuch", {}, {}, {} } });
    main.getSnippetLibrary().addFromBuffer ("clip", testsignals::constant (1, 100, 0.1f), 44100.0);
    timeline().setSelection ({ 100, 900 });

    main.applyEffectSnippet (0);
    ASSERT_EQ (doc().effects.size(), 2u);
    EXPECT_EQ (doc().effects[0].effect->getName(), "Gain");
    EXPECT_EQ (doc().effects[1].effect->getName(), "EQ");
    EXPECT_EQ (doc().effects[0].region.start, 100);
    EXPECT_EQ (doc().effects[0].region.end, 900);
    EXPECT_EQ (main.getInspector().getEffectId(), doc().effects[0].id);

    for (int index : { 1, 2, 3, -1 }) // nothing buildable, a clip, outside the library
        main.applyEffectSnippet (index);
    EXPECT_EQ (doc().effects.size(), 2u);

    doc().undo();
    EXPECT_TRUE (doc().effects.empty()) << "one undo step";
}

TEST_F (MainSnippets, InsertingAClipGoesInAtThePlayheadOrOverTheSelection)
{
    auto& main = startWithFile();
    const auto length = doc().getLength();
    library().addFromBuffer ("clip", testsignals::constant (2, 1000, 0.25f), 44100.0);
    const auto clip = library().snippets[0];

    // The clip is read on the library's worker and lands a moment later.
    const auto landed = [this] (juce::int64 expectedLength)
    {
        return looktest::runUntil ([this, expectedLength]
                                   { return doc().getLength() == expectedLength; });
    };
    main.getAudioEngine().setPosition (500);
    main.insertSnippet (clip);
    ASSERT_TRUE (landed (length + 1000));
    EXPECT_EQ (timeline().selection.start, 500);
    EXPECT_EQ (timeline().selection.end, 1500);

    timeline().setSelection ({ 2000, 2200 });
    main.insertSnippet (clip);
    ASSERT_TRUE (landed (length + 1800)) << "the selection was replaced";
    EXPECT_EQ (timeline().selection.start, 2000);
    EXPECT_EQ (timeline().selection.end, 3000);

    library().addEffect ("chain", { { "Gain", {}, {}, {} } });
    main.insertSnippet (library().snippets[1]);
    testsupport::pumpMessages (50);
    EXPECT_EQ (doc().getLength(), length + 1800) << "a chain is no clip";
}

TEST_F (MainSnippets, DroppedClipsInsertReplaceOrOverdub)
{
    auto& main = startWithFile (2.0);
    const auto length = doc().getLength();
    library().addFromBuffer ("second", testsignals::constant (1, 48000, 0.25f), 48000.0);
    library().addEffect ("chain", { { "Gain", {}, {}, {} } });

    // The clip is read on the library's worker and placed a moment later.
    const auto settled = [&main]
    {
        return looktest::runUntil ([&main]
                                   { return ! main.getSnippetLibrary().isReading(); });
    };
    // A one-second clip at 48 kHz overdubbed on 44.1 kHz covers 44100 samples.
    main.dropSnippet (0, 1000, 2);
    ASSERT_TRUE (settled());
    ASSERT_EQ (doc().effects.size(), 1u);
    auto* overdub = dynamic_cast<Overdub*> (doc().effects[0].effect.get());
    ASSERT_NE (overdub, nullptr);
    EXPECT_EQ (overdub->sourceLabel, "second");
    EXPECT_EQ (overdub->sourceRate, 48000.0);
    EXPECT_EQ (doc().effects[0].region.start, 1000);
    EXPECT_EQ (doc().effects[0].region.end, 1000 + 44100);
    EXPECT_EQ (main.getInspector().getEffectId(), doc().effects[0].id);
    EXPECT_EQ (doc().getLength(), length);

    timeline().setSelection ({ 300, 300 });
    main.dropSnippet (0, 1000, 1);
    ASSERT_TRUE (settled());
    EXPECT_EQ (doc().getLength(), length) << "nothing to replace";

    // Adapted to the document's rate on its worker as well.
    main.dropSnippet (0, 700, 0);
    ASSERT_TRUE (settled());
    ASSERT_TRUE (looktest::runUntil ([&]
                                     { return ! doc().isAdaptingClip(); }));
    EXPECT_EQ (doc().getLength(), length + 44100);
    EXPECT_EQ (timeline().selection.start, 700);
    EXPECT_EQ (timeline().selection.end, 700 + 44100);

    timeline().setSelection ({ 100, 200 });
    main.dropSnippet (0, 5000, 1);
    ASSERT_TRUE (settled());
    ASSERT_TRUE (looktest::runUntil ([&]
                                     { return ! doc().isAdaptingClip(); }));
    EXPECT_EQ (doc().getLength(), length + 2 * 44100 - 100);
    EXPECT_EQ (timeline().selection.start, 100);

    for (const auto& [index, mode] : std::initializer_list<std::pair<int, int>> { { 1, 0 }, { 5, 0 }, { -1, 0 }, { 0, 3 } })
        main.dropSnippet (index, 0, mode);
    ASSERT_TRUE (settled());
    testsupport::pumpMessages (50);
    EXPECT_EQ (doc().getLength(), length + 2 * 44100 - 100);
    EXPECT_EQ (doc().effects.size(), 1u);
}

// A file dropped on the snippets pane is stored on the library's worker: a quit asked meanwhile
// waits for it. One that cannot be read, or that a read-only store cannot take, is not dropped
// without a word: the user is told why, and the quit stops, as for a failed export.
TEST_F (MainSnippets, AFileAddedToTheSnippetsIsWaitedForAndOneThatCannotBeSaysWhy)
{
    auto& main = start();
    const auto broken = folder.getChildFile ("broken.wav");
    ASSERT_TRUE (broken.replaceWithText ("RIFF, but no audio"));
    struct Case
    {
        juce::File file;
        bool readOnlyStore;
        juce::String said; // empty: stored
    };
    const std::vector<Case> cases {
        { writeWav ("take.wav", 2.0), false, {} },
        { broken, false, "\"broken.wav\" was not added to the snippets. Could not read: " + broken.getFullPathName() },
        { writeWav ("locked.wav", 0.5), true, "\"locked.wav\" was not added to the snippets. " },
    };
    for (const auto& c : cases)
    {
        const auto stored = library().snippets.size();
        apptest::BoxAnswers boxes (0);
        int quits = 0;
        {
            std::optional<documenttest::ReadOnlyFolder> locked;
            if (c.readOnlyStore)
                locked.emplace (library().directory());
            main.getSnippetsPanel().filesDropped ({ c.file.getFullPathName() }, 0, 0);
            main.confirmQuit ([&]
                              { ++quits; });
            EXPECT_EQ (quits, 0) << c.file.getFileName() << ": the quit waits for the file";
            ASSERT_TRUE (looktest::runUntil ([&main]
                                             { return ! main.isSavingFiles(); }));
        }
        testsupport::pumpMessages (30);
        if (c.said.isEmpty())
        {
            EXPECT_EQ (library().snippets.size(), stored + 1);
            EXPECT_TRUE (boxes.asked.empty());
            EXPECT_EQ (quits, 1);
            continue;
        }
        EXPECT_EQ (library().snippets.size(), stored) << c.file.getFileName();
        EXPECT_EQ (quits, 0) << c.file.getFileName() << ": the quit stops";
        ASSERT_EQ (boxes.asked.size(), 1u) << c.file.getFileName();
        EXPECT_EQ (boxes.asked[0].title, "Snippet not stored");
        EXPECT_TRUE (boxes.asked[0].message.startsWith (c.said)) << boxes.asked[0].message;
        if (c.readOnlyStore)
        {
            EXPECT_GT (boxes.asked[0].message.length(), c.said.length()) << "says why";
        }
    }
}

// A snippet whose file has gone, or no longer reads, says so when it is inserted, dropped or
// previewed.
TEST_F (MainSnippets, ASnippetThatCannotBeReadSaysSoWhenInsertedDroppedOrPreviewed)
{
    auto& main = startWithFile();
    const auto length = doc().getLength();
    ASSERT_EQ (library().addFromBuffer ("gone", testsignals::constant (1, 4410, 0.25f), 44100.0), 0);
    ASSERT_EQ (library().addFromBuffer ("garbled", testsignals::constant (1, 4410, 0.25f), 44100.0), 1);
    ASSERT_TRUE (library().snippets[0].file.deleteFile());
    ASSERT_TRUE (library().snippets[1].file.replaceWithText ("not audio"));
    struct Way
    {
        std::function<void (int index)> act;
        const char* how;
        const char* title;
    };
    const Way ways[] = {
        { [&main, this] (int index)
          { main.insertSnippet (library().snippets[(size_t) index]); },
          "inserted", "Snippet not inserted" },
        { [&main] (int index)
          { main.dropSnippet (index, 0, 0); },
          "dropped", "Snippet not inserted" },
        { [&main] (int index)
          { main.getSnippetsPanel().togglePreview (index); },
          "previewed", "Snippet not played" },
    };
    for (const auto& [place, how, title] : ways)
    {
        for (const int index : { 0, 1 })
        {
            apptest::BoxAnswers boxes (0);
            place (index);
            ASSERT_TRUE (looktest::runUntil ([&main]
                                             { return ! main.getSnippetLibrary().isReading(); }));
            testsupport::pumpMessages (30);
            ASSERT_EQ (boxes.asked.size(), 1u) << how << " " << index;
            EXPECT_EQ (boxes.asked[0].title, title);
            const auto file = library().snippets[(size_t) index].file.getFullPathName();
            const auto said = index == 0 ? "\"gone\" could not be read. The snippet's file is missing: " + file
                                         : "\"garbled\" could not be read. Could not read: " + file;
            EXPECT_TRUE (boxes.asked[0].message.startsWith (said)) << boxes.asked[0].message;
        }
    }
    EXPECT_EQ (doc().getLength(), length);
    EXPECT_EQ (main.getSnippetsPanel().getPreviewIndex(), -1);
}

TEST_F (MainSnippets, TheTimeLinesSnippetCallbacksActOnlyForTheCurrentTab)
{
    auto& main = startWithFile();
    openNow (main, writeWav ("b.wav", 1.0));
    ASSERT_EQ (main.getTabs().getNumTabs(), 2);
    auto& background = *tabAt (main, 0);
    auto& current = *tabAt (main, 1);
    ASSERT_EQ (main.activeTab(), &current);
    library().addFromBuffer ("clip", testsignals::constant (2, 1000, 0.25f), 44100.0);
    library().addEffect ("chain", { { "Gain", {}, {}, {} } });
    const auto length = background.document.getLength();

    background.timeline.onSnippetDropped (0, 0, SnippetDropMode::Insert);
    background.timeline.onEffectSnippetDropped (1);
    background.timeline.onCreateSnippet ({ 0, 100 });
    testsupport::pumpMessages (200); // a clip would be kept on the capture's worker
    EXPECT_EQ (background.document.getLength(), length);
    EXPECT_TRUE (background.document.effects.empty());
    EXPECT_EQ (library().snippets.size(), 2u);

    current.timeline.onSnippetDropped (0, 0, SnippetDropMode::Insert);
    ASSERT_TRUE (looktest::runUntil ([&]
                                     { return current.document.getLength() == length + 1000; }));
    current.timeline.onEffectSnippetDropped (1);
    EXPECT_EQ (current.document.effects.size(), 1u);
    current.timeline.setSelection ({ 0, 100 });
    current.timeline.onCreateSnippet ({ 0, 100 });
    ASSERT_TRUE (looktest::runUntil ([this]
                                     { return library().snippets.size() == 3; }));
    EXPECT_EQ (library().snippets[2].frames, 100);
}

TEST_F (MainSnippets, NothingHappensWithoutATab)
{
    auto& main = start();
    main.getSnippetLibrary().addFromBuffer ("clip", testsignals::constant (1, 100, 0.1f), 44100.0);
    main.captureSelectionToSnippet();
    main.captureEffectToSnippet ({ 1 }, 1);
    main.insertSnippet (main.getSnippetLibrary().snippets[0]);
    main.dropSnippet (0, 0, 0);
    main.applyEffectSnippet (0);
    EXPECT_EQ (main.getSnippetLibrary().snippets.size(), 1u);
    EXPECT_EQ (main.getTabs().getNumTabs(), 0);
}

TEST_F (MainSnippets, TheQuestionsAnswerFindsTheWindowGone)
{
    auto& main = startWithFile();
    placeGain (doc(), { 0, 100 });
    placeGain (doc(), { 5000, 6000 });
    MessageBoxes::ScopedResponder boxes ([] (const MessageBoxes::Box&)
                                         { return 0; });
    main.captureEffectToSnippet ({ 1, 2 }, 1);
    stop(); // the answer arrives after the main component went
    SnippetLibrary reopened;
    EXPECT_TRUE (reopened.snippets.empty());
}
} // namespace
