// The feedback dialog against a local fake account server: what it refuses to send, what it
// sends, the thanks on success, the error kept on failure, and a dialog closed mid-send that
// neither waits for the network nor hears the late answer; screens in both themes.
#include "ui/dialogs/FeedbackDialog.h"
#include "tests/services/FakeAccountServer.h"
#include "tests/support/MessagePump.h"
#include "tests/ui/dialogs/DialogTestSupport.h"
#include "ui/look/MessageBoxes.h"

#include <nlohmann/json.hpp>

namespace
{
// Drives the feedback dialog through its own controls while an AuthClient, signed in with a test
// token, talks to a fake account server held by the same fixture. The sending tests open the
// dialog, fill in the editor, start a send, then pump the message loop until a status text, a
// closed dialog or a received request shows the outcome. What reached the server is read back with
// sentData, and message boxes land in boxes through the responder, so both ends of a send can be
// checked. The last test builds the dialog directly and only draws it.
class FeedbackDialogTest : public looktest::ThemedTest
{
protected:
    void SetUp() override
    {
        looktest::ThemedTest::SetUp();
        ASSERT_TRUE (server.isListening());
        juce::String error;
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can rely on a
        // signed-in client; the one that needs a signed-out client calls signOut itself.
        ASSERT_TRUE (client.exchangeCustomToken ("custom-ok", error)) << error;
    }

    void TearDown() override
    {
        // Runs before the fixture's members are destroyed, so a dialog left open by a failed
        // assertion does not outlive the client it was opened with.
        dialogtest::closeAllDialogs();
        looktest::ThemedTest::TearDown();
    }

    FeedbackDialog* open()
    {
        FeedbackDialog::show (client);
        // The dialog is looked up by type and title among the open ones; the result is null when
        // none is found, so tests assert on it before use.
        return dialogtest::openDialog<FeedbackDialog> (FeedbackDialog::title);
    }

    static bool closed() { return dialogtest::openDialog<FeedbackDialog> (FeedbackDialog::title) == nullptr; }

    // Gives the "data" object of the submitFeedback request at the given index. A body that is not
    // JSON or has no "data" member throws, which GoogleTest reports as a failure of the running
    // test.
    nlohmann::json sentData (size_t index = 0) const
    {
        return nlohmann::json::parse (server.requestsTo ("submitFeedback").at (index).body).at ("data");
    }

    FakeAccountServer server;
    // Must stay declared after server: members are initialised in declaration order, and the
    // client's configuration is taken from the server.
    AuthClient client { server.config(), std::make_unique<MemorySecretStore>() };
    std::vector<MessageBoxes::Box> boxes;
    // Declared after boxes, so it is destroyed before the vector its callback fills. Each box is
    // recorded and answered with 0.
    MessageBoxes::ScopedResponder responder { [this] (const MessageBoxes::Box& box)
                                              {
                                                  boxes.push_back (box);
                                                  return 0;
                                              } };
};
} // namespace

TEST_F (FeedbackDialogTest, RefusesEmptyAndTooLongMessagesWithoutSending)
{
    auto* dialog = open();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getLocalBounds(), juce::Rectangle<int> (0, 0, 520, 360));
    EXPECT_EQ (dialog->getTypeBox().getText(), "Other");
    EXPECT_EQ (dialog->getStatusLabel().getText(), "");

    struct Case
    {
        juce::String message, status;
    };
    // Both limits are probed with padding too: whitespace alone counts as empty, and the last
    // message is 5003 characters long, of which 5001 remain after trimming, one over the limit.
    const std::vector<Case> cases { { "", "Please enter a message." },
                                    { "   \n\t  ", "Please enter a message." },
                                    { juce::String::repeatedString ("x", 5001), "Message is too long (max 5000 characters)." },
                                    { " " + juce::String::repeatedString ("y", 5001) + " ", "Message is too long (max 5000 characters)." } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.status);
        // Passing false suppresses the editor's change notification, so the text is replaced
        // without acting as typing, which would clear the status.
        dialog->getMessageEditor().setText (c.message, false);
        dialog->getSendButton().triggerClick();
        // triggerClick only posts the click; the handler runs once the message loop turns.
        testsupport::pumpMessages (20);
        EXPECT_EQ (dialog->getStatusLabel().getText(), c.status);
        EXPECT_EQ (dialog->getStatusLabel().findColour (juce::Label::textColourId), palette().text);
        // A refusal has to leave the dialog ready for another try, since the same dialog is used
        // for every case.
        EXPECT_FALSE (dialog->isSending());
        EXPECT_TRUE (dialog->getSendButton().isEnabled());
    }

    // Typing after an error clears it.
    dialog->getMessageEditor().insertTextAtCaret ("z");
    // The editor reports a text change through a posted message, so the status empties only after
    // the loop has run.
    EXPECT_TRUE (looktest::runUntil ([&]
                                     { return dialog->getStatusLabel().getText().isEmpty(); }));
    // Counts over the whole test, so it covers all four refused messages at once.
    EXPECT_TRUE (server.requestsTo ("submitFeedback").empty());
}

TEST_F (FeedbackDialogTest, SendsOnceClosesAndThanks)
{
    auto* dialog = open();
    ASSERT_NE (dialog, nullptr);
    // Exactly 5000 characters after trimming go out, trimmed.
    const auto message = juce::String::repeatedString ("a", 4999) + "!";
    // 2 + 5000 + 2 = 5004 characters go into the editor. They pass only because the limit applies
    // to the trimmed text, whose length is exactly 5000.
    dialog->getMessageEditor().setText ("  " + message + "\n\n", false);
    dialog->getTypeBox().setSelectedId (1);
    // Clicked through the handler itself: a posted click and the answer could be dispatched on
    // one turn of the loop, which closes the dialog before its sending state can be seen.
    dialog->getSendButton().onClick();
    dialog->getSendButton().onClick(); // a quick second click sends nothing more
    ASSERT_TRUE (dialog->isSending());
    EXPECT_FALSE (dialog->getSendButton().isEnabled());
    EXPECT_EQ (dialog->getStatusLabel().getText(), juce::String::fromUTF8 ("Sending\xe2\x80\xa6"));

    ASSERT_TRUE (looktest::runUntil ([]
                                     { return closed(); },
                                     10000));
    // Gives a second request or a second box time to turn up before both are counted.
    testsupport::pumpMessages (30);
    ASSERT_EQ (server.requestsTo ("submitFeedback").size(), 1u);
    EXPECT_EQ (sentData().at ("message").get<std::string>(), message.toStdString());
    EXPECT_EQ (sentData().at ("category"), "bug");
    ASSERT_EQ (boxes.size(), 1u);
    EXPECT_EQ (boxes[0].title, "Feedback");
    EXPECT_EQ (boxes[0].message, "Thank you for providing your feedback!");
    EXPECT_EQ (boxes[0].icon, juce::MessageBoxIconType::InfoIcon);
    // The thanks box must not be attached to a component: the dialog that caused it has already
    // closed.
    EXPECT_EQ (boxes[0].associatedComponent, nullptr);
}

TEST_F (FeedbackDialogTest, AFailureKeepsTheMessageAndSaysWhy)
{
    struct Case
    {
        HttpResponse answer;
        bool signedIn;
        juce::String status;
    };
    // The first case fails at the server, and its 403 answer is turned into a readable sentence.
    // In the second the server would accept, but the client is signed out, so the failure comes
    // from the client's side. That case has to stay last, because signOut is not undone for later
    // ones.
    const std::vector<Case> cases {
        { { 403, R"({"error":{"status":"PERMISSION_DENIED","message":"Email not verified"}})" }, true, "Please verify your email address before sending feedback." },
        { { 200, R"({"result":{"ok":true}})" }, false, "You are not signed in." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.status);
        server.answer ("submitFeedback", c.answer);
        if (! c.signedIn)
            client.signOut();
        auto* dialog = open();
        ASSERT_NE (dialog, nullptr);
        dialog->getTypeBox().setSelectedId (2);
        dialog->getMessageEditor().setText ("It crashed.", false);
        dialog->getSendButton().triggerClick();
        ASSERT_TRUE (looktest::runUntil ([&]
                                         { return dialog->getStatusLabel().getText() == c.status; },
                                         10000));
        EXPECT_FALSE (dialog->isSending());
        EXPECT_TRUE (dialog->getSendButton().isEnabled());
        EXPECT_EQ (dialog->getMessageEditor().getText(), "It crashed.");
        EXPECT_EQ (dialog->getStatusLabel().findColour (juce::Label::textColourId), palette().text);
        EXPECT_FALSE (closed());
        EXPECT_TRUE (boxes.empty());
        // Without this the next open could find the dialog of the previous case instead of a fresh
        // one.
        dialogtest::closeAllDialogs();
    }
    // Two sends were tried and one request arrived: the signed-out attempt never reached the
    // server.
    ASSERT_EQ (server.requestsTo ("submitFeedback").size(), 1u);
    EXPECT_EQ (sentData().at ("category"), "idea");
}

TEST_F (FeedbackDialogTest, ClosingWhileSendingAbortsTheTransferAndDropsTheAnswer)
{
    // The server would hold its answer far longer than the dialog may wait for its thread; a
    // thread killed by force would fail the test with JUCE's assertion.
    HttpResponse slow { 200, R"({"result":{"ok":true}})" };
    slow.delayMs = 8000;
    server.answer ("submitFeedback", slow);
    auto* dialog = open();
    ASSERT_NE (dialog, nullptr);
    dialog->getMessageEditor().setText ("Late.", false);
    dialog->getSendButton().triggerClick();
    // Cancelling before the request has arrived would not test an abort in mid-transfer, so the
    // test waits until the server has it.
    ASSERT_TRUE (looktest::runUntil ([&]
                                     { return server.requestsTo ("submitFeedback").size() == 1; },
                                     5000))
        << "the request reaches the server";

    const auto before = juce::Time::getMillisecondCounterHiRes();
    dialog->getCancelButton().triggerClick();
    ASSERT_TRUE (looktest::runUntil ([]
                                     { return closed(); }));
    // Closing blocks the window only briefly: the transfer notices the stop within a slice.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - before, 300.0);
    // Lets anything the aborted send may still have posted be dispatched, so that a stray
    // thank-you or error box would be caught.
    testsupport::pumpMessages (200);
    EXPECT_TRUE (boxes.empty());
}

TEST_F (FeedbackDialogTest, CategoryKeysAndTheLookInBothThemes)
{
    EXPECT_EQ (FeedbackDialog::categoryKey (1), "bug");
    EXPECT_EQ (FeedbackDialog::categoryKey (2), "idea");
    EXPECT_EQ (FeedbackDialog::categoryKey (3), "other");
    // An id of 0 is what a JUCE combo box reports when nothing is selected; it falls back to
    // "other".
    EXPECT_EQ (FeedbackDialog::categoryKey (0), "other");

    for (const bool dark : { true, false })
    {
        useTheme (dark);
        // Built on the stack without show, so no window is opened and the dialog is gone before
        // the next theme is set.
        FeedbackDialog dialog (client);
        dialog.getMessageEditor().setText ("The spectrogram could show a frequency read-out under the mouse.", false);
        const auto image = looktest::snapshot (dialog, "feedback-dialog-" + looktest::themeName());
        EXPECT_TRUE (looktest::pixelIs (image, 4, 4, palette().surface));
        EXPECT_TRUE (looktest::pixelIs (image, 20, 200, palette().inset, 8));   // inside the message field
        EXPECT_TRUE (looktest::pixelIs (image, 424, 324, palette().accent, 8)); // inside "Send"
    }
}
