/*
 * Checks what the account client sends to the functions submitFeedback and recordTelemetry, and
 * which text a user gets when a call fails. The tests run against a fake server that records the
 * requests and can be told its next answer, so bodies are compared as whole strings. A test that
 * needs an id token signs in first; the others show what happens without one. The last test looks
 * at the telemetry context by itself, with no server.
 */
#include "services/AccountEvents.h"
#include "FakeAccountServer.h"
#include "ScopedEnv.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace
{
// The order of the members matters: the release channel is unset before anything else exists, and
// on destruction the client goes before the server it talks to.
class AccountEventsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (server.isListening());
        // The client can only be built here, because its configuration comes from the server,
        // which must be listening first.
        client = std::make_unique<AuthClient> (server.config(), std::make_unique<MemorySecretStore>());
    }

    void signIn()
    {
        juce::String error;
        ASSERT_TRUE (client->exchangeCustomToken ("custom-ok", error)) << error;
    }

    static std::string os() { return juce::SystemStats::getOperatingSystemName().toStdString(); }

    // An unset channel is reported as "stable", which the expected bodies below contain; a value
    // from the developer's own shell would break them.
    ScopedEnv noChannel { "DOREZ_RELEASE_CHANNEL", std::nullopt };
    FakeAccountServer server;
    std::unique_ptr<AuthClient> client;
};
} // namespace

TEST_F (AccountEventsTest, FeedbackGoesWithTheIdTokenAndTheFeedbackContext)
{
    signIn();
    juce::String error = "untouched";
    // The literal is cut before the "e" because a hex escape takes in every hex digit that
    // follows: "\x9fe" would be read as one escape, too large for a char.
    ASSERT_TRUE (client->submitFeedback (juce::String::fromUTF8 ("Gr\xc3\xbc\xc3\x9f"
                                                                 "e"),
                                         "bug", error));
    // Success leaves the caller's error string as it was, so it tells nothing unless the call
    // returned false.
    EXPECT_EQ (error, "untouched");

    const auto requests = server.requestsTo ("submitFeedback");
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].target, "/demo-qel/us-central1/submitFeedback");
    EXPECT_EQ (requests[0].header ("authorization"), "Bearer " + client->session().idToken.toStdString());
    EXPECT_EQ (requests[0].header ("content-type"), "application/json");
    // The object's keys come out sorted, since nlohmann::json keeps them in a sorted map. The raw
    // string ends at the system name because the UTF-8 escapes of the message need an ordinary
    // literal. Unlike the telemetry context, this one has no platform.
    EXPECT_EQ (requests[0].body, R"({"data":{"category":"bug","context":{"channel":"stable","os":")" + os() + "\"},\"message\":\"Gr\xc3\xbc\xc3\x9f"
                                                                                                              "e\"}}");
}

TEST_F (AccountEventsTest, FeedbackNeedsASignedInUser)
{
    juce::String error;
    EXPECT_FALSE (client->submitFeedback ("hello", "idea", error));
    EXPECT_EQ (error, "You are not signed in.");
    // The refusal is made locally: not even one request goes out.
    EXPECT_EQ (server.requestCount(), 0u);
}

TEST_F (AccountEventsTest, FeedbackRejectionsBecomeMessages)
{
    signIn();
    struct Case
    {
        HttpResponse answer;
        const char* message;
    };
    // A 403 asks for verification whatever its text says, and a 400 does so when its text speaks
    // of "verified" in any letter case. Another 400 passes the server's own message through, and a
    // body that is not JSON gets a fixed message.
    const Case cases[] = {
        { { 403, R"({"error":{"message":"Whatever the reason"}})" }, "Please verify your email address before sending feedback." },
        { { 400, R"({"error":{"message":"Email not VERIFIED yet"}})" }, "Please verify your email address before sending feedback." },
        { { 400, R"({"error":{"message":"Message too long"}})" }, "Message too long" },
        { { 500, "<html>", "text/html" }, "The server returned an unreadable response." },
    };
    for (auto& c : cases)
    {
        server.answer ("submitFeedback", c.answer);
        juce::String error;
        EXPECT_FALSE (client->submitFeedback ("hello", "idea", error));
        EXPECT_EQ (error, c.message) << c.answer.body;
    }
}

TEST_F (AccountEventsTest, InstallEventOfASignedOutUserGoesWithoutToken)
{
    // This overrides the fixture's unset variable for one test. The spaces around "beta" must
    // reach the server, as the value is sent untrimmed.
    ScopedEnv channel ("DOREZ_RELEASE_CHANNEL", " beta ");
    client->recordInstall ("6f1c2a9e-0000-4000-8000-000000000001");
    const auto requests = server.requestsTo ("recordTelemetry");
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].header ("authorization"), "");
    EXPECT_EQ (requests[0].body, R"({"data":{"event":{"context":{"channel":" beta ","os":")" + os() + R"(","platform":"linux"},"type":"install"},"installId":"6f1c2a9e-0000-4000-8000-000000000001"}})");
    EXPECT_EQ (server.requestsTo ("token").size(), 0u);

    // Without an install id nothing is sent, so the count stays at the one request made above.
    client->recordInstall ("");
    EXPECT_EQ (server.requestCount(), 1u);
}

TEST_F (AccountEventsTest, InstallEventOfASignedInUserCarriesTheToken)
{
    signIn();
    client->recordInstall ("id-1");
    const auto requests = server.requestsTo ("recordTelemetry");
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].header ("authorization"), "Bearer " + client->session().idToken.toStdString());
}

TEST_F (AccountEventsTest, AgentFeedbackBodies)
{
    const std::vector<std::pair<juce::String, juce::String>> transcript { { "user", "Normalise it" },
                                                                          { "assistant", "Done." } };
    juce::String error;
    ASSERT_TRUE (client->submitAgentFeedback ("id-1", "up", "conv-9", transcript, error));
    ASSERT_TRUE (client->submitAgentFeedback ("id-1", "down", "", {}, error));

    const auto requests = server.requestsTo ("recordTelemetry");
    ASSERT_EQ (requests.size(), 2u);
    const std::string context = R"({"channel":"stable","os":")" + os() + R"(","platform":"linux"})";
    EXPECT_EQ (requests[0].body, R"({"data":{"event":{"context":)" + context + R"(,"conversationId":"conv-9","messages":[{"role":"user","text":"Normalise it"},)"
                                                                               R"({"role":"assistant","text":"Done."}],"rating":"up","type":"agentFeedback"},"installId":"id-1"}})");
    // An empty conversation id drops its key from the event, while an empty transcript is still
    // sent as an empty array.
    EXPECT_EQ (requests[1].body, R"({"data":{"event":{"context":)" + context + R"(,"messages":[],"rating":"down","type":"agentFeedback"},"installId":"id-1"}})");
}

TEST_F (AccountEventsTest, AgentFeedbackFailures)
{
    juce::String error;
    // The missing install id is found before any request is made, hence the count of zero.
    EXPECT_FALSE (client->submitAgentFeedback ("", "up", "c", {}, error));
    EXPECT_EQ (error, "No install id.");
    EXPECT_EQ (server.requestCount(), 0u);

    server.answer ("recordTelemetry", { 429, R"({"error":{"message":"TOO_MANY_ATTEMPTS"}})" });
    EXPECT_FALSE (client->submitAgentFeedback ("id", "up", "c", {}, error));
    EXPECT_EQ (error, "Too many attempts. Try again in a few minutes.");

    auto config = server.config();
    // Nothing is expected to listen on port 1 of this computer, so the connection fails without
    // the test depending on a network.
    config.functionsBase = "http://127.0.0.1:1/demo-qel/us-central1";
    AuthClient offline (config, nullptr);
    EXPECT_FALSE (offline.submitAgentFeedback ("id", "up", "c", {}, error));
    EXPECT_EQ (error, "Could not reach the Dor EZ servers.");
}

TEST (AccountEvents, ContextWithoutApplicationHasNoVersion)
{
    // A variable that is set but empty is reported as empty; only an unset one becomes "stable".
    ScopedEnv channel ("DOREZ_RELEASE_CHANNEL", "");
    const auto context = telemetryContext();
    EXPECT_EQ (context.at ("channel"), "");
    EXPECT_EQ (context.at ("platform"), "linux");
    EXPECT_FALSE (context.at ("os").get<std::string>().empty());

    // No JUCE application runs in this test, so there is no version to add and the object stays
    // without the key.
    nlohmann::json object = nlohmann::json::object();
    addAppVersion (object);
    EXPECT_FALSE (object.contains ("appVersion"));
}
