// The settings window: a modal dialog of 600 x 340 whose section list switches between the
// agent and plug-in panels; Save writes the settings, Cancel and Escape leave them alone.

#include "ui/dialogs/SettingsDialog.h"
#include "services/AppSettings.h"
#include "tests/agent/FakeProvider.h"
#include "tests/support/MessagePump.h"
#include "tests/support/TempFolder.h"
#include "tests/support/plugins/TestHost.h"
#include "tests/ui/dialogs/RecordingSecretStore.h"
#include "tests/ui/look/LookTestSupport.h"
#include "ui/look/ButtonLookAndFeel.h"
#include "ui/look/MessageBoxes.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// Counts deliveries, not changes: JUCE merges change messages that are still pending into one
// callback.
struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

// Gives each test a settings file in a temporary folder of its own and a keyring table that the
// test can look into.
struct SettingsDialogTest : looktest::ThemedTest
{
    void SetUp() override
    {
        looktest::ThemedTest::SetUp();
        // Both variables leave the process environment before the settings are made, so no key
        // from the developer's shell can slip into a test.
        unsetenv ("ANTHROPIC_API_KEY");
        unsetenv ("OPENAI_API_KEY");
        settings = std::make_unique<AppSettings> (folder.getChildFile ("DOR EZ.settings"), std::make_unique<RecordingSecretStore> (keyring));
    }

    void TearDown() override
    {
        // The settings go while their folder still exists; deleting the folder first would leave
        // them pointing at a missing place.
        settings.reset();
        folder.deleteRecursively();
        looktest::ThemedTest::TearDown();
    }

    // The dialog window show opened, once it is the modal one.
    static juce::DialogWindow* openWindow()
    {
        // Index 0 is the topmost modal component. The cast gives null both when nothing is modal
        // and when something other than a dialog window is.
        auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent (0);
        return dynamic_cast<juce::DialogWindow*> (modal);
    }

    // Lets a null window through, so one check of the result covers a window that did not open as
    // well as one with other content.
    static SettingsDialog* dialogIn (juce::DialogWindow* window)
    {
        return window != nullptr ? dynamic_cast<SettingsDialog*> (window->getContentComponent()) : nullptr;
    }

    // The pointer turns null when the window is deleted, which can take a later message, so the
    // message loop runs until then. False means that the wait ran out.
    static bool closed (juce::Component::SafePointer<juce::DialogWindow>& window)
    {
        return looktest::runUntil ([&window]
                                   { return window == nullptr; });
    }

    juce::File folder = testsignals::makeTempFolder ("dorez-settings-dialog");
    // Shared with the store made in SetUp: tests read it to see what was saved and change it
    // behind the settings' back.
    std::shared_ptr<RecordingSecretStore::Table> keyring = std::make_shared<RecordingSecretStore::Table>();
    std::unique_ptr<AppSettings> settings;
    // Its manager gives the dialog a plug-in section; tests that pass nullptr instead get the
    // agent section alone.
    testhost::FakeHost plugins { { { "fake:a", "Alpha" }, { "fake:b", "Beta" } } };
};
} // namespace

// Edits three controls, leaves once by each way out, and then compares the keyring, the settings
// and the file's exact text with what they were before.
TEST_F (SettingsDialogTest, OpensAsAModalWindowAndCancelOrEscapeChangeNothing)
{
    settings->setReasoningEffort ("low");
    // Saved first so that there is text to compare: a missing file also loads as an empty string,
    // and two empty strings would prove little.
    settings->save();
    const auto fileBefore = folder.getChildFile ("DOR EZ.settings").loadFileAsString();

    for (const bool byEscape : { false, true })
    {
        SettingsDialog::show (*settings, plugins.manager.get());
        // Held weakly because closing deletes the window. The raw dialog pointer below dies with
        // it and must not be used after the wait.
        juce::Component::SafePointer<juce::DialogWindow> window (openWindow());
        auto* dialog = dialogIn (window);
        ASSERT_NE (dialog, nullptr);
        EXPECT_EQ (window->getName(), "Settings");
        EXPECT_TRUE (window->isOnDesktop() && window->isVisible());
        EXPECT_TRUE (window->isUsingNativeTitleBar());
        EXPECT_FALSE (window->isResizable());
        EXPECT_EQ (dialog->getBounds().getWidth(), 600);
        EXPECT_EQ (dialog->getBounds().getHeight(), 340);

        // Set without notifications, so the new values sit in the controls alone. The Save test
        // sets its values the same way, so what it finds saved was read from the controls.
        dialog->agentPanel.keyEditor.setText ("sk-typed-then-cancelled", false);
        dialog->agentPanel.reasoningBox.setSelectedId (4, juce::dontSendNotification);
        dialog->agentPanel.providerBox.setSelectedId (2, juce::dontSendNotification);
        if (byEscape)
        {
            // Typed while the key field has the keyboard, as the user would.
            dialog->agentPanel.keyEditor.grabKeyboardFocus();
            // The peer offers a key to the focused component first and then to its parents.
            // Without focus here the key would pass the text field by, and a field that swallowed
            // Escape would go unnoticed.
            ASSERT_TRUE (dialog->agentPanel.keyEditor.hasKeyboardFocus (false));
            window->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
        }
        else
            dialog->cancelButton.onClick();
        // The window has to be gone before the next pass, because openWindow looks at whichever
        // dialog is topmost.
        ASSERT_TRUE (closed (window));
    }
    EXPECT_TRUE (keyring->values.empty());
    EXPECT_EQ (settings->reasoningEffort(), "low");
    EXPECT_EQ (settings->providerId(), "anthropic");
    EXPECT_EQ (folder.getChildFile ("DOR EZ.settings").loadFileAsString(), fileBefore);
}

TEST_F (SettingsDialogTest, SaveCommitsTheAgentSettingsWritesTheFileAndCloses)
{
    ChangeCounter changes;
    settings->addChangeListener (&changes);
    // No plug-in manager: the agent settings have to save without a plug-in section.
    SettingsDialog::show (*settings, nullptr);
    juce::Component::SafePointer<juce::DialogWindow> window (openWindow());
    auto* dialog = dialogIn (window);
    ASSERT_NE (dialog, nullptr);

    dialog->agentPanel.reasoningBox.setSelectedId (4, juce::dontSendNotification);
    dialog->agentPanel.keyEditor.setText ("sk-saved", false);
    dialog->saveButton.onClick();
    // Waiting also runs the message loop, so a change message posted by Save can arrive before the
    // counter is taken off.
    ASSERT_TRUE (closed (window));
    // The counter is a local while the settings live on until TearDown, so it must be off the list
    // before the test returns.
    settings->removeChangeListener (&changes);

    // The reasoning effort and the key both changed, yet listeners hear of it once.
    EXPECT_EQ (changes.count, 1);
    // The entry is filed under the provider's id.
    EXPECT_EQ (keyring->values["anthropic"], "sk-saved");
    const auto text = folder.getChildFile ("DOR EZ.settings").loadFileAsString();
    EXPECT_TRUE (text.contains ("high"));
    // The key belongs in the keyring and must not turn up readable in the settings file.
    EXPECT_FALSE (text.contains ("sk-saved"));
}

TEST_F (SettingsDialogTest, AKeyTheKeyringRefusesIsReportedAfterSave)
{
    juce::StringArray boxes;
    // Answers each message box with button index 0 and keeps its text. It has to stay in scope
    // past the pump below, since the report can come after the window has closed.
    MessageBoxes::ScopedResponder responder ([&boxes] (const MessageBoxes::Box& box)
                                             {
        boxes.add (box.message);
        return 0; });
    keyring->refuse = true;
    SettingsDialog::show (*settings, nullptr);
    juce::Component::SafePointer<juce::DialogWindow> window (openWindow());
    auto* dialog = dialogIn (window);
    ASSERT_NE (dialog, nullptr);
    dialog->agentPanel.keyEditor.setText ("sk-refused", false);
    dialog->saveButton.onClick();
    ASSERT_TRUE (closed (window));
    // The refusal does not keep the dialog open, so the loop runs on for a while to let the report
    // arrive.
    testsupport::pumpMessages (50);

    ASSERT_EQ (boxes.size(), 1);
    EXPECT_TRUE (boxes[0].contains ("session only")) << boxes[0];
    // The report may say that a key was not stored but must not show the key itself.
    EXPECT_FALSE (boxes[0].contains ("sk-refused"));
    // The keyring took nothing, so this value comes from the settings' own memory: a refused key
    // still works until the program ends.
    EXPECT_EQ (settings->getApiKey(), "sk-refused");
}

TEST_F (SettingsDialogTest, TheSectionListSwitchesPanelsInOnePlace)
{
    // Made without a window, since the constructor alone sets the size and lays out the children.
    SettingsDialog without (*settings, nullptr);
    EXPECT_EQ (without.sectionList.getModel()->getNumRows(), 1);
    EXPECT_EQ (without.pluginsPanel, nullptr);

    SettingsDialog dialog (*settings, plugins.manager.get());
    ASSERT_NE (dialog.pluginsPanel, nullptr);
    EXPECT_EQ (dialog.sectionList.getModel()->getNumRows(), 2);
    // Across: the list ends at 12 + 130 = 142, a gap of 12 puts the panel at 154, and 154 + 434 =
    // 588 leaves 12 of the 600. Down: both end at 288, the buttons start 10 below at 298 and end
    // at 328, again 12 short of 340.
    EXPECT_EQ (dialog.sectionList.getBounds(), juce::Rectangle<int> (12, 12, 130, 276));
    EXPECT_EQ (dialog.agentPanel.getBounds(), juce::Rectangle<int> (154, 12, 434, 276));
    // Both panels fill the same rectangle, so exactly one may be visible at a time.
    EXPECT_EQ (dialog.pluginsPanel->getBounds(), dialog.agentPanel.getBounds());
    EXPECT_EQ (dialog.saveButton.getBounds(), juce::Rectangle<int> (498, 298, 90, 30));
    EXPECT_EQ (dialog.cancelButton.getBounds(), juce::Rectangle<int> (400, 298, 90, 30));
    EXPECT_TRUE (btnlnf::isPrimary (dialog.saveButton));
    EXPECT_FALSE (btnlnf::isPrimary (dialog.cancelButton));
    EXPECT_TRUE (dialog.agentPanel.isVisible());
    EXPECT_FALSE (dialog.pluginsPanel->isVisible());

    // The list box tells its model of the new selection synchronously, so visibility can be
    // checked without running the message loop.
    dialog.sectionList.selectRow (1);
    EXPECT_FALSE (dialog.agentPanel.isVisible());
    EXPECT_TRUE (dialog.pluginsPanel->isVisible());
    dialog.sectionList.selectRow (0);
    EXPECT_TRUE (dialog.agentPanel.isVisible());
    EXPECT_FALSE (dialog.pluginsPanel->isVisible());
}

TEST_F (SettingsDialogTest, TheAgentSectionIsDrawnInBothThemes)
{
    FakeProvider fake;
    fake.setModels (R"([{"type":"model","id":"claude-sonnet-4-6","display_name":"Claude Sonnet 4.6"},
                        {"type":"model","id":"claude-opus-4","display_name":"Claude Opus 4"}])"_json);
    // Sends the provider's requests to the fake server, so the test does not depend on the real
    // service.
    settings->properties().setValue ("agentBaseUrl.anthropic", juce::String (fake.baseUrl()));
    keyring->values["anthropic"] = FakeProvider::apiKey;

    for (const bool dark : { true, false })
    {
        useTheme (dark);
        // Made anew after each theme change, so each picture shows a dialog built in that theme,
        // with its model list fetched again.
        SettingsDialog dialog (*settings, plugins.manager.get());
        // The models arrive asynchronously; a picture taken earlier would show an unfilled box.
        // The longer limit leaves room for the request.
        ASSERT_TRUE (looktest::runUntil ([&dialog]
                                         { return dialog.agentPanel.modelBox.getNumItems() == 2; },
                                         10000));
        EXPECT_EQ (dialog.agentPanel.modelBox.getText(), "Claude Sonnet 4.6");
        const auto image = looktest::snapshot (dialog, "settings-agent-" + looktest::themeName());
        // y 330 lies in the margin below the buttons, which end at 328. The next point, (20, 200),
        // is inside the section list but well below its two rows, where its bare background shows.
        EXPECT_TRUE (looktest::pixelIs (image, 300, 330, palette().surface));
        EXPECT_TRUE (looktest::pixelIs (image, 20, 200, palette().inset));
        // The selected "Agent" row is washed with the accent.
        EXPECT_TRUE (looktest::pixelIs (image, 120, 14, palette().inset.overlaidWith (palette().accent.withAlpha (0.16f)), 2));
    }
}
