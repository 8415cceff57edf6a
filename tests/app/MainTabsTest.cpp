// Following the current tab: the engine, panes, title and status line, and what background
// tabs may not do.
#include "effects/Gain.h"
#include "tests/app/MainTestSupport.h"
#include "tests/support/HeldEffect.h"
#include "tests/support/MessagePump.h"

namespace
{
using apptest::MainTest;
using apptest::openNow;
using apptest::tabAt;

// Opens generated WAV files as tabs of a main component and checks that the engine, inspector,
// title, status line and transport bar follow the current one. Tabs share these parts, so a switch
// has to retarget them and a background tab must leave them alone. Changes arrive as messages or
// on a timer tick, so the tests dispatch or pump messages, or call timerCallback themselves,
// before they look. Where a render has to stay pending, a held effect blocks it until the test
// lets it go.
class MainTabsTest : public MainTest
{
protected:
    // Two tabs, the second current: a one-second and a three-second file.
    MainComponent& startWithTwoTabs()
    {
        auto& main = start();
        main.setBounds (0, 0, MainComponent::defaultWidth, MainComponent::defaultHeight);
        // The order of opening matters: the short file gets index 0, and the long one, opened
        // last, gets index 1 and stays current.
        openNow (main, writeWav ("short.wav", 1.0));
        openNow (main, writeWav ("long.wav", 3.0));
        return main;
    }
};

TEST_F (MainTabsTest, ASwitchRetargetsTheEngineAndPanesAndStopsPlayback)
{
    auto& main = startWithTwoTabs();
    auto& engine = main.getAudioEngine();
    auto* shortTab = tabAt (main, 0);
    auto* longTab = tabAt (main, 1);
    ASSERT_EQ (main.activeTab(), longTab);

    // The loop is set in the engine and in the transport bar, and playback is started, so that the
    // switch has something to reset. Without this the two EXPECT_FALSE checks after it would pass
    // even if a switch did nothing.
    engine.setLoop (true, { 0, 1000 });
    main.getTransportBar().setLoop (true);
    engine.play();
    ASSERT_TRUE (engine.playing.load());

    main.getTabs().setCurrentTabIndex (0);
    EXPECT_FALSE (engine.playing.load());
    EXPECT_FALSE (engine.looping.load());
    EXPECT_EQ (main.getObservedDocument(), &shortTab->document);
    EXPECT_EQ (main.getChat().document, &shortTab->document);
    EXPECT_EQ (main.getChat().documentName, "short.wav");
    // No effect was selected in the short tab's lane, so the inspector has no document to show.
    EXPECT_EQ (main.getInspector().getDocument(), nullptr);
    EXPECT_EQ (main.getTitleBar().layoutTitle().suffix, juce::String::fromUTF8 ("  —  short.wav"));
    EXPECT_EQ (main.getStatusBar().getInfoText(), "44.1 kHz  |  16-bit  |  Stereo  |  1.000 s");

    // The engine plays the new document: positions clamp to its length.
    engine.setPosition (5 * 44100);
    // The requested 5 * 44100 = 220500 samples lie past the end of both files, so the clamped
    // value tells which document the engine holds: 44100 for the one-second file, 132300 for the
    // three-second one.
    EXPECT_EQ (engine.position.load(), shortTab->document.getLength());

    // The list keeps the order of the tabs, and the active flag follows the current tab, not the
    // one opened last. The ids rise in the order of opening.
    const auto docs = main.getOpenDocuments();
    ASSERT_EQ (docs.size(), 2u);
    EXPECT_EQ (docs[0].name, "short.wav");
    EXPECT_TRUE (docs[0].active);
    EXPECT_FALSE (docs[1].active);
    EXPECT_EQ (docs[1].doc, &longTab->document);
    EXPECT_LT (docs[0].id, docs[1].id);
}

TEST_F (MainTabsTest, BackgroundTabsNeitherRetitleNorMoveTheEngine)
{
    auto& main = startWithTwoTabs();
    auto& engine = main.getAudioEngine();
    auto* background = tabAt (main, 0);
    auto* current = tabAt (main, 1);
    // Taken before the background edit, so that the later comparison shows that the line did not
    // change.
    const auto status = main.getStatusBar().getInfoText();

    // An edit of the background document sends its change message; it is not listened to.
    background->document.convertChannels (1);
    // Delivers the pending change message at once. Without it the title and status checks would
    // run before any listener could have reacted, and would prove nothing.
    background->document.dispatchPendingMessages();
    EXPECT_EQ (main.getTitleBar().layoutTitle().suffix, juce::String::fromUTF8 ("  —  long.wav"));
    EXPECT_EQ (main.getStatusBar().getInfoText(), status);

    // Its time line's and effect lane's callbacks do nothing while it is in the background.
    engine.setPosition (100);
    // The range starts at 22050, away from the position 100 set just before. For a current tab
    // this callback moves the playhead to the start of the selection, so a position still at 100
    // shows that the call was ignored.
    background->timeline.onSelectionChanged ({ 22050, 30000 });
    background->onEffectSelected (1);
    EXPECT_EQ (engine.position.load(), 100);
    EXPECT_EQ (main.getInspector().getDocument(), nullptr);
    EXPECT_FALSE (main.getStatusBar().hasSelectionShown());

    // The current document's edit marks the title.
    current->document.convertChannels (1);
    current->document.dispatchPendingMessages();
    EXPECT_EQ (main.getTitleBar().layoutTitle().suffix, juce::String::fromUTF8 ("  —  long.wav  —  Edited"));
    EXPECT_EQ (main.getStatusBar().getInfoText(), "44.1 kHz  |  16-bit  |  Mono  |  3.000 s");
}

TEST_F (MainTabsTest, TheInspectorFollowsEachTabsSelectedEffect)
{
    auto& main = startWithTwoTabs();
    auto* first = tabAt (main, 0);
    auto* second = tabAt (main, 1);
    Gain gain;
    // The returned id is kept because the first tab's lane is given its selection by id further
    // down.
    const int firstEffect = first->document.applyEffect (gain, {}, {});
    second->document.applyEffect (gain, {}, {});
    first->document.dispatchPendingMessages();
    second->document.dispatchPendingMessages();

    // A pick in the current tab's lane shows in the inspector.
    second->effectsDrawer.lane.selectAt (second->document.effects[0].id);
    EXPECT_EQ (main.getInspector().getDocument(), &second->document);

    // A tab whose lane has a selected effect brings it back; one without empties the inspector.
    first->effectsDrawer.lane.setSelected (firstEffect);
    // The switch alone has to fill the inspector: the first tab's effect was selected while that
    // tab was in the background.
    main.getTabs().setCurrentTabIndex (0);
    EXPECT_EQ (main.getInspector().getDocument(), &first->document);
    EXPECT_EQ (main.getInspector().getEffectId(), firstEffect);
    // Clears the pick made earlier in this tab's lane. If it stayed, switching back would bring
    // the second document into the inspector again instead of emptying it.
    second->effectsDrawer.lane.setSelected (-1);
    main.getTabs().setCurrentTabIndex (1);
    EXPECT_EQ (main.getInspector().getDocument(), nullptr);
}

TEST_F (MainTabsTest, AddEffectInTheDrawerOpensThePicker)
{
    auto& main = startWithTwoTabs();
    auto& drawer = tabAt (main, 1)->effectsDrawer;
    ASSERT_TRUE (static_cast<bool> (drawer.onAddEffect));
    // The click is placed from the drawer's right edge, 60 in and 18 down, so it depends on the
    // layout that startWithTwoTabs causes by giving the window its size.
    drawer.mouseDown (looktest::mouseAt (drawer, { (float) drawer.getWidth() - 60.0f, 18.0f }));
    EXPECT_TRUE (main.getEffectPicker().isVisible());
}

TEST_F (MainTabsTest, TheSelectionMovesThePlayheadAndShowsInTheStatusLine)
{
    auto& main = start();
    // The file runs at 48000 Hz, so samples 48000 to 120000 read as 1.000 to 2.500 s, and their
    // 72000 samples as 1.500 s.
    openNow (main, writeWav ("a.wav", 3.0, 48000.0));
    auto* tab = tabAt (main, 0);

    tab->timeline.setSelection ({ 48000, 120000 });
    // The handler is called directly with the range just stored, because the status line and the
    // playhead are updated through it.
    tab->timeline.onSelectionChanged (tab->timeline.selection);
    EXPECT_EQ (main.getAudioEngine().position.load(), 48000);
    EXPECT_TRUE (main.getStatusBar().hasSelectionShown());
    EXPECT_EQ (main.getStatusBar().getSelectionText(), "1.000 - 2.500 s");
    EXPECT_EQ (main.getStatusBar().getSelectionLengthText(), "1.500 s");
    EXPECT_EQ (main.effectiveSelection().end, 120000);

    // Start equals end, which counts as no selection: the status line drops it, and
    // effectiveSelection falls back to the whole document, from 0 to its length.
    tab->timeline.setSelection ({ 48000, 48000 });
    tab->timeline.onSelectionChanged (tab->timeline.selection);
    EXPECT_FALSE (main.getStatusBar().hasSelectionShown());
    EXPECT_EQ (main.effectiveSelection().start, 0);
    EXPECT_EQ (main.effectiveSelection().end, tab->document.getLength());
}

TEST_F (MainTabsTest, TheTickFollowsThePlayheadAndIdlesWithoutATab)
{
    auto& main = start();
    // Called by hand, so the test need not wait for a timer. With no tab open the tick has to cope
    // without a document, and reports a length of zero.
    main.timerCallback();
    EXPECT_EQ (main.getTransportBar().getLength(), 0.0);
    EXPECT_FALSE (main.getTransportBar().isPlaying());

    openNow (main, writeWav ("a.wav", 2.0));
    // At 44100 samples a second this position is 1.0 s into the two-second file.
    main.getAudioEngine().setPosition (44100);
    main.getAudioEngine().play();
    main.timerCallback();
    EXPECT_DOUBLE_EQ (main.getTransportBar().getPosition(), 1.0);
    EXPECT_DOUBLE_EQ (main.getTransportBar().getLength(), 2.0);
    EXPECT_TRUE (main.getTransportBar().isPlaying());
}

// An open window with nothing playing, recording or rendering does not tick: a move of the
// playhead is shown from the engine's message, and the tick runs only while something moves.
TEST_F (MainTabsTest, TheTickRunsOnlyWhileSomethingMoves)
{
    auto& main = start();
    main.setBounds (0, 0, MainComponent::defaultWidth, MainComponent::defaultHeight);
    EXPECT_FALSE (main.isTimerRunning());
    openNow (main, writeWav ("a.wav", 2.0));
    auto* tab = tabAt (main, 0);
    auto& doc = tab->document;
    auto& engine = main.getAudioEngine();
    // Lets the messages left over from opening the file run first, so that the check covers a
    // settled window.
    testsupport::pumpMessages (100);
    EXPECT_FALSE (main.isTimerRunning());

    engine.setPosition (44100);
    testsupport::pumpMessages (100);
    EXPECT_DOUBLE_EQ (main.getTransportBar().getPosition(), 1.0);
    EXPECT_EQ (tab->timeline.playheadSample, 44100);
    EXPECT_FALSE (main.isTimerRunning());

    engine.play();
    // The timer is started in answer to a message, not within play() itself as far as this test
    // assumes, so the condition is polled while messages run.
    ASSERT_TRUE (looktest::runUntil ([&]
                                     { return main.isTimerRunning(); }));
    EXPECT_TRUE (main.getTransportBar().isPlaying());
    engine.pause();
    ASSERT_TRUE (looktest::runUntil ([&]
                                     { return ! main.isTimerRunning(); }));
    EXPECT_FALSE (main.getTransportBar().isPlaying());

    // A render under way sweeps the indicator until it lands.
    doc.setRenderTiming (AudioDocument::RenderTiming::background);
    auto hold = std::make_shared<testsupport::Hold>();
    // The gate is closed before the effect is applied. Otherwise the render could land before the
    // test sees the timer running.
    hold->closed = true;
    testsupport::HeldEffect held (0.5f, hold);
    doc.applyEffect (held, {}, {});
    ASSERT_TRUE (looktest::runUntil ([&]
                                     { return main.isTimerRunning(); }));
    EXPECT_TRUE (main.getRenderIndicator().isVisible());
    hold->closed = false;
    // Both conditions are awaited together, since the timer may still be running at the moment the
    // render becomes current.
    ASSERT_TRUE (looktest::runUntil ([&]
                                     { return doc.isRenderCurrent() && ! main.isTimerRunning(); }));
    EXPECT_FALSE (main.getRenderIndicator().isVisible());
}

// Playback plays the render that is published: while a newer one is pending the transport says
// that it plays the one before, until the new one lands.
TEST_F (MainTabsTest, TheTransportSaysWhenPlaybackPlaysThePreviousRender)
{
    auto& main = start();
    openNow (main, writeWav ("a.wav", 2.0));
    auto& doc = tabAt (main, 0)->document;
    auto& engine = main.getAudioEngine();
    // With background timing applyEffect returns while the render is still pending, which is the
    // state the note describes.
    doc.setRenderTiming (AudioDocument::RenderTiming::background);
    engine.play();
    main.timerCallback();
    EXPECT_EQ (main.getTransportBar().getNote(), "");

    auto hold = std::make_shared<testsupport::Hold>();
    hold->closed = true;
    testsupport::HeldEffect held (0.5f, hold);
    doc.applyEffect (held, {}, {});
    // A tick refreshes the note, so each change of state in this test is followed by one before
    // the text is read.
    main.timerCallback();
    EXPECT_EQ (main.getTransportBar().getNote(), "Playing the previous render");
    looktest::snapshot (main.getTransportBar(), "transport_previous_render_" + looktest::themeName());

    // Nothing plays, nothing to say.
    engine.pause();
    main.timerCallback();
    EXPECT_EQ (main.getTransportBar().getNote(), "");
    // The render is still held here, so the note returns with playback. It needs both a playing
    // engine and a pending render.
    engine.play();
    main.timerCallback();
    EXPECT_EQ (main.getTransportBar().getNote(), "Playing the previous render");

    hold->closed = false;
    ASSERT_TRUE (looktest::runUntil ([&doc]
                                     { return doc.isRenderCurrent(); }));
    main.timerCallback();
    EXPECT_EQ (main.getTransportBar().getNote(), "");
}

TEST_F (MainTabsTest, SpaceAloneTogglesPlayback)
{
    auto& main = start();
    openNow (main, writeWav ("a.wav", 2.0));
    auto& engine = main.getAudioEngine();

    // The return value tells whether the key was taken: true for a plain space, which starts
    // playback and then pauses it, and false for shift with space or another key, which leave the
    // engine stopped.
    EXPECT_TRUE (main.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_TRUE (engine.playing.load());
    EXPECT_TRUE (main.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_FALSE (engine.playing.load());
    EXPECT_FALSE (main.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_FALSE (main.keyPressed (juce::KeyPress ('a')));
    EXPECT_FALSE (engine.playing.load());

    EXPECT_FALSE (engine.playing.load());
}
} // namespace

TEST_F (MainTest, TheEffectPickerOpensOnlyForADocumentWithAudio)
{
    auto& main = start();
    auto& picker = main.getEffectPicker();

    main.showEffectPicker();
    EXPECT_FALSE (picker.isVisible()) << "no tab";

    // The new file gives an active document without audio, so the picker's refusal here has a
    // different cause from the one above, where no document existed.
    main.newFile();
    ASSERT_NE (main.activeDoc(), nullptr);
    main.showEffectPicker();
    EXPECT_FALSE (picker.isVisible()) << "a new, empty document";

    openNow (main, writeWav ("a.wav", 0.5));
    main.showEffectPicker();
    EXPECT_TRUE (picker.isVisible());
    // The picker may stay visible for a while after being dismissed, so its disappearance is
    // awaited and not checked at once.
    main.dismissEffectPicker();
    EXPECT_TRUE (looktest::runUntil ([&]
                                     { return ! picker.isVisible(); }));
}
