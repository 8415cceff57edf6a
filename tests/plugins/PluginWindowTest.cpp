#include "plugins/PluginWindow.h"
#include "tests/support/ForeignWindow.h"
#include "tests/support/plugins/FakePlugins.h"
#include "tests/support/plugins/TestHost.h"

#include <gtest/gtest.h>

using fakeplugins::FakePlugin;
using fakeplugins::Kind;

class PluginWindowTest : public ::testing::Test
{
protected:
};

TEST_F (PluginWindowTest, ShowsTheEditorInAWindowOfAtLeast320By200)
{
    struct Case
    {
        Kind kind;
        bool dark;
        bool generic;
        juce::uint32 background;
    };
    for (const auto& c : { Case { Kind::passThrough, true, true, 0xff1e1e1e },
                           Case { Kind::tinyEditor, false, false, 0xffd3d3d3 } })
    {
        FakePlugin plugin (c.kind, fakeplugins::descriptionOf (c.kind, "Shown"));
        PluginWindow window (plugin, "Shown", c.dark);
        EXPECT_TRUE (window.isVisible());
        EXPECT_TRUE (window.isOnDesktop());
        EXPECT_EQ (window.getName(), "Shown");
        EXPECT_GE (window.getWidth(), 320);
        EXPECT_GE (window.getHeight(), 200);
        EXPECT_EQ (window.getBackgroundColour().getARGB(), c.background);
        const bool generic = dynamic_cast<juce::GenericAudioProcessorEditor*> (window.getContentComponent()) != nullptr;
        EXPECT_EQ (generic, c.generic);
        const auto* editor = dynamic_cast<juce::AudioProcessorEditor*> (window.getContentComponent());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (window.isResizable(), editor->isResizable());
        if (! c.generic)
        {
            EXPECT_FALSE (window.isResizable());
        }
    }
}

TEST_F (PluginWindowTest, TheCloseButtonOnlyAsksItsOwner)
{
    FakePlugin plugin (Kind::passThrough, fakeplugins::descriptionOf (Kind::passThrough));
    PluginWindow window (plugin, "Shown", true);
    window.closeButtonPressed();
    EXPECT_TRUE (window.isVisible());

    int closes = 0;
    window.onClose = [&]
    {
        ++closes;
    };
    window.closeButtonPressed();
    EXPECT_EQ (closes, 1);
    EXPECT_TRUE (window.isVisible());
}

TEST_F (PluginWindowTest, ASecondWindowLeavesTheEditorShownElsewhereAlone)
{
    FakePlugin plugin (Kind::tinyEditor, fakeplugins::descriptionOf (Kind::tinyEditor, "Shown"));
    auto first = std::make_unique<PluginWindow> (plugin, "Shown", true);
    auto* ownEditor = first->getContentComponent();
    ASSERT_EQ (plugin.getActiveEditor(), ownEditor);
    {
        PluginWindow second (plugin, "Shown", true);
        EXPECT_NE (dynamic_cast<juce::GenericAudioProcessorEditor*> (second.getContentComponent()), nullptr);
        EXPECT_TRUE (first->isParentOf (ownEditor));
    }
    EXPECT_EQ (plugin.getActiveEditor(), ownEditor);
    first.reset();
    EXPECT_EQ (plugin.getActiveEditor(), nullptr);
}

// Input reaching the window is told to its owner: a press inside it, on its editor or around it,
// and a key; a press in another window is not.
TEST_F (PluginWindowTest, TellsItsOwnerOfPressesAndKeysThatReachIt)
{
    FakePlugin plugin (Kind::tinyEditor, fakeplugins::descriptionOf (Kind::tinyEditor, "Shown"));
    PluginWindow window (plugin, "Shown", true);
    PluginWindow other (plugin, "Other", true);
    other.setTopLeftPosition (window.getRight() + 50, window.getY()); // beside it, not over it
    testhost::pumpFor (200);
    int inputs = 0;
    window.onInput = [&]
    {
        ++inputs;
    };
    const auto press = [] (juce::Component& target, juce::Point<float> at)
    {
        auto* peer = target.getPeer();
        ASSERT_NE (peer, nullptr);
        const auto now = juce::Time::currentTimeMillis();
        for (const auto& buttons : { juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), juce::ModifierKeys() })
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, buttons,
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, now);
    };

    press (other, { 5.0f, 5.0f });
    EXPECT_EQ (inputs, 0);
    press (window, { 5.0f, 5.0f }); // on the editor
    EXPECT_EQ (inputs, 1);
    press (window, { (float) window.getWidth() - 5.0f, (float) window.getHeight() - 5.0f }); // beside it
    EXPECT_EQ (inputs, 2);
    juce::Component::unfocusAllComponents(); // no component of the other window takes the key
    window.getPeer()->handleKeyPress (juce::KeyPress ('a'));
    EXPECT_EQ (inputs, 3);
}

namespace
{
// Gives the focus to another application's window and waits until this program has let it go.
::testing::AssertionResult focusGoesTo (ForeignWindow& other)
{
    other.takeFocus();
    if (testhost::pumpUntil ([]
                             {
                                 ForeignWindow::handleEventsReadAhead();
                                 return ! juce::Process::isForegroundProcess()
                                   && juce::TopLevelWindow::getActiveTopLevelWindow() == nullptr; },
                             2000))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the program kept the focus";
}
}

// A press over a window of no component of ours is the editor's while the focus is in the plug-in's
// window or in a dialog its input just opened; once another application took the focus, presses
// in it are not, nor do they become the editor's as time passes. (On a display of its own.)
TEST (PluginWindowForeignInput, APressInAnotherApplicationIsNoInputToTheEditor)
{
    FakePlugin plugin (Kind::tinyEditor, fakeplugins::descriptionOf (Kind::tinyEditor, "Shown"));
    PluginWindow window (plugin, "Shown", true);
    const juce::Rectangle<int> otherArea (0, 0, 100, 100); // away from the centred plug-in window
    ForeignWindow other (otherArea);
    ASSERT_TRUE (other.isOpen());
    ASSERT_FALSE (window.getScreenBounds().intersects (otherArea));
    int inputs = 0;
    window.onInput = [&]
    {
        ++inputs;
    };
    const auto activate = [&]
    {
        window.toFront (true);
        ASSERT_TRUE (testhost::pumpUntil ([&]
                                          {
                                              ForeignWindow::handleEventsReadAhead();
                                              return window.isActiveWindow(); },
                                          2000));
        testhost::pumpFor (100);
    };
    const auto giveTheFocusAway = [&]
    {
        ASSERT_TRUE (focusGoesTo (other));
        testhost::pumpFor (100);
    };
    const auto inputsFromAPressInTheOther = [&]
    {
        const auto before = inputs;
        other.press();
        testhost::pumpFor (100);
        other.release();
        testhost::pumpFor (50);
        return inputs - before;
    };

    activate();
    giveTheFocusAway();
    EXPECT_EQ (inputsFromAPressInTheOther(), 0) << "another application's press";

    activate();
    window.getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, { 5.0f, 5.0f },
                                        juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                        juce::MouseInputSource::defaultPressure,
                                        juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
    window.getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, { 5.0f, 5.0f }, {},
                                        juce::MouseInputSource::defaultPressure,
                                        juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
    ASSERT_GT (inputs, 0);
    giveTheFocusAway(); // a dialog the press opened
    EXPECT_GT (inputsFromAPressInTheOther(), 0) << "a press in the editor's dialog";
    testhost::pumpFor (PluginWindowInput::dialogOpeningMs + 100);
    EXPECT_GT (inputsFromAPressInTheOther(), 0) << "a press in the editor's dialog left open a while";
}

// A native editor takes the wheel's events itself, and a step of the wheel is over before any
// poll of the buttons comes: a turn over the editor is input to it all the same; a turn over
// another application that has the focus is not. (On a display of its own.)
TEST (PluginWindowForeignInput, AWheelTurnOverTheNativeEditorIsInputToIt)
{
    FakePlugin plugin (Kind::tinyEditor, fakeplugins::descriptionOf (Kind::tinyEditor, "Shown"));
    PluginWindow window (plugin, "Shown", true);
    testhost::pumpFor (200);
    ForeignWindow editor (window.getScreenBounds().withSizeKeepingCentre (80, 60)); // a native editor's own window
    const juce::Rectangle<int> otherArea (0, 0, 100, 100);
    ForeignWindow other (otherArea);
    ASSERT_TRUE (editor.isOpen() && other.isOpen());
    ASSERT_FALSE (window.getScreenBounds().intersects (otherArea));
    int inputs = 0;
    window.onInput = [&]
    {
        ++inputs;
    };
    const auto inputsFromAWheelStep = [&] (ForeignWindow& target)
    {
        const auto before = inputs;
        target.turnWheel();
        testhost::pumpFor (200);
        return inputs - before;
    };

    EXPECT_GT (inputsFromAWheelStep (editor), 0) << "a wheel step over the editor";

    ASSERT_TRUE (focusGoesTo (other));
    testhost::pumpFor (PluginWindowInput::dialogOpeningMs + 100);
    EXPECT_EQ (inputsFromAWheelStep (other), 0) << "a wheel step in another application";
}

// A window manager raises the window pressed and makes it active without JUCE's own order of our
// windows hearing of it: a press in the native editor of the active plug-in window is the
// editor's even where that order still puts another window of ours over it. (On a display of
// its own.)
TEST (PluginWindowForeignInput, APressInTheActiveWindowIsItsInputWhateverJuceTakesForTheFrontWindow)
{
    FakePlugin plugin (Kind::tinyEditor, fakeplugins::descriptionOf (Kind::tinyEditor, "Shown"));
    PluginWindow window (plugin, "Shown", true);
    // A window of ours over the whole plug-in window, as the main window is where the editor
    // floats over it.
    juce::Component main;
    main.setBounds (window.getScreenBounds().expanded (100));
    main.addToDesktop (0);
    main.setVisible (true);
    int inputs = 0;
    window.onInput = [&]
    {
        ++inputs;
    };

    window.toFront (true);
    ASSERT_TRUE (testhost::pumpUntil ([&]
                                      {
                                          ForeignWindow::handleEventsReadAhead();
                                          return window.isActiveWindow(); },
                                      2000));
    // JUCE's order only: without a window manager nothing is raised, and the focus stays.
    main.toFront (false);
    testhost::pumpFor (100);
    ASSERT_EQ (juce::Desktop::getInstance().findComponentAt (window.getScreenBounds().getCentre()), &main);
    ASSERT_TRUE (window.isActiveWindow());

    // The plug-in's native editor, over the middle of its window.
    ForeignWindow editor (window.getScreenBounds().withSizeKeepingCentre (40, 40));
    ASSERT_TRUE (editor.isOpen());
    testhost::pumpFor (100);
    inputs = 0;
    editor.press();
    testhost::pumpFor (100);
    editor.release();
    testhost::pumpFor (50);
    EXPECT_GT (inputs, 0);
    main.removeFromDesktop();
}
