#include "services/SecretStore.h"
#include "ScopedEnv.h"
#include "services/SecretStore_linux.h"

#include <gtest/gtest.h>

namespace
{
// The behaviour every store keeps, whatever holds the secrets.
void expectStoreBehaviour (SecretStore& store, const juce::String& key)
{
    EXPECT_EQ (store.getSecret (key), "");
    EXPECT_TRUE (store.clearSecret (key).wasOk()); // absent: nothing to do, nothing wrong

    EXPECT_TRUE (store.setSecret (key, "first").wasOk());
    EXPECT_EQ (store.getSecret (key), "first");
    EXPECT_TRUE (store.setSecret (key, "second").wasOk());
    EXPECT_EQ (store.getSecret (key), "second");

    const auto nonAscii = juce::String::fromUTF8 ("k\xc3\xa9y \xe2\x82\xac \xf0\x9f\x94\x91");
    EXPECT_TRUE (store.setSecret (key, nonAscii).wasOk());
    EXPECT_EQ (store.getSecret (key), nonAscii);

    EXPECT_TRUE (store.clearSecret (key).wasOk());
    EXPECT_EQ (store.getSecret (key), "");
}
} // namespace

TEST (MemorySecretStore, KeepsValuesPerKey)
{
    MemorySecretStore store;
    expectStoreBehaviour (store, "openai");

    store.setSecret ("anthropic", "a");
    store.setSecret ("firebase.refresh", "r");
    EXPECT_EQ (store.getSecret ("anthropic"), "a");
    EXPECT_EQ (store.getSecret ("firebase.refresh"), "r");
}

TEST (MemorySecretStore, SeparateStoresAreIndependentButTheProcessFallbackIsShared)
{
    MemorySecretStore one, two;
    one.setSecret ("k", "v");
    EXPECT_EQ (two.getSecret ("k"), "");

    auto a = MemorySecretStore::sharedForProcess();
    auto b = MemorySecretStore::sharedForProcess();
    a->setSecret ("shared-test-key", "v");
    EXPECT_EQ (b->getSecret ("shared-test-key"), "v");
    a->clearSecret ("shared-test-key");
}

// Runs only inside tests/services/with-keyring.sh, which starts a private session bus with a
// throw-away GNOME Keyring; the user's own keyring is never touched.
TEST (SecretServiceStore, RoundTripThroughARealKeyring)
{
    if (juce::SystemStats::getEnvironmentVariable ("DOREZ_TEST_SECRET_SERVICE", {}) != "1")
        GTEST_SKIP() << "needs the private keyring of with-keyring.sh";

    bool answers = false;
    for (int attempt = 0; attempt < 50 && ! answers; ++attempt)
    {
        answers = SecretServiceStore::probe();
        if (! answers)
            juce::Thread::sleep (100);
    }
    if (! answers)
        GTEST_SKIP() << "no Secret Service answered";

    SecretServiceStore store;
    const juce::String key = "dorez-test-" + juce::String (juce::Random::getSystemRandom().nextInt (1000000));
    expectStoreBehaviour (store, key);

    store.setSecret (key, "one");
    store.setSecret (key, "two");
    EXPECT_EQ (SecretServiceStore::countItems (key), 1);
    EXPECT_EQ (store.getSecret (key), "two");

    // The default store finds the same service.
    auto viaDefault = SecretStore::createDefault();
    EXPECT_EQ (viaDefault->getSecret (key), "two");
    store.clearSecret (key);
    EXPECT_EQ (SecretServiceStore::countItems (key), 0);
}

TEST (SecretServiceStore, WithoutASessionBusTheServiceIsNotAsked)
{
    ScopedEnv noBus ("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    ScopedEnv noRuntime ("XDG_RUNTIME_DIR", std::nullopt);
    EXPECT_FALSE (SecretServiceStore::sessionBusExists());
    EXPECT_FALSE (SecretServiceStore::probe());
}

// Runs in a process of its own (its CTest entry): the bus it points at does not exist, so every
// call to the service fails the way a vanished keyring does.
TEST (SecretServiceFailures, StoreAndDeleteSayWhyTheyFailed)
{
    const auto nowhere = juce::File::createTempFile ("no-bus");
    ScopedEnv deadBus ("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + nowhere.getFullPathName() + "/bus").toStdString());

    SecretServiceStore store;
    const auto saved = store.setSecret ("openai", "sk-never-saved");
    EXPECT_TRUE (saved.failed());
    EXPECT_TRUE (saved.getErrorMessage().startsWith ("Could not save to the system keyring: ")) << saved.getErrorMessage();
    EXPECT_GT (saved.getErrorMessage().length(), 40) << "the service's reason follows";

    const auto cleared = store.clearSecret ("openai");
    EXPECT_TRUE (cleared.failed());
    EXPECT_TRUE (cleared.getErrorMessage().startsWith ("Could not remove from the system keyring: ")) << cleared.getErrorMessage();

    EXPECT_EQ (store.getSecret ("openai"), "");
}
