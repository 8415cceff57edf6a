/*
 * Checks which base addresses may be sent an API key, first on the bare rule and then through the
 * settings that apply it. An address passes if it is https with a host, or http to this computer;
 * a refused setting yields an empty address and a text saying why.
 */
#include "services/ApiAddress.h"
#include "RefusingSecretStore.h"
#include "services/AppSettings.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

TEST (ApiAddress, TheKeyGoesOnlyOverHttpsOrToThisComputer)
{
    const std::pair<const char*, bool> cases[] = {
        { "https://api.anthropic.com/v1", true },
        { "HTTPS://gateway.example.org:8443/v1", true },
        { "http://localhost:8080/v1", true },
        { "http://LOCALHOST/v1", true },
        { "http://127.0.0.1:4000/v1", true },
        { "http://127.255.3.9/v1", true },
        { "http://[::1]:4000/v1", true },
        { "http://127.0.0.1", true },
        { "http://example.com/v1", false },
        { "http://192.168.1.10:4000/v1", false },
        { "http://128.0.0.1/v1", false },
        { "http://127.0.0.1.example.com/v1", false },
        { "http://localhost.example.com/v1", false },
        { "http://127.0.0.1@example.com/v1", false },
        { "http://user:pw@localhost/v1", false },
        { "http://example.com/127.0.0.1", false },
        { "http://example.com?localhost", false },
        { "http://127.0.0.256/v1", false },
        { "http://[::2]/v1", false },
        { "http://127.0.0.1\\@example.com/v1", false },
        { "http://127.0.0.1 @example.com/v1", false },
        { "ftp://127.0.0.1/v1", false },
        { "file:///tmp/socket", false },
        { "127.0.0.1:4000/v1", false },
        { "https://", false },
        { "", false },
    };
    for (const auto& [url, allowed] : cases)
        EXPECT_EQ (ApiAddress::mayCarryKey (url), allowed) << url;
}

TEST (ApiAddress, TheSettingsGiveNoAddressForARefusedEntry)
{
    const auto folder = testsignals::makeTempFolder ("api-address");
    {
        // The inner scope ends the settings before the folder is deleted, since their destructor
        // may still write the file.
        AppSettings settings (folder.getChildFile ("DOR EZ.settings"), std::make_unique<MemorySecretStore>());
        juce::String refusal;
        EXPECT_EQ (settings.agentBaseUrl ("anthropic", refusal), "https://api.anthropic.com/v1");
        EXPECT_TRUE (refusal.isEmpty());

        settings.properties().setValue ("agentBaseUrl.openai", " http://127.0.0.1:9/v1 ");
        EXPECT_EQ (settings.agentBaseUrl ("openai", refusal), "http://127.0.0.1:9/v1");
        EXPECT_TRUE (refusal.isEmpty());

        // A refused entry does not fall back to the provider's default address; the caller gets an
        // empty string and must look at the refusal.
        settings.properties().setValue ("agentBaseUrl.openai", "http://gateway.example.org/v1");
        EXPECT_EQ (settings.agentBaseUrl ("openai", refusal), "");
        EXPECT_EQ (refusal, "The setting agentBaseUrl.openai (http://gateway.example.org/v1) is not used: the API key goes only "
                            "to an https address, or over http to this computer (localhost, 127.0.0.1, [::1]).");
    }
    folder.deleteRecursively();
}
