#include "services/Http.h"
#include "LocalHttpServer.h"
#include "SlowHostLookup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST (HttpPost, SendsHeadersAndBodyAndReturnsTheAnswer)
{
    LocalHttpServer server ([] (const HttpRequest&)
                            { return HttpResponse { 200, R"({"ok":true})" }; });
    ASSERT_TRUE (server.isListening());

    long status = -1;
    std::string response;
    const auto body = juce::String::fromUTF8 ("{\"text\":\"caf\xc3\xa9\"}");
    ASSERT_TRUE (qel::http::post (server.baseUrl() + "/fn?key=abc", "application/json", body, "tok-1", status, response));
    EXPECT_EQ (status, 200);
    EXPECT_EQ (response, R"({"ok":true})");

    const auto requests = server.requests();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].method, "POST");
    EXPECT_EQ (requests[0].target, "/fn?key=abc");
    EXPECT_EQ (requests[0].header ("content-type"), "application/json");
    EXPECT_EQ (requests[0].header ("authorization"), "Bearer tok-1");
    EXPECT_EQ (requests[0].body, "{\"text\":\"caf\xc3\xa9\"}");
}

TEST (HttpPost, NoBearerHeaderWithoutTokenAndLargeBodiesArriveWhole)
{
    LocalHttpServer server ([] (const HttpRequest&)
                            { return HttpResponse { 200, "{}" }; });
    long status = 0;
    std::string response;
    const auto body = juce::String::repeatedString ("x", 100000);
    ASSERT_TRUE (qel::http::post (server.baseUrl() + "/big", "text/plain", body, {}, status, response));
    const auto requests = server.requests();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].header ("authorization"), "");
    EXPECT_EQ (requests[0].body.size(), 100000u);
}

TEST (HttpPost, ServerErrorIsACompletedTransfer)
{
    LocalHttpServer server ([] (const HttpRequest&)
                            { return HttpResponse { 500, "boom" }; });
    long status = 0;
    std::string response;
    EXPECT_TRUE (qel::http::post (server.baseUrl() + "/x", "application/json", "{}", {}, status, response));
    EXPECT_EQ (status, 500);
    EXPECT_EQ (response, "boom");
}

TEST (HttpPost, UnreachableServerFailsWithStatusZero)
{
    int freePort = 0;
    {
        juce::StreamingSocket probe;
        ASSERT_TRUE (probe.createListener (0, "127.0.0.1"));
        freePort = probe.getBoundPort();
    }
    long status = -1;
    std::string response;
    EXPECT_FALSE (qel::http::post ("http://127.0.0.1:" + juce::String (freePort) + "/x", "application/json", "{}", {},
                                   status, response));
    EXPECT_EQ (status, 0);
}

namespace
{
// Holds its answer back for ten seconds, and tells when the request has arrived: from then on
// the client only waits, which is when libcurl's blocking call hears of a cancel late.
struct SilentServer
{
    std::atomic<bool> asked { false };
    LocalHttpServer server { [this] (const HttpRequest&)
                             {
                                 asked = true;
                                 return HttpResponse { 200, "{}", "application/json", 10000 };
                             } };

    void awaitWaitingClient() const
    {
        while (! asked)
            juce::Thread::sleep (5);
        juce::Thread::sleep (50);
    }
};

// A closing dialog waits for the transfer's end on the window's thread, which must not stall
// for more than about a tenth of a second.
constexpr juce::uint32 promptStopMs = 100;
} // namespace

TEST (HttpPost, CancelFlagAbortsAWaitingTransferPromptly)
{
    SilentServer silent;
    std::atomic<bool> cancel { false };
    std::atomic<bool> finished { false };
    bool completed = true;

    std::thread caller ([&]
                        {
        long status = 0;
        std::string response;
        completed = qel::http::post (silent.server.baseUrl() + "/slow", "application/json", "{}", {}, status, response, &cancel);
        finished = true; });

    silent.awaitWaitingClient();
    const auto cancelledAt = juce::Time::getMillisecondCounter();
    cancel = true;
    caller.join();
    EXPECT_TRUE (finished);
    EXPECT_FALSE (completed);
    EXPECT_LT (juce::Time::getMillisecondCounter() - cancelledAt, promptStopMs);
}

TEST (HttpPost, StoppingTheCallingThreadAbortsTheTransferPromptly)
{
    SilentServer silent;

    struct Caller : juce::Thread
    {
        juce::String url;
        std::atomic<bool> completed { true };
        Caller() : juce::Thread ("HttpCaller") {}
        void run() override
        {
            long status = 0;
            std::string response;
            completed = qel::http::post (url, "application/json", "{}", {}, status, response);
        }
    } caller;

    caller.url = silent.server.baseUrl() + "/slow";
    caller.startThread();
    silent.awaitWaitingClient();
    const auto stopAt = juce::Time::getMillisecondCounter();
    EXPECT_TRUE (caller.stopThread (2000));
    EXPECT_LT (juce::Time::getMillisecondCounter() - stopAt, promptStopMs);
    EXPECT_FALSE (caller.completed);
}

namespace
{
// A URL on the local server under the name whose lookup is held.
juce::String slowlyFoundUrl (const LocalHttpServer& server)
{
    return server.baseUrl().replace ("127.0.0.1", slowlookup::hostName) + "/x";
}
} // namespace

// The held name does lead to the server once its lookup answers: a transfer that stops within the
// lookup below stops because it was asked to, not because the name could not be found.
TEST (HttpPost, ALateHostNameLookupStillReachesTheServer)
{
    LocalHttpServer server ([] (const HttpRequest&)
                            { return HttpResponse { 200, "found" }; });
    ASSERT_TRUE (server.baseUrl().contains ("127.0.0.1"));
    slowlookup::ScopedHold hold;
    long status = 0;
    std::string response;
    bool completed = false;
    std::thread caller ([&]
                        { completed = qel::http::post (slowlyFoundUrl (server), "application/json", "{}", {}, status, response); });
    ASSERT_TRUE (hold.awaitLookup (5000));
    hold.answer();
    caller.join();
    EXPECT_TRUE (completed);
    EXPECT_EQ (status, 200);
    EXPECT_EQ (response, "found");
}

// Closing a dialog while the server's name is still being looked up: whichever way the transfer
// is asked to stop, the caller is free at once, however long the lookup goes on.
TEST (HttpPost, AStopDuringAHostNameLookupReturnsPromptly)
{
    LocalHttpServer server ([] (const HttpRequest&)
                            { return HttpResponse { 200, "{}" }; });

    struct Caller : juce::Thread
    {
        juce::String url;
        std::atomic<bool> cancel { false };
        std::atomic<bool> completed { true };
        std::atomic<bool> finished { false };
        Caller() : juce::Thread ("HttpCaller") {}
        void run() override
        {
            long status = 0;
            std::string response;
            completed = qel::http::post (url, "application/json", "{}", {}, status, response, &cancel);
            finished = true;
        }
    };

    for (const bool byThreadExit : { false, true })
    {
        SCOPED_TRACE (byThreadExit ? "the calling thread is stopped" : "the cancel flag is set");
        slowlookup::ScopedHold hold;
        Caller caller;
        caller.url = slowlyFoundUrl (server);
        caller.startThread();
        ASSERT_TRUE (hold.awaitLookup (5000));
        juce::Thread::sleep (50);
        ASSERT_FALSE (caller.finished);

        const auto stopAt = juce::Time::getMillisecondCounter();
        if (byThreadExit)
            caller.signalThreadShouldExit();
        else
            caller.cancel = true;
        while (! caller.finished && juce::Time::getMillisecondCounter() - stopAt < 5000)
            juce::Thread::sleep (1);
        EXPECT_LT (juce::Time::getMillisecondCounter() - stopAt, promptStopMs);
        EXPECT_TRUE (caller.finished);
        EXPECT_FALSE (caller.completed);
        // Never a bounded wait here: a thread that overran it would be killed.
        EXPECT_TRUE (caller.waitForThreadToExit (-1));
        EXPECT_TRUE (server.requests().empty());
    }
}
