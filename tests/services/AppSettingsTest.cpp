/*
 * Checks the user settings: their defaults, what is written to disk and when, and how the API key
 * is found. Agent choices such as provider and model stay in memory until save() or destruction,
 * while layout, theme and install id are written at once. API keys take another path, through a
 * secret store with the environment as fallback, and must not appear in the file. The tests use a
 * temporary folder and compare the live object with a second reader of the same file.
 */
#include "services/AppSettings.h"
#include "RefusingSecretStore.h"
#include "ScopedEnv.h"
#include "services/ProviderRegistry.h"
#include "tests/support/FileRemovalCalls.h"
#include "tests/support/FsyncCalls.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

namespace
{
// Settings made in a test body are destroyed before TearDown() deletes the folder, so a last write
// from their destructor still finds its place. Both key variables are unset, as a developer's real
// key would otherwise turn up where the tests expect none.
class AppSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = testsignals::makeTempFolder ("settings");
        ASSERT_TRUE (folder.isDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::File settingsFile() const { return folder.getChildFile ("DOR EZ.settings"); }

    // Settings on the test's own file with a fresh in-memory secret store.
    std::unique_ptr<AppSettings> makeSettings()
    {
        return std::make_unique<AppSettings> (settingsFile(), std::make_unique<MemorySecretStore>());
    }

    // What a second reader finds in the file right now.
    juce::String onDisk (const juce::String& key) const
    {
        // A fresh reader sees nothing that the settings still hold only in memory; such a key
        // comes back as "<absent>".
        juce::PropertiesFile reader (settingsFile(), AppSettings::defaultOptions());
        return reader.getValue (key, "<absent>");
    }

    juce::File folder;
    ScopedEnv noAnthropicKey { "ANTHROPIC_API_KEY", std::nullopt };
    ScopedEnv noOpenAIKey { "OPENAI_API_KEY", std::nullopt };
};
} // namespace

TEST (ProviderRegistry, HoldsTheTwoProvidersInOrder)
{
    const auto& rows = ProviderRegistry::providers();
    ASSERT_EQ (rows.size(), 2u);
    EXPECT_STREQ (rows[0].id, "anthropic");
    EXPECT_STREQ (rows[0].defaultModel, "claude-sonnet-4-6");
    EXPECT_STREQ (rows[0].apiKeyEnvVar, "ANTHROPIC_API_KEY");
    EXPECT_EQ (rows[0].format, ProviderRegistry::anthropicMessages);
    EXPECT_STREQ (rows[1].id, "openai");
    EXPECT_STREQ (rows[1].defaultModel, "gpt-4o");
    EXPECT_STREQ (rows[1].apiKeyEnvVar, "OPENAI_API_KEY");
    EXPECT_EQ (rows[1].format, ProviderRegistry::openAIResponses);
    for (auto& row : rows)
    {
        EXPECT_EQ (row.flag, 1);
        // Both ends of the address are fixed: the scheme must be one that may carry a key, and
        // there is no slash after "/v1".
        EXPECT_TRUE (juce::String (row.baseUrl).startsWith ("https://"));
        EXPECT_TRUE (juce::String (row.baseUrl).endsWith ("/v1"));
    }
    EXPECT_EQ (ProviderRegistry::find ("nobody"), nullptr);
}

TEST_F (AppSettingsTest, DefaultFileLiesInTheUsersConfigFolder)
{
    // Only paths are compared here, so the user's real settings are neither read nor written.
    const auto expected = juce::File ("~").getChildFile (".config/DOR EZ/DOR EZ.settings");
    EXPECT_EQ (AppSettings::defaultOptions().getDefaultFile().getFullPathName(), expected.getFullPathName());
}

TEST_F (AppSettingsTest, FreshUserGetsTheDefaults)
{
    auto settings = makeSettings();
    EXPECT_EQ (settings->providerId(), "anthropic");
    EXPECT_EQ (settings->modelId(), "claude-sonnet-4-6");
    EXPECT_EQ (settings->reasoningEffort(), "");
    EXPECT_TRUE (settings->isDarkTheme());
    EXPECT_EQ (settings->getApiKey(), "");
    // Layout values have no default of their own: the caller passes the fallback with each
    // request.
    EXPECT_EQ (settings->getLayoutInt ("dockWidth.left", 320), 320);
    EXPECT_EQ (settings->getLayoutString ("dockPane.left", "Agent"), "Agent");
}

TEST_F (AppSettingsTest, SwitchingProviderPicksItsDefaultModelOnce)
{
    auto settings = makeSettings();
    settings->setModel ("claude-opus-4");
    // A real switch replaces the model even if the user had picked one, because a model belongs to
    // its provider.
    settings->setProvider ("openai");
    EXPECT_EQ (settings->modelId(), "gpt-4o");

    settings->setModel ("gpt-4.1");
    // Naming the current provider again is no switch, so the chosen gpt-4.1 survives.
    settings->setProvider ("openai");
    EXPECT_EQ (settings->modelId(), "gpt-4.1");

    // An id that the registry does not know is kept as it stands, but there is no default model to
    // go with it.
    settings->setProvider ("someone-else");
    EXPECT_EQ (settings->providerId(), "someone-else");
    EXPECT_EQ (settings->modelId(), "");
}

TEST_F (AppSettingsTest, EmptyReasoningEffortRemovesTheKey)
{
    auto settings = makeSettings();
    settings->setReasoningEffort ("high");
    EXPECT_EQ (settings->reasoningEffort(), "high");
    settings->setReasoningEffort ("");
    EXPECT_EQ (settings->reasoningEffort(), "");
    // Reading gives an empty string either way, so this checks that the key is gone and not stored
    // with an empty value.
    EXPECT_FALSE (settings->properties().containsKey ("reasoningEffort"));
}

TEST_F (AppSettingsTest, StoredKeyWinsOverEnvironmentWhichWinsOverNothing)
{
    auto settings = makeSettings();
    settings->setProvider ("openai");
    EXPECT_EQ (settings->getApiKey(), "");

    // The variable is set after the settings cached an empty key, so the new value shows only once
    // the cache is refreshed by going to the other provider and back.
    ScopedEnv envKey ("OPENAI_API_KEY", "sk-from-env");
    settings->setProvider ("anthropic");
    settings->setProvider ("openai"); // the cache is read again after a switch
    EXPECT_EQ (settings->getApiKey(), "sk-from-env");

    settings->setApiKey ("sk-stored");
    EXPECT_EQ (settings->getApiKey(), "sk-stored");
    EXPECT_EQ (settings->keyForProvider ("openai"), "sk-stored");
    EXPECT_EQ (settings->keyForProvider ("anthropic"), "");

    // Clearing the stored key uncovers the environment's key again; it does not leave the user
    // without one.
    settings->setApiKey ("");
    EXPECT_EQ (settings->getApiKey(), "sk-from-env");
    EXPECT_EQ (settings->keyForProvider ("openai"), "sk-from-env");
}

TEST_F (AppSettingsTest, KeyTheKeyringRefusesIsReportedAndStillUsedForTheSession)
{
    auto store = std::make_unique<RefusingSecretStore>();
    // The qualified call goes round the refusing override, so that the store starts out holding an
    // old key.
    store->MemorySecretStore::setSecret ("anthropic", "sk-old");
    AppSettings settings (settingsFile(), std::move (store));

    // The two getters part ways after a failed save: getApiKey() gives the session's cached key,
    // keyForProvider() asks the store, which still has the old one.
    const auto saved = settings.setApiKey ("sk-new");
    EXPECT_TRUE (saved.failed());
    EXPECT_EQ (saved.getErrorMessage(), RefusingSecretStore::saveRefusal);
    EXPECT_EQ (settings.getApiKey(), "sk-new");
    EXPECT_EQ (settings.keyForProvider ("anthropic"), "sk-old"); // what the next start will see

    // A refused clearing works the same way: the session goes on without a key although the store
    // could not drop its own.
    const auto cleared = settings.setApiKey ("");
    EXPECT_TRUE (cleared.failed());
    EXPECT_EQ (cleared.getErrorMessage(), RefusingSecretStore::clearRefusal);
    EXPECT_EQ (settings.getApiKey(), "");

    EXPECT_TRUE (makeSettings()->setApiKey ("sk-fine").wasOk());
}

TEST_F (AppSettingsTest, KeyIsCachedAtConstructionAndLookedUpPerProvider)
{
    auto store = std::make_unique<MemorySecretStore>();
    store->setSecret ("anthropic", "sk-ant");
    store->setSecret ("openai", "sk-oai");
    // The constructor caches the key of the default provider, anthropic; each switch below then
    // fetches the key of the new one.
    AppSettings settings (settingsFile(), std::move (store));

    EXPECT_EQ (settings.getApiKey(), "sk-ant");
    settings.setProvider ("openai");
    EXPECT_EQ (settings.getApiKey(), "sk-oai");
    settings.setProvider ("unknown");
    EXPECT_EQ (settings.getApiKey(), "");
    EXPECT_EQ (AppSettings::envKeyFor ("unknown"), "");
}

TEST_F (AppSettingsTest, KeysNeverReachTheSettingsFile)
{
    {
        auto settings = makeSettings();
        settings->setApiKey ("sk-secret-anthropic");
        settings->setProvider ("openai");
        settings->setApiKey ("sk-secret-openai");
        settings->save();
    }
    const auto text = settingsFile().loadFileAsString();
    // Finding the provider proves that the file was written; without this the next check would
    // also pass on an empty file.
    EXPECT_TRUE (text.contains ("openai"));
    EXPECT_FALSE (text.contains ("sk-secret"));
}

TEST_F (AppSettingsTest, InstallIdIsALowerCaseVersion4UuidSavedAtOnce)
{
    auto settings = makeSettings();
    const auto id = settings->installId();

    ASSERT_EQ (id.length(), 36);
    const std::string text = id.toStdString();
    for (int i = 0; i < 36; ++i)
    {
        // The text has groups of 8, 4, 4, 4 and 12 digits, which puts the hyphens at 8, 13, 18 and
        // 23.
        if (i == 8 || i == 13 || i == 18 || i == 23)
            EXPECT_EQ (text[(size_t) i], '-');
        else
            EXPECT_NE (std::string ("0123456789abcdef").find (text[(size_t) i]), std::string::npos) << text;
    }
    // Index 14 opens the third group and holds the version. Index 19 opens the fourth, where the
    // top two bits are 10, leaving 8, 9, a or b.
    EXPECT_EQ (text[14], '4');
    EXPECT_NE (std::string ("89ab").find (text[19]), std::string::npos);

    // The id is on disk without a call to save(), so the second settings object below reads the
    // same id instead of making another.
    EXPECT_EQ (onDisk ("installId"), id);
    EXPECT_EQ (settings->installId(), id);
    EXPECT_EQ (makeSettings()->installId(), id);
}

TEST_F (AppSettingsTest, LayoutAndThemeAreOnDiskWhenTheSetterReturns)
{
    auto settings = makeSettings();
    settings->setLayoutInt ("dockWidth.left", 412);
    // The setter puts "layout." before the caller's name, so the file's key differs from the one
    // passed in.
    EXPECT_EQ (onDisk ("layout.dockWidth.left"), "412");
    EXPECT_EQ (settings->getLayoutInt ("dockWidth.left", 0), 412);

    settings->setLayoutString ("paneSide.Agent", "right");
    EXPECT_EQ (onDisk ("layout.paneSide.Agent"), "right");

    settings->setDarkTheme (false);
    EXPECT_EQ (onDisk ("darkTheme"), "0");
    EXPECT_FALSE (settings->isDarkTheme());
}

// A layout change comes while a long render fills the disk cache, when an fsync waits seconds
// for the journal, and freeing the replaced version's blocks (a rename over it) waits behind
// the cache's writes too: the setters and save() replace the file at once and leave both waits
// to another thread, which has made the file durable and removed the old version by the time
// the settings go.
TEST_F (AppSettingsTest, WritesLeaveTheWaitForTheDiskToAnotherThread)
{
    auto settings = makeSettings();
    // Replacing a file is what frees an old version, so one must exist before the removals are
    // counted.
    settings->setLayoutInt ("dockWidth.left", 250); // a file for the writes below to replace
    // Each counter is read for this thread and for all threads: the first must not move during the
    // writes, the second must have grown once the settings are gone.
    const auto anyBefore = fsynccalls::onAnyThread();
    const auto hereBefore = fsynccalls::onThisThread();
    const auto removalsBefore = fileremovals::onAnyThread();
    const auto removalsHereBefore = fileremovals::onThisThread();
    // Another owner's value that reads as XML (the plug-in list) is kept as XML, as before.
    settings->properties().setValue ("knownPluginsXml", "<KNOWNPLUGINS><PLUGIN name=\"A &amp; B\"/></KNOWNPLUGINS>");
    settings->setLayoutInt ("dockWidth.right", 300);
    settings->setLayoutString ("dockPane.right", "Effect");
    settings->setDarkTheme (false);
    settings->setModel ("claude-opus-4");
    settings->save();
    const auto id = settings->installId();
    EXPECT_EQ (fsynccalls::onThisThread(), hereBefore);
    EXPECT_EQ (fileremovals::onThisThread(), removalsHereBefore) << "an old version was freed here";
    // The new content can be read back at once, whether or not the other thread has finished its
    // fsync.
    EXPECT_EQ (onDisk ("layout.dockPane.right"), "Effect");
    EXPECT_EQ (onDisk ("modelId"), "claude-opus-4");
    EXPECT_EQ (onDisk ("installId"), id);
    EXPECT_EQ (onDisk ("knownPluginsXml"), "<KNOWNPLUGINS><PLUGIN name=\"A &amp; B\"/></KNOWNPLUGINS>");

    // Destruction waits for the other thread's remaining work; only after it are the totals and
    // the folder's contents settled.
    settings.reset();
    EXPECT_GT (fsynccalls::onAnyThread(), anyBefore);
    EXPECT_GT (fileremovals::onAnyThread(), removalsBefore);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles), 1)
        << "no temporary file is left beside the settings";
}

// A folder where the settings file belongs is not the settings' to replace: the write fails as
// a rename would, and the folder stays, without a file of the write's beside it.
TEST_F (AppSettingsTest, FolderInTheFilesPlaceIsLeftAsItIs)
{
    // Creating a file below the settings path turns that path into a folder that is not empty.
    ASSERT_TRUE (settingsFile().getChildFile ("kept").create());
    {
        auto settings = makeSettings();
        settings->setLayoutInt ("dockWidth.left", 412);
        // The failed write does not lose the value for this session, as it is still served from
        // memory. The scope then ends the settings, so that a last attempt on destruction is
        // covered too.
        EXPECT_EQ (settings->getLayoutInt ("dockWidth.left", 0), 412);
    }
    EXPECT_TRUE (settingsFile().getChildFile ("kept").existsAsFile());
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

TEST_F (AppSettingsTest, AgentChoicesWaitForSaveWhichAnnouncesThem)
{
    // The listener is declared before the settings and so outlives them; it is still removed by
    // hand at the end.
    struct Counter : juce::ChangeListener
    {
        int count = 0;
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    } listener;

    auto settings = makeSettings();
    settings->addChangeListener (&listener);
    settings->setProvider ("openai");
    settings->setReasoningEffort ("low");
    EXPECT_EQ (onDisk ("providerId"), "<absent>");

    // Change messages are delivered asynchronously and no message loop runs here, so pending ones
    // are pushed through by hand. A count of 0 shows that the setters queued none.
    settings->dispatchPendingMessages();
    EXPECT_EQ (listener.count, 0);

    settings->save();
    settings->dispatchPendingMessages();
    // Two choices were changed, but one save() makes one announcement.
    EXPECT_EQ (listener.count, 1);
    EXPECT_EQ (onDisk ("providerId"), "openai");
    EXPECT_EQ (onDisk ("modelId"), "gpt-4o");
    EXPECT_EQ (onDisk ("reasoningEffort"), "low");
    settings->removeChangeListener (&listener);
}

TEST_F (AppSettingsTest, UnsavedChoicesAreWrittenOnDestruction)
{
    // The temporary settings object dies at the end of this statement, and its destructor does the
    // writing.
    makeSettings()->setModel ("claude-opus-4");
    EXPECT_EQ (onDisk ("modelId"), "claude-opus-4");
    EXPECT_EQ (makeSettings()->modelId(), "claude-opus-4");
}

TEST_F (AppSettingsTest, UnreadableFileGivesDefaults)
{
    // Broken XML must not stop the start: the settings come up as for a fresh user.
    ASSERT_TRUE (settingsFile().replaceWithText ("<not really xml"));
    auto settings = makeSettings();
    EXPECT_EQ (settings->providerId(), "anthropic");
    EXPECT_TRUE (settings->isDarkTheme());
}

TEST (AppSettingsDefaults, DefaultSettingsLiveInTheHomeConfigFolderWithSecretsInMemory)
{
    const auto home = juce::File ("~");
    // This test writes to the default file in the home folder, so it runs only where HOME lies
    // below the temporary directory and a real user's settings cannot be hit.
    if (! home.isAChildOf (juce::File::getSpecialLocation (juce::File::tempDirectory)))
        GTEST_SKIP() << "needs a throw-away HOME (scripts/test provides one)";

    // No session bus: the secret store must fall back to memory without asking anyone.
    ScopedEnv noBus ("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    ScopedEnv noRuntime ("XDG_RUNTIME_DIR", std::nullopt);
    ScopedEnv noKey ("ANTHROPIC_API_KEY", std::nullopt);
    {
        AppSettings settings;
        settings.setApiKey ("sk-session-only");
        // The theme is written at once, which makes sure there is a file to search for the key
        // below.
        settings.setDarkTheme (false);
        EXPECT_EQ (settings.getApiKey(), "sk-session-only");
    }
    const auto file = home.getChildFile (".config/DOR EZ/DOR EZ.settings");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_FALSE (file.loadFileAsString().contains ("sk-session-only"));

    // Secrets held in memory last for the process.
    AppSettings again;
    // The theme comes back from the file, the key from the process's memory: the first settings
    // object is already gone here.
    EXPECT_FALSE (again.isDarkTheme());
    EXPECT_EQ (again.getApiKey(), "sk-session-only");
}
