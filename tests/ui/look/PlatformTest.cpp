/*
 * Checks the two platform services through their visible effects: when and where a microphone
 * answer arrives, and that the title bar setup leaves a window's bounds and name alone. Answers
 * are delivered by the message loop, so the permission tests first wait for the expected number
 * and then pump a little longer to catch a surplus one.
 */
#include "tests/support/MessagePump.h"
#include "tests/ui/look/LookTestSupport.h"
#include "ui/look/MicPermission.h"
#include "ui/look/WindowChrome.h"

TEST (MicPermission, AnswersOnceLaterOnTheMessageThread)
{
    std::vector<bool> answers;
    bool onMessageThread = false;
    MicPermission::request ([&] (bool granted)
                            {
                                answers.push_back (granted);
                                onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread(); });
    EXPECT_TRUE (answers.empty()); // never inside the call

    ASSERT_TRUE (looktest::runUntil ([&]
                                     { return ! answers.empty(); }));
    // A second answer would arrive during these 50 ms and make the vector too long.
    testsupport::pumpMessages (50);
    EXPECT_EQ (answers, (std::vector<bool> { true }));
    EXPECT_TRUE (onMessageThread);
}

TEST (MicPermission, AnInjectedRefusalIsReportedAndThenLifted)
{
    std::vector<bool> answers;
    {
        // The override ends before the message loop runs, so the refusal has to be fixed when the
        // request is made, not when its answer is delivered.
        MicPermission::ScopedDecision refuse (false);
        MicPermission::request ([&] (bool granted)
                                { answers.push_back (granted); });
    }
    MicPermission::request ([&] (bool granted)
                            { answers.push_back (granted); });
    MicPermission::request ({}); // an empty callback drops the answer

    // Three requests were made, but the one with the empty callback adds nothing, so two answers
    // are the full count.
    ASSERT_TRUE (looktest::runUntil ([&]
                                     { return answers.size() == 2; }));
    testsupport::pumpMessages (50);
    EXPECT_EQ (answers, (std::vector<bool> { false, true }));
}

TEST (WindowChrome, LeavesAWindowAsItIs)
{
    juce::DocumentWindow window ("DOR EZ", juce::Colours::black, juce::DocumentWindow::allButtons, false);
    window.setBounds (10, 10, 400, 300);
    WindowChrome::configureUnifiedTitleBar (window); // no peer yet
    EXPECT_FALSE (window.isOnDesktop());

    window.addToDesktop();
    // Taken after addToDesktop, so that a change of bounds made by opening the window is not
    // blamed on the title bar setup.
    const auto before = window.getBounds();
    WindowChrome::configureUnifiedTitleBar (window);
    EXPECT_EQ (window.getBounds(), before);
    EXPECT_EQ (window.getName(), "DOR EZ");
    window.removeFromDesktop();
}
