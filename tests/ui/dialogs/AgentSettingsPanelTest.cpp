// The agent's settings: the model list comes live from the provider (a local fake one here),
// failures say why, and the API key is shown masked and kept in the secret store only.

#include "ui/dialogs/AgentSettingsPanel.h"
#include "services/AppSettings.h"
#include "tests/agent/FakeProvider.h"
#include "tests/support/MessagePump.h"
#include "tests/support/TempFolder.h"
#include "tests/ui/dialogs/RecordingSecretStore.h"
#include "tests/ui/look/LookTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace
{
juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }

const juce::String enterKey = "Enter an API key to load models.";

nlohmann::json anthropicModels (std::initializer_list<const char*> ids)
{
    auto list = nlohmann::json::array();
    for (auto* id : ids)
        list.push_back ({ { "type", "model" }, { "id", id }, { "display_name", std::string ("Name of ") + id } });
    return list;
}

struct AgentSettingsPanelTest : looktest::ThemedTest
{
    void SetUp() override
    {
        looktest::ThemedTest::SetUp();
        // A key in the environment would count as the stored one.
        unsetenv ("ANTHROPIC_API_KEY");
        unsetenv ("OPENAI_API_KEY");
        reopen();
    }

    void TearDown() override
    {
        settings.reset();
        folder.deleteRecursively();
        looktest::ThemedTest::TearDown();
    }

    // The settings as a new start of the program reads them, over the same keyring.
    void reopen()
    {
        settings.reset();
        settings = std::make_unique<AppSettings> (settingsFile(), std::make_unique<RecordingSecretStore> (keyring));
    }

    void pointAt (const FakeProvider& fake, const juce::String& providerId = "anthropic")
    {
        settings->properties().setValue ("agentBaseUrl." + providerId, juce::String (fake.baseUrl()));
    }

    std::unique_ptr<AgentSettingsPanel> makePanel()
    {
        auto panel = std::make_unique<AgentSettingsPanel> (*settings);
        panel->setBounds (0, 0, 434, 276);
        return panel;
    }

    static void typeKey (AgentSettingsPanel& panel, const juce::String& key)
    {
        panel.keyEditor.setText (key, false);
        panel.keyEditor.onReturnKey();
    }

    static bool settled (AgentSettingsPanel& panel)
    {
        return looktest::runUntil ([&panel]
                                   { return ! panel.modelStatus.getText().startsWith ("Loading"); },
                                   10000);
    }

    static juce::StringArray modelNames (const AgentSettingsPanel& panel)
    {
        juce::StringArray names;
        for (int i = 0; i < panel.modelBox.getNumItems(); ++i)
            names.add (panel.modelBox.getItemText (i));
        return names;
    }

    juce::File settingsFile() const { return folder.getChildFile ("DOR EZ.settings"); }

    juce::File folder = testsignals::makeTempFolder ("dorez-agent-settings");
    std::shared_ptr<RecordingSecretStore::Table> keyring = std::make_shared<RecordingSecretStore::Table>();
    std::unique_ptr<AppSettings> settings;
};
} // namespace

TEST_F (AgentSettingsPanelTest, WithoutAKeyItAsksForOneAndFetchesNothing)
{
    auto panel = makePanel();
    EXPECT_EQ (panel->providerBox.getText(), "Anthropic");
    EXPECT_EQ (panel->keyEditor.getTextToShowWhenEmpty(), "Paste your API key");
    EXPECT_EQ (panel->modelStatus.getText(), enterKey);
    EXPECT_EQ (panel->modelBox.getNumItems(), 0);
    EXPECT_EQ (panel->recommendation.getText(), "We recommend Opus or Sonnet with default reasoning.");
    EXPECT_EQ (panel->keychainNote.getText(), utf8 ("The API key is stored securely in your OS keychain \xe2\x80\x94 never shared."));

    // The rows where the layout puts them in a panel of 276 px.
    EXPECT_EQ (panel->providerBox.getBounds(), juce::Rectangle<int> (90, 0, 344, 28));
    EXPECT_EQ (panel->modelBox.getBounds(), juce::Rectangle<int> (90, 36, 256, 28));
    EXPECT_EQ (panel->reloadButton.getBounds(), juce::Rectangle<int> (354, 36, 80, 28));
    EXPECT_EQ (panel->modelStatus.getY(), 68);
    EXPECT_EQ (panel->keyEditor.getBounds(), juce::Rectangle<int> (90, 128, 344, 28));
    EXPECT_EQ (panel->billingNote.getY(), 196);
}

TEST_F (AgentSettingsPanelTest, WithoutASecretServiceThePanelSaysTheKeyLastsThisSessionOnly)
{
    settings = std::make_unique<AppSettings> (settingsFile(), std::make_unique<MemorySecretStore>());
    EXPECT_EQ (makePanel()->keychainNote.getText(), "No keyring answers: the API key is kept for this session only.");
}

TEST_F (AgentSettingsPanelTest, TheModelListLoadsFromTheProvidersServerWithTheTypedKey)
{
    FakeProvider fake;
    fake.setModels (anthropicModels ({ "claude-opus-4", "claude-sonnet-4-6", "claude-haiku" }));
    pointAt (fake);
    settings->setModel ("claude-gone"); // not offered any more: the provider's default is chosen
    auto panel = makePanel();

    typeKey (*panel, FakeProvider::apiKey);
    EXPECT_EQ (panel->modelStatus.getText(), utf8 ("Loading models\xe2\x80\xa6"));
    ASSERT_TRUE (settled (*panel));
    EXPECT_EQ (panel->modelStatus.getText(), "");
    EXPECT_EQ (modelNames (*panel), juce::StringArray ("Name of claude-opus-4", "Name of claude-sonnet-4-6", "Name of claude-haiku"));
    EXPECT_EQ (panel->modelBox.getSelectedId(), 2);
    ASSERT_FALSE (fake.requests().empty());
    EXPECT_EQ (fake.requests().back().headers["x-api-key"], FakeProvider::apiKey);

    // Save stores the model's id, not its name.
    panel->modelBox.setSelectedId (3, juce::dontSendNotification);
    ASSERT_TRUE (panel->commit().wasOk());
    EXPECT_EQ (settings->modelId(), "claude-haiku");
}

TEST_F (AgentSettingsPanelTest, AnotherProviderWantsItsOwnDefaultModelAndItsOwnServer)
{
    FakeProvider anthropic, openai;
    anthropic.setModels (anthropicModels ({ "claude-sonnet-4-6" }));
    openai.setModels (R"([{"id":"o-mini"},{"id":"gpt-4o"}])"_json);
    pointAt (anthropic);
    pointAt (openai, "openai");
    auto panel = makePanel();
    typeKey (*panel, FakeProvider::apiKey);
    ASSERT_TRUE (settled (*panel));

    panel->providerBox.setSelectedId (2, juce::sendNotificationSync); // OpenAI, with the same typed key
    EXPECT_EQ (panel->recommendation.getText(), "We recommend gpt-5.5 or later with default reasoning.");
    ASSERT_TRUE (settled (*panel));
    EXPECT_EQ (modelNames (*panel), juce::StringArray ("o-mini", "gpt-4o"));
    EXPECT_EQ (panel->modelBox.getText(), "gpt-4o");
    EXPECT_EQ (openai.requests().back().headers["authorization"], std::string ("Bearer ") + FakeProvider::apiKey);

    // A model the list lacks, and no default either: the first one.
    openai.setModels (R"([{"id":"o-mini"},{"id":"o-large"}])"_json);
    panel->reloadButton.onClick();
    ASSERT_TRUE (settled (*panel));
    EXPECT_EQ (panel->modelBox.getSelectedId(), 1);
}

TEST_F (AgentSettingsPanelTest, SavingBeforeTheNewProvidersListArrivesStoresNoModelOfTheOldOne)
{
    FakeProvider anthropic, openai;
    anthropic.setModels (anthropicModels ({ "claude-opus-4" }));
    openai.overrideModelListRequest (1, FakeProvider::Reply { 200, {}, 0, true });
    pointAt (anthropic);
    pointAt (openai, "openai");
    auto panel = makePanel();
    typeKey (*panel, FakeProvider::apiKey);
    ASSERT_TRUE (settled (*panel));

    // The Anthropic list still shows while OpenAI's is on its way.
    panel->providerBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (panel->modelBox.getText(), "Name of claude-opus-4");
    ASSERT_TRUE (panel->commit().wasOk());
    EXPECT_EQ (settings->providerId(), "openai");
    EXPECT_EQ (settings->modelId(), "gpt-4o");
}

TEST_F (AgentSettingsPanelTest, FailuresAreReportedAndLeaveTheModelBoxEmpty)
{
    FakeProvider fake;
    fake.setModels (anthropicModels ({ "claude-sonnet-4-6" }));
    pointAt (fake);
    auto panel = makePanel();

    typeKey (*panel, "wrong-key");
    ASSERT_TRUE (settled (*panel));
    EXPECT_TRUE (panel->modelStatus.getText().isNotEmpty());
    EXPECT_NE (panel->modelStatus.getText(), enterKey);
    EXPECT_EQ (panel->modelBox.getNumItems(), 0);

    fake.setModels (nlohmann::json::array());
    typeKey (*panel, FakeProvider::apiKey);
    ASSERT_TRUE (settled (*panel));
    EXPECT_EQ (panel->modelStatus.getText(), "No models available for this key.");

    // No server at all.
    settings->properties().setValue ("agentBaseUrl.anthropic", "http://127.0.0.1:9/v1");
    panel->reloadButton.onClick();
    ASSERT_TRUE (settled (*panel));
    EXPECT_TRUE (panel->modelStatus.getText().isNotEmpty());
    EXPECT_EQ (panel->modelBox.getNumItems(), 0);

    // An address that would expose the key is not asked at all.
    settings->properties().setValue ("agentBaseUrl.anthropic", "http://gateway.example.org/v1");
    panel->reloadButton.onClick();
    EXPECT_TRUE (panel->modelStatus.getText().startsWith ("The setting agentBaseUrl.anthropic (http://gateway.example.org/v1) is not used"))
        << panel->modelStatus.getText();
    EXPECT_EQ (panel->modelBox.getNumItems(), 0);

    // A failed list leaves the stored model alone.
    const auto before = settings->modelId();
    ASSERT_TRUE (panel->commit().wasOk());
    EXPECT_EQ (settings->modelId(), before);
}

TEST_F (AgentSettingsPanelTest, AResultPostedBeforeANewerFetchIsDropped)
{
    FakeProvider fake;
    fake.setModels (anthropicModels ({ "claude-sonnet-4-6" }));
    pointAt (fake);
    auto panel = makePanel();
    typeKey (*panel, FakeProvider::apiKey);

    // The fetch ends and posts its list while the message thread is busy; then the key goes.
    ASSERT_TRUE (looktest::runUntil ([&fake]
                                     { return ! fake.requests().empty(); },
                                     5000));
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    panel->keyEditor.clear();
    panel->startModelFetch();
    testsupport::pumpMessages (100);
    EXPECT_EQ (panel->modelStatus.getText(), enterKey);
    EXPECT_EQ (panel->modelBox.getNumItems(), 0);
}

TEST_F (AgentSettingsPanelTest, ClosingDuringAStalledFetchEndsItWithoutWaitingForTheNetwork)
{
    // Closing waits on the window's thread: a quarter of a second is already long there, and a
    // transfer that hears of the close only through libcurl's progress calls takes up to a second.
    constexpr double promptCloseMs = 250.0;

    // One server sends the head of its answer and then nothing; the other never answers at all.
    FakeProvider fake;
    fake.overrideModelListRequest (1, FakeProvider::Reply { 200, {}, 0, true });
    juce::StreamingSocket silent;
    ASSERT_TRUE (silent.createListener (0, "127.0.0.1"));
    const auto silentUrl = "http://127.0.0.1:" + juce::String (silent.getBoundPort()) + "/v1";

    for (const auto& baseUrl : { juce::String (fake.baseUrl()), silentUrl })
    {
        SCOPED_TRACE (baseUrl);
        settings->properties().setValue ("agentBaseUrl.anthropic", baseUrl);
        auto panel = makePanel();
        typeKey (*panel, FakeProvider::apiKey);
        if (baseUrl == silentUrl)
            testsupport::pumpMessages (300); // the request is out and waits
        else
            ASSERT_TRUE (looktest::runUntil ([&fake]
                                             { return ! fake.requests().empty(); },
                                             5000));

        const auto started = juce::Time::getMillisecondCounterHiRes();
        panel.reset();
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, promptCloseMs);
        testsupport::pumpMessages (100); // nothing reaches the panel that is gone
    }
}

TEST_F (AgentSettingsPanelTest, TheKeyIsMaskedAndKeptInTheSecretStoreOnly)
{
    const juce::String key = "sk-ant-secret-4711";
    {
        auto panel = makePanel();
        panel->keyEditor.setText (key, false);
        EXPECT_EQ (panel->keyEditor.getPasswordCharacter(), (juce::juce_wchar) 0x2022);

        // Another key of the same length draws the same: no character shows.
        const auto shown = panel->keyEditor.createComponentSnapshot (panel->keyEditor.getLocalBounds());
        panel->keyEditor.setText ("xx-yyy-zzzzzz-0000", false);
        const auto other = panel->keyEditor.createComponentSnapshot (panel->keyEditor.getLocalBounds());
        bool same = true;
        for (int y = 0; y < shown.getHeight(); ++y)
            for (int x = 0; x < shown.getWidth(); ++x)
                same = same && shown.getPixelAt (x, y) == other.getPixelAt (x, y);
        EXPECT_TRUE (same);

        panel->keyEditor.setText (key, false);
        ASSERT_TRUE (panel->commit().wasOk());
        settings->save();
    }
    EXPECT_EQ (keyring->values["anthropic"], key);
    EXPECT_FALSE (settingsFile().loadFileAsString().contains (key));
    EXPECT_FALSE (settingsFile().loadFileAsString().contains ("4711"));

    // At the next start the field stays empty and says a key is stored.
    reopen();
    auto panel = makePanel();
    EXPECT_EQ (panel->keyEditor.getText(), "");
    EXPECT_EQ (panel->keyEditor.getTextToShowWhenEmpty(), utf8 ("\xe2\x80\xa2\xe2\x80\xa2\xe2\x80\xa2\xe2\x80\xa2 (stored \xe2\x80\x93 type to replace)"));
    EXPECT_EQ (panel->keyInUse(), key);

    // An empty field keeps the stored key.
    ASSERT_TRUE (panel->commit().wasOk());
    EXPECT_EQ (keyring->values["anthropic"], key);
}

TEST_F (AgentSettingsPanelTest, CommitStoresReasoningAndProviderAndAFailedKeySaysSo)
{
    settings->setReasoningEffort ("medium");
    auto panel = makePanel();
    EXPECT_EQ (panel->reasoningBox.getText(), "Medium");

    panel->reasoningBox.setSelectedId (1, juce::dontSendNotification);
    panel->providerBox.setSelectedId (2, juce::dontSendNotification);
    keyring->refuse = true;
    panel->keyEditor.setText ("  sk-openai  ", false);
    const auto stored = panel->commit();
    EXPECT_TRUE (stored.failed());
    EXPECT_EQ (settings->providerId(), "openai");
    EXPECT_EQ (settings->modelId(), "gpt-4o");
    EXPECT_EQ (settings->reasoningEffort(), "");
    EXPECT_FALSE (settings->properties().containsKey ("reasoningEffort"));
    EXPECT_EQ (settings->getApiKey(), "sk-openai"); // for this session still
}
