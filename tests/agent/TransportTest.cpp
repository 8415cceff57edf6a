#include "agent/Transport.h"
#include "FakeProvider.h"
#include "tests/services/SlowHostLookup.h"

#include <gtest/gtest.h>

#include <curl/curl.h>

namespace
{
Transport::Request messagesRequest (const FakeProvider& provider)
{
    return { provider.baseUrl() + "/messages",
             { "content-type: application/json", "anthropic-version: 2023-06-01", std::string ("x-api-key: ") + FakeProvider::apiKey },
             R"({"stream":true})" };
}

FakeProvider::Reply stalled()
{
    FakeProvider::Reply reply;
    reply.stallAfterHead = true;
    return reply;
}
}

TEST (Transport, AnErrorStatusIsAResponseWithItsBodyNotAFailure)
{
    FakeProvider provider;
    provider.script (sse::errorReply (400, "prompt is too long: 300000 tokens"));
    std::string passedOn;
    const auto response = Transport::streamRequest (
        messagesRequest (provider), [&] (const char* data, size_t size)
        { passedOn.append (data, size); },
        []
        { return false; });

    EXPECT_EQ (response.curlCode, 0);
    EXPECT_EQ (response.httpStatus, 400);
    EXPECT_NE (response.body.find ("prompt is too long"), std::string::npos);
    // The body callback sees the error body too, so a caller that parses the stream must be ready
    // for bytes that are not events.
    EXPECT_EQ (passedOn, response.body);
    EXPECT_EQ (provider.messageRequests().at (0).body, R"({"stream":true})");
}

TEST (Transport, AQuietStreamStopsWhenAskedOrWhenItsThreadMustExit)
{
    FakeProvider provider;
    provider.repeat (stalled());

    std::atomic<bool> abort { false };
    juce::Thread::launch ([&]
                          { juce::Thread::sleep (300); abort = true; });
    auto response = Transport::streamRequest (
        messagesRequest (provider), [] (const char*, size_t) {}, [&]
        { return abort.load(); });
    EXPECT_EQ (response.curlCode, CURLE_ABORTED_BY_CALLBACK);
    // The head had arrived before the stop, so its status is kept beside the curl error.
    EXPECT_EQ (response.httpStatus, 200);

    // A thread being stopped ends its transfer even when nobody set the flag.
    struct Streamer : juce::Thread
    {
        explicit Streamer (const FakeProvider& p) : juce::Thread ("Streamer"), provider (p) {}
        void run() override
        {
            result = Transport::streamRequest (
                messagesRequest (provider), [] (const char*, size_t) {}, []
                { return false; });
        }
        const FakeProvider& provider;
        Transport::Response result;
    } streamer (provider);

    streamer.startThread();
    // The aborted request above is the first of the two, so this waits for the streamer's own
    // request before asking its thread to exit.
    ASSERT_TRUE (provider.waitForMessageRequests (2));
    streamer.signalThreadShouldExit();
    EXPECT_TRUE (streamer.waitForThreadToExit (3000));
    EXPECT_EQ (streamer.result.curlCode, CURLE_ABORTED_BY_CALLBACK);
}

TEST (Transport, AStopDuringTheHostNameLookupReturnsPromptly)
{
    FakeProvider provider;
    slowlookup::ScopedHold hold;
    auto request = messagesRequest (provider);
    // The same server, reached through a name whose lookup is held.
    request.url.replace (request.url.find ("127.0.0.1"), 9, slowlookup::hostName);

    std::atomic<bool> abort { false };
    std::atomic<juce::uint32> abortedAt { 0 };
    juce::Thread::launch ([&]
                          {
        // Without a held lookup abort stays false, and the ASSERT_TRUE below fails instead of
        // passing a stop that tested nothing.
        if (! hold.awaitLookup (5000))
            return;
        juce::Thread::sleep (50);
        abortedAt = juce::Time::getMillisecondCounter();
        abort = true; });
    const auto response = Transport::streamRequest (
        request, [] (const char*, size_t) {}, [&]
        { return abort.load(); });

    ASSERT_TRUE (abort.load());
    EXPECT_LT (juce::Time::getMillisecondCounter() - abortedAt.load(), 100u);
    EXPECT_NE (response.curlCode, 0);
    // The stop came before a connection was made, so the server saw no request.
    EXPECT_TRUE (provider.messageRequests().empty());
}
