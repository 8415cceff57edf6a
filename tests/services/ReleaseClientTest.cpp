/*
 * Tests the release check at two levels: parseAnswer on literal bodies, then check against a fake
 * server. An answer that is not ok must not report a required update either, so the tests compare
 * that flag as well. The server tests also cover the request sent, the HTTP status, an unreachable
 * port and cancelling from another thread.
 */
#include "services/ReleaseClient.h"
#include "FakeAccountServer.h"
#include "ScopedEnv.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

TEST (ReleaseClient, ReadsOnlyTheTypesItExpects)
{
    struct Case
    {
        const char* body;
        bool ok;
        bool required;
        bool available;
        const char* latest;
        const char* message;
    };
    // A missing or wrongly typed field falls back to its default without spoiling the answer:
    // "true" as a string and 2 as a version still give ok. A result that is absent or no object
    // makes ok false.
    const Case cases[] = {
        { R"({"result":{"updateRequired":true,"updateAvailable":true,"latestVersion":"0.2.0","downloadUrl":"https://x/d",)"
          R"("releaseNotes":"Faster.","message":"Please update."}})",
          true, true, true, "0.2.0", "Please update." },
        { R"({"result":{"updateAvailable":"true","latestVersion":2}})", true, false, false, "", "" },
        { R"({"result":{}})", true, false, false, "", "" },
        { R"({"result":[]})", false, false, false, "", "" },
        { R"({"error":{"message":"nope"}})", false, false, false, "", "" },
        { R"([1,2])", false, false, false, "", "" },
        { "<html>", false, false, false, "", "" },
    };
    for (auto& c : cases)
    {
        const auto status = qel::release::parseAnswer (c.body);
        EXPECT_EQ (status.ok, c.ok) << c.body;
        EXPECT_EQ (status.updateRequired, c.required) << c.body;
        EXPECT_EQ (status.updateAvailable, c.available) << c.body;
        EXPECT_EQ (status.latestVersion, c.latest) << c.body;
        EXPECT_EQ (status.message, c.message) << c.body;
    }
    const auto full = qel::release::parseAnswer (cases[0].body);
    EXPECT_EQ (full.downloadUrl, "https://x/d");
    EXPECT_EQ (full.releaseNotes, "Faster.");
}

TEST (ReleaseClient, AsksWithoutTokenAndTrimsTheChannel)
{
    FakeAccountServer server;
    ASSERT_TRUE (server.isListening());

    struct Case
    {
        std::optional<std::string> channel;
        const char* sent;
    };
    const Case cases[] = { { std::nullopt, "stable" }, { "  beta \t", "beta" }, { "   ", "stable" } };
    for (auto& c : cases)
    {
        // Lives for one row, so the variable is back in its earlier state before the next row sets
        // its own.
        ScopedEnv channel ("DOREZ_RELEASE_CHANNEL", c.channel);
        const auto status = qel::release::check ("0.1.1", server.config());
        EXPECT_TRUE (status.ok);
        EXPECT_TRUE (status.updateAvailable);
        EXPECT_EQ (status.latestVersion, "0.2.0");

        // The server is shared by all rows and may still hold their requests, so the last one is
        // taken as this row's.
        const auto request = server.requestsTo ("getReleaseStatus").back();
        EXPECT_EQ (request.target, "/demo-qel/us-central1/getReleaseStatus");
        EXPECT_EQ (request.header ("authorization"), "");
        EXPECT_EQ (request.body, std::string (R"({"data":{"channel":")") + c.sent + R"(","currentVersion":"0.1.1","platform":"linux"}})");
    }
}

TEST (ReleaseClient, AnySuccessStatusCountsAndEverythingElseDoesNot)
{
    FakeAccountServer server;
    const std::string answer = R"({"result":{"updateRequired":true}})";
    struct Case
    {
        int status;
        bool ok;
    };
    for (auto c : { Case { 200, true }, Case { 202, true }, Case { 299, true }, Case { 304, false }, Case { 404, false }, Case { 500, false } })
    {
        // Each row sends the same body, so the status alone decides; with 500 the updateRequired
        // it carries must be ignored.
        server.answer ("getReleaseStatus", { c.status, answer });
        const auto status = qel::release::check ("0.1.1", server.config());
        EXPECT_EQ (status.ok, c.ok) << c.status;
        EXPECT_EQ (status.updateRequired, c.ok) << c.status;
    }

    auto offline = server.config();
    // Port 1 normally has no listener, so the connection is refused.
    offline.functionsBase = "http://127.0.0.1:1/demo-qel/us-central1";
    EXPECT_FALSE (qel::release::check ("0.1.1", offline).ok);
}

TEST (ReleaseClient, ACancelledCheckGivesUpAtOnce)
{
    FakeAccountServer server;
    server.answer ("getReleaseStatus", { 200, R"({"result":{"updateRequired":true}})", "application/json", 30000 });
    std::atomic<bool> cancel { false };
    std::thread canceller ([&]
                           {
                               // Waits for the request to reach the server, so that the cancel
                               // lands in the middle of the check. After about 5 seconds it
                               // cancels anyway, which keeps the thread from waiting forever.
                               for (int waited = 0; server.requestCount() == 0 && waited < 5000; waited += 10)
                                   juce::Thread::sleep (10);
                               cancel = true; });
    const auto started = juce::Time::getMillisecondCounter();
    const auto status = qel::release::check ("0.1.1", server.config(), &cancel);
    // The thread uses cancel and server by reference, so it must end before they go.
    canceller.join();
    EXPECT_FALSE (status.ok);
    EXPECT_FALSE (status.updateRequired);
    // The limit lies far below the 30000 ms the answer is held back. The unsigned difference stays
    // right even if the counter wraps.
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 5000u);
}
