/*
 * Checks how the answer to a message box reaches its callback as the zero-based index of a button.
 * One test maps native result codes directly, one clicks real JUCE alert windows, and two replace
 * the screen with a scoped responder. Answers are delivered through the message loop, so each test
 * that shows a box runs the loop before it looks at them.
 */
#include "ui/look/MessageBoxes.h"
#include "tests/support/MessagePump.h"
#include "tests/ui/look/LookTestSupport.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
// Index 0 is the frontmost modal component; the result is null when nothing is modal or when that
// component is not an alert window.
juce::AlertWindow* shownAlert()
{
    auto& modal = *juce::ModalComponentManager::getInstance();
    return modal.getNumModalComponents() > 0 ? dynamic_cast<juce::AlertWindow*> (modal.getModalComponent (0)) : nullptr;
}

const MessageBoxes::Box saveChanges { juce::MessageBoxIconType::QuestionIcon, "Save changes?", "Do you want to save the changes you made to take.wav?", { "Save", "Discard", "Cancel" } };
const MessageBoxes::Box unsavedChanges { juce::MessageBoxIconType::WarningIcon, "Unsaved changes", "One or more open projects have unsaved changes. Quit without saving?", { "Quit Without Saving", "Cancel" } };
} // namespace

TEST (MessageBoxes, NativeResultsBecomeButtonIndices)
{
    struct Case
    {
        int buttons;
        int native;
        int index;
    };
    // With three buttons, native 1 and 2 become indices 0 and 1, while 0 becomes 2, the last
    // button. The unexpected 3 also becomes 2, so with several buttons an unknown result is never
    // taken for the first choice.
    const Case cases[] = {
        { 1, 0, 0 }, { 1, 1, 0 }, // the one OK
        { 2, 1, 0 },
        { 2, 0, 1 },
        { 2, 7, 1 },
        { 2, -1, 1 }, // 1, 0; anything else declines
        { 3, 1, 0 },
        { 3, 2, 1 },
        { 3, 0, 2 },
        { 3, 3, 2 }, // 1, 2, 0
        { 0, 0, 0 }, // no buttons given: the platform's OK
    };
    for (const auto& c : cases)
        EXPECT_EQ (MessageBoxes::indexFromNativeResult (c.native, c.buttons), c.index)
            << c.buttons << " buttons, result " << c.native;
}

// The real JUCE box on this platform, clicked button by button: the answers arrive as the
// index of the button in the order the box was given them.
TEST (MessageBoxes, ClickedButtonsOfRealBoxesArriveAsIndices)
{
    const std::tuple<MessageBoxes::Box, const char*, int> cases[] = {
        { unsavedChanges, "Quit Without Saving", 0 },
        { unsavedChanges, "Cancel", 1 },
        { saveChanges, "Save", 0 },
        { saveChanges, "Discard", 1 },
        { saveChanges, "Cancel", 2 },
    };
    for (const auto& [box, button, expected] : cases)
    {
        SCOPED_TRACE (button);
        // Empty until the callback runs, which keeps "not answered yet" apart from index 0.
        std::optional<int> answer;
        MessageBoxes::show (box, [&answer] (int index)
                            { answer = index; });

        // Looked up without running the message loop first, so show() has to put the box up before
        // it returns.
        auto* alert = shownAlert();
        ASSERT_NE (alert, nullptr);
        EXPECT_EQ (alert->getName(), box.title);
        EXPECT_EQ (alert->getNumButtons(), box.buttons.size());
        // The button is found by its text, and the click is handled later by the message loop,
        // hence the wait for the answer.
        alert->triggerButtonClick (button);

        ASSERT_TRUE (looktest::runUntil ([&answer]
                                         { return answer.has_value(); }));
        EXPECT_EQ (*answer, expected);
        // The old box must be gone before the next case, or shownAlert() could return it in place
        // of the new one.
        EXPECT_TRUE (looktest::runUntil ([]
                                         { return shownAlert() == nullptr; }));
    }
}

TEST (MessageBoxes, ResponderAnswersLaterInsteadOfTheScreen)
{
    juce::Array<MessageBoxes::Box> asked;
    std::vector<int> answers;
    {
        MessageBoxes::ScopedResponder responder ([&asked] (const MessageBoxes::Box& box)
                                                 {
                                                     asked.add (box);
                                                     // The three-button saveChanges gets 2 and the
                                                     // two-button unsavedChanges gets 0, which gives the
                                                     // { 2, 0 } expected below. The warning is asked
                                                     // about too, but it has no callback to record an
                                                     // answer.
                                                     return box.buttons.size() == 3 ? 2 : 0; });

        MessageBoxes::show (saveChanges, [&answers] (int index)
                            { answers.push_back (index); });
        MessageBoxes::show (unsavedChanges, [&answers] (int index)
                            { answers.push_back (index); });
        MessageBoxes::showWarning ("Open failed", "Could not read: /tmp/x.wav");

        // A box never answers inside the call that shows it.
        EXPECT_TRUE (answers.empty());
        EXPECT_EQ (shownAlert(), nullptr);
        // Runs while the responder is still in scope; the recorded boxes and answers are declared
        // outside the block so that they can be checked after it ends.
        testsupport::pumpMessages (20);
    }

    EXPECT_EQ (answers, (std::vector<int> { 2, 0 }));
    ASSERT_EQ (asked.size(), 3);
    EXPECT_EQ (asked[0].title, "Save changes?");
    EXPECT_EQ (asked[0].buttons, saveChanges.buttons);
    EXPECT_EQ (asked[0].icon, juce::MessageBoxIconType::QuestionIcon);
    EXPECT_EQ (asked[2].icon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ (asked[2].message, "Could not read: /tmp/x.wav");
    EXPECT_TRUE (asked[2].buttons.isEmpty());
}

TEST (MessageBoxes, ResponderCanLeaveABoxUnansweredAndNestedRespondersRestore)
{
    std::vector<int> answers;
    auto record = [&answers] (int index)
    {
        answers.push_back (index);
    };

    MessageBoxes::ScopedResponder outer ([] (const MessageBoxes::Box&)
                                         { return 1; });
    {
        // A negative answer leaves the box unanswered: its callback is not called, so this box
        // adds nothing to answers.
        MessageBoxes::ScopedResponder inner ([] (const MessageBoxes::Box&)
                                             { return -1; });
        MessageBoxes::show (unsavedChanges, record);
    }
    // The inner responder has ended, so the outer one answers 1 here.
    MessageBoxes::show (unsavedChanges, record);
    // An index past the last button is the last button.
    MessageBoxes::ScopedResponder wild ([] (const MessageBoxes::Box&)
                                        { return 9; });
    MessageBoxes::show (saveChanges, record);
    // The loop first runs here, when the inner responder is gone and the newest one is in force.
    // Getting { 1, 2 } therefore shows that each box keeps to the responder in force when it was
    // shown: none from the first, 1 from the second, and 9 brought down to 2 for the third.
    testsupport::pumpMessages (20);

    EXPECT_EQ (answers, (std::vector<int> { 1, 2 }));
}
