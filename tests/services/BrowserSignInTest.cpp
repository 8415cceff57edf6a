/*
 * Plays the browser sign-in from end to end: the client hands out a URL, a fake browser takes port
 * and state from it and visits the loopback listener, and the client redeems the ticket at the
 * fake account server. FakeBrowser installs itself as the URL opener, so it must exist before
 * signInWithBrowser is called. The result arrives through callbacks in an Outcome; tests wait for
 * its event, read it, and then fetch the pages the browser received. The UrlOpener tests replace
 * the system's opener with small scripts and check what reaches them and how their exit code is
 * reported.
 */
#include "FakeAccountServer.h"
#include "ScopedEnv.h"
#include "services/AuthTokens.h"
#include "services/LoopbackSignIn.h"
#include "services/UrlOpener.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/socket.h>
#include <thread>

namespace
{
// One visit of the browser to the loopback listener: the request bytes, written in pieces with
// a pause between them. A visit in the background keeps its connection open (and goes on
// writing) while the next visit starts; its reply is not read.
struct Visit
{
    std::vector<std::string> pieces;
    int pauseMs = 0;
    bool inBackground = false;
};

std::string requestFor (const std::string& target)
{
    // The empty line at the end closes the request head; there is no body.
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: FakeBrowser\r\nAccept: text/html\r\n\r\n";
}

// What the user's browser would do: receives the sign-in URL from the opener and then visits
// the loopback listener once per step, one connection each.
class FakeBrowser
{
public:
    using Step = std::function<Visit (const juce::String& state)>;

    explicit FakeBrowser (std::vector<Step> stepsToTake, bool opens = true)
        : steps (std::move (stepsToTake)), replacement ([this, opens] (const juce::String& u)
                                                        { return open (u, opens); })
    {
    }

    ~FakeBrowser()
    {
        // The order matters. The worker is the thread that adds to `background`, so it must have
        // finished before that vector is walked. The flag is set only after this join, because
        // write checks it as well and would otherwise cut a foreground visit short.
        if (worker.joinable())
            worker.join();
        stopBackground = true;
        for (auto& visit : background)
            visit.join();
    }

    juce::String url() const
    {
        std::lock_guard<std::mutex> guard (lock);
        return openedUrl;
    }

    std::vector<std::string> pages()
    {
        // Blocks until all the steps have been taken. After the join nobody writes to `received`
        // any more, so it needs no lock, and the joinable test allows a second call.
        if (worker.joinable())
            worker.join();
        return received;
    }

    juce::String queryValue (const juce::String& name) const
    {
        const juce::URL parsed (url());
        const int index = parsed.getParameterNames().indexOf (name);
        // indexOf gives -1 for a name that is not in the URL, which turns into an empty string
        // here.
        return index >= 0 ? parsed.getParameterValues()[index] : juce::String();
    }

private:
    bool open (const juce::String& u, bool opens)
    {
        {
            // The inner block releases the lock before queryValue runs: that locks the same mutex
            // through url(), and a std::mutex locked twice by one thread would hang.
            std::lock_guard<std::mutex> guard (lock);
            openedUrl = u;
        }
        if (! opens)
            return false;
        const int port = queryValue ("port").getIntValue();
        const auto state = queryValue ("state");
        // The visits run on a thread of their own, so the opener returns without waiting for their
        // replies. Port and state are copied into it, as both are locals of this call.
        worker = std::thread ([this, port, state]
                              {
            for (auto& step : steps)
                received.push_back (visit (port, step (state))); });
        return true;
    }

    std::string visit (int port, const Visit& v)
    {
        // Held by pointer so that a background visit can move the connection into its own thread.
        auto socket = std::make_unique<juce::StreamingSocket>();
        if (! socket->connect ("127.0.0.1", port, 2000))
            return "<no connection>";

        if (v.inBackground)
        {
            // The thread takes over the socket and keeps it open until the destructor sets the
            // flag. The worker meanwhile goes on to its next step, and the listener has two
            // connections to deal with.
            background.emplace_back ([this, connection = std::move (socket), v]
                                     {
                write (*connection, v);
                while (! stopBackground)
                    juce::Thread::sleep (20); });
            // A marker stands in for the reply that is not read, so `received` still has one entry
            // for each step, in order.
            return "<background>";
        }

        write (*socket, v);
        return readReply (*socket);
    }

    // Without SIGPIPE: the listener may have given up on this connection already.
    void write (juce::StreamingSocket& socket, const Visit& v)
    {
        for (size_t i = 0; i < v.pieces.size() && ! stopBackground; ++i)
        {
            if (i > 0)
                juce::Thread::sleep (v.pauseMs);
            ::send (socket.getRawSocketHandle(), v.pieces[i].data(), v.pieces[i].size(), MSG_NOSIGNAL);
        }
    }

    static std::string readReply (juce::StreamingSocket& socket)
    {
        std::string reply;
        char chunk[4096];
        // Collects data until the listener closes the connection, an error occurs, or ten seconds
        // pass without any data. In each case what has arrived so far is returned, so a cut-off
        // reply shows up as a difference in the comparison.
        while (socket.waitUntilReady (true, 10000) == 1)
        {
            // With `false` the read returns what is there and does not wait for the buffer to
            // fill.
            const int n = socket.read (chunk, sizeof (chunk), false);
            if (n <= 0)
                break;
            reply.append (chunk, (size_t) n);
        }
        return reply;
    }

    std::vector<Step> steps;
    // Guards openedUrl only. The list of replies and the list of background threads rely on the
    // worker being joined first.
    mutable std::mutex lock;
    juce::String openedUrl;
    std::vector<std::string> received;
    std::thread worker;
    std::vector<std::thread> background;
    std::atomic<bool> stopBackground { false };
    // Declared last, so the opener is installed when the members that open() uses already exist,
    // and it is the first member to be destroyed.
    UrlOpener::ScopedReplacement replacement;
};

// The outcome reported through the sign-in callbacks.
struct Outcome
{
    juce::WaitableEvent finished;
    juce::WaitableEvent browserOpened;
    std::mutex lock;
    bool ok = false;
    juce::String message;
    juce::String openedUrl;
    std::atomic<int> finishCalls { 0 };

    // The callbacks keep a pointer to this object, so it has to live until the sign-in has
    // finished or been cancelled.
    AuthClient::SignInCallbacks callbacks()
    {
        AuthClient::SignInCallbacks cb;
        cb.onBrowserOpened = [this] (const juce::String& u)
        {
            {
                std::lock_guard<std::mutex> guard (lock);
                openedUrl = u;
            }
            browserOpened.signal();
        };
        cb.onFinished = [this] (bool success, const juce::String& text)
        {
            {
                std::lock_guard<std::mutex> guard (lock);
                ok = success;
                message = text;
            }
            ++finishCalls;
            // Signalled last, after the result is stored and counted, so a test woken by the event
            // finds the values complete.
            finished.signal();
        };
        return cb;
    }
};

FakeBrowser::Step target (std::string fixed)
{
    // The text is captured by value: the step runs later on the browser's thread, when the
    // argument of this function is long gone. The state is ignored, which suits requests that do
    // not belong to the sign-in.
    return [fixed] (const juce::String&)
    {
        return Visit { { requestFor (fixed) } };
    };
}

std::string callbackTarget (const std::string& ticket, const juce::String& state)
{
    return "/callback?ticket=" + ticket + "&state=" + state.toStdString();
}

FakeBrowser::Step callbackWith (std::string ticket)
{
    // The state is known only once the URL has been opened, so the target is put together when the
    // step runs.
    return [ticket] (const juce::String& state)
    {
        return Visit { { requestFor (callbackTarget (ticket, state)) } };
    };
}

std::string pageBody (const std::string& reply)
{
    const auto split = reply.find ("\r\n\r\n");
    // The 4 skips the blank line itself. A reply without one, such as the "<no connection>"
    // marker, gives an empty body and fails the comparison.
    return split == std::string::npos ? std::string() : reply.substr (split + 4);
}

// The tests compare pages byte by byte, so a change to the markup the client sends must be
// repeated here.
std::string page (const std::string& title, const std::string& text)
{
    return "<!doctype html><meta charset=utf-8><title>Dor EZ</title>"
           "<body style=\"margin:0;display:grid;place-items:center;height:100vh;background:#0b0c0f;color:#e8ebf0;"
           "font:16px/1.6 -apple-system,system-ui,sans-serif\"><div style=\"text-align:center\">"
           "<h1 style=\"font-size:22px;margin:0 0 8px\">" +
        title + "</h1>"
                "<p style=\"opacity:.6;margin:0\">" +
        text + "</p></div>";
}

const std::string successBody = page ("You're signed in", "You can close this tab and return to Dor EZ.");
const std::string failureBody = page ("Something went wrong", "Return to Dor EZ and try signing in again.");

// The failure page of a sign-in that got as far as its ticket: the reason comes first.
std::string failureBodyFor (const std::string& reason)
{
    return page ("Something went wrong", reason + " Return to Dor EZ and try signing in again.");
}

std::string expectedReply (const std::string& body)
{
    // Content-Length counts the bytes of the body alone, and "Connection: close" matches
    // readReply, which reads up to the close.
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string (body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

class BrowserSignInTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (server.isListening());
        client = std::make_unique<AuthClient> (server.config(), std::make_unique<MemorySecretStore>());
    }

    // Declared before the client, so the server is still there when the client is destroyed.
    FakeAccountServer server;
    std::unique_ptr<AuthClient> client;
    Outcome outcome;
};
} // namespace

TEST_F (BrowserSignInTest, SignsInThroughTheBrowserAfterAStrayIconRequest)
{
    FakeBrowser browser ({ target ("/favicon.ico"), callbackWith ("ticket-ok") });
    client->signInWithBrowser (outcome.callbacks());

    ASSERT_TRUE (outcome.finished.wait (10000));
    EXPECT_TRUE (outcome.ok) << outcome.message;
    EXPECT_EQ (outcome.message, "");
    EXPECT_TRUE (client->isSignedIn());
    EXPECT_EQ (client->session().email, "ada@example.com");

    const auto pages = browser.pages();
    ASSERT_EQ (pages.size(), 2u);
    // The stray request gets the general failure page without a reason, and the listener goes on
    // to serve the next visit.
    EXPECT_EQ (pages[0], expectedReply (failureBody));
    EXPECT_EQ (pages[1], expectedReply (successBody));

    // The URL handed to the browser, and the one reported as opened.
    const auto url = browser.url();
    EXPECT_EQ (outcome.openedUrl, url);
    EXPECT_TRUE (url.startsWith ("http://127.0.0.1:3000/auth/desktop?challenge=")) << url;
    EXPECT_LT (url.indexOf ("challenge="), url.indexOf ("&state="));
    EXPECT_LT (url.indexOf ("&state="), url.indexOf ("&port="));
    const int port = browser.queryValue ("port").getIntValue();
    EXPECT_GE (port, 49152);
    // The port is taken from a range of 16000 beginning at 49152, so 65151 is the highest possible
    // one.
    EXPECT_LT (port, 49152 + 16000);
    EXPECT_EQ (browser.queryValue ("state").length(), 32);

    // The ticket is redeemed with the verifier whose challenge went to the browser.
    const auto redeemed = server.requestsTo ("redeemDesktopAuthTicket");
    ASSERT_EQ (redeemed.size(), 1u);
    EXPECT_EQ (redeemed[0].header ("authorization"), "");
    const auto body = nlohmann::json::parse (redeemed[0].body);
    const juce::String verifier = body["data"]["verifier"].get<std::string>();
    EXPECT_EQ (auth::codeChallengeFor (verifier), browser.queryValue ("challenge"));
    // The verifier is random, so the expected body is rebuilt from what the server received. The
    // check above ties that value to this sign-in through the challenge in the URL.
    EXPECT_EQ (redeemed[0].body, R"({"data":{"ticketId":"ticket-ok","verifier":")" + verifier.toStdString() + "\"}}");
    // Redeeming the ticket gives only a custom token; the session comes from the exchange that
    // follows.
    EXPECT_EQ (server.requestsTo ("accounts:signInWithCustomToken").size(), 1u);
}

TEST_F (BrowserSignInTest, ForeignStateGetsTheFailurePageAndNoRedemption)
{
    // The ticket is a good one and the state has the right length and alphabet, so nothing but its
    // value can be the cause of the refusal.
    FakeBrowser browser ({ target ("/callback?ticket=ticket-ok&state=0123456789abcdef0123456789abcdef") });
    client->signInWithBrowser (outcome.callbacks());

    ASSERT_TRUE (outcome.finished.wait (10000));
    EXPECT_FALSE (outcome.ok);
    EXPECT_EQ (outcome.message, "The sign-in response did not match this request.");
    const auto pages = browser.pages();
    ASSERT_EQ (pages.size(), 1u);
    // Unlike the stray icon request, a callback with the wrong state ends the sign-in, and its
    // page gives the reason.
    EXPECT_EQ (pageBody (pages[0]), failureBodyFor ("The sign-in response did not match this request."));
    EXPECT_EQ (server.requestsTo ("redeemDesktopAuthTicket").size(), 0u);
    EXPECT_FALSE (client->isSignedIn());
}

TEST_F (BrowserSignInTest, GivesUpWhenTheBrowserNeverComesBack)
{
    // With no steps the opener reports success and nobody ever visits the listener.
    FakeBrowser browser ({});
    // The short limit keeps the test quick; the bound of 2000 ms below leaves room for a slow
    // machine.
    client->setSignInWaitLimit (400);
    const auto start = juce::Time::getMillisecondCounter();
    client->signInWithBrowser (outcome.callbacks());

    ASSERT_TRUE (outcome.finished.wait (5000));
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 2000u);
    EXPECT_FALSE (outcome.ok);
    EXPECT_EQ (outcome.message, "Timed out waiting for the browser. Please try again.");
}

TEST_F (BrowserSignInTest, CancelWhileWaitingEndsQuicklyWithoutCallback)
{
    FakeBrowser browser ({});
    client->signInWithBrowser (outcome.callbacks());
    // Makes sure that the cancel meets a sign-in already waiting for the browser and not one still
    // starting up.
    ASSERT_TRUE (outcome.browserOpened.wait (5000));
    EXPECT_TRUE (client->isSigningIn());

    const auto start = juce::Time::getMillisecondCounter();
    client->cancelSignIn();
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 300u);
    EXPECT_FALSE (client->isSigningIn());
    // Waits the full 300 ms for a callback that must not come: whoever cancels already knows, so
    // no failure is reported.
    EXPECT_FALSE (outcome.finished.wait (300));
    EXPECT_EQ (outcome.finishCalls, 0);
}

TEST_F (BrowserSignInTest, CancelDuringRedemptionAbortsTheTransferWithoutCallback)
{
    // The answer is held back far beyond the 300 ms allowed below, so cancelSignIn cannot return
    // in time by waiting for it.
    server.answer ("redeemDesktopAuthTicket", { 200, R"({"result":{"customToken":"custom-ok"}})", "application/json", 20000 });
    FakeBrowser browser ({ callbackWith ("ticket-ok") });
    client->signInWithBrowser (outcome.callbacks());

    // Gives the ticket up to five seconds (100 times 50 ms) to reach the server, so the cancel
    // falls into the redemption.
    for (int i = 0; i < 100 && server.requestsTo ("redeemDesktopAuthTicket").empty(); ++i)
        juce::Thread::sleep (50);
    ASSERT_EQ (server.requestsTo ("redeemDesktopAuthTicket").size(), 1u);

    // The redemption only waits for the server now; cancelling blocks the caller briefly.
    const auto start = juce::Time::getMillisecondCounter();
    client->cancelSignIn();
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 300u);
    EXPECT_FALSE (outcome.finished.wait (300));
    EXPECT_FALSE (client->isSignedIn());
}

TEST_F (BrowserSignInTest, RedemptionFailuresReachTheAppAndTheBrowserPage)
{
    // The browser's page is written only once the ticket has been redeemed, so it tells the
    // same story as the app.
    struct Case
    {
        HttpResponse answer;
        const char* message;
        const char* pageText;
    };
    // pageText is set only where the page differs from the app's message, which is the last row:
    // markup signs and quotes are escaped for the page, while the app gets the text as sent. The
    // first two rows succeed without giving a token string. "oops" is not JSON, so a general
    // sentence takes its place. The "rejected" row passes the redemption and fails in the exchange
    // after it, whose message is then shown.
    const Case cases[] = {
        { { 200, R"({"result":{}})" }, "The server did not return a sign-in token.", nullptr },
        { { 200, R"({"result":{"customToken":7}})" }, "The server did not return a sign-in token.", nullptr },
        { { 400, R"({"error":{"message":"Ticket expired.","status":"INVALID_ARGUMENT"}})" }, "Ticket expired.", nullptr },
        { { 500, "oops", "text/plain" }, "Sign-in could not be completed. Please try again.", nullptr },
        { { 200, R"({"result":{"customToken":"rejected"}})" }, "INVALID_CUSTOM_TOKEN", nullptr },
        { { 400, R"({"error":{"message":"<b>Gone</b> & \"done\" 'now'"}})" }, "<b>Gone</b> & \"done\" 'now'", "&lt;b&gt;Gone&lt;/b&gt; &amp; &quot;done&quot; &#39;now&#39;" },
    };
    for (auto& c : cases)
    {
        server.answer ("redeemDesktopAuthTicket", c.answer);
        Outcome result;
        FakeBrowser browser ({ callbackWith ("ticket-ok") });
        client->signInWithBrowser (result.callbacks());
        ASSERT_TRUE (result.finished.wait (10000));
        EXPECT_FALSE (result.ok);
        EXPECT_EQ (result.message, c.message) << c.answer.body;

        const auto pages = browser.pages();
        ASSERT_EQ (pages.size(), 1u);
        EXPECT_EQ (pages[0], expectedReply (failureBodyFor (c.pageText != nullptr ? c.pageText : c.message))) << c.answer.body;
        // `result` goes out of scope at the end of the round, so the sign-in that points to it is
        // ended first.
        client->cancelSignIn();
    }
}

TEST_F (BrowserSignInTest, UnconfiguredInstallRefusesToStart)
{
    auto config = server.config();
    config.apiKey = "";
    AuthClient unconfigured (config, std::make_unique<MemorySecretStore>());

    FakeBrowser browser ({ callbackWith ("ticket-ok") });
    unconfigured.signInWithBrowser (outcome.callbacks());
    ASSERT_TRUE (outcome.finished.wait (5000));
    EXPECT_FALSE (outcome.ok);
    EXPECT_EQ (outcome.message, "Sign-in is not available: this copy of Dor EZ has no account service configured.");
    // The browser was ready with a good visit, so the empty URL shows that it was never asked. The
    // wait of 0 below merely looks at the event and does not block.
    EXPECT_EQ (browser.url(), "");
    EXPECT_FALSE (outcome.browserOpened.wait (0));
    EXPECT_EQ (server.requestCount(), 0u);
}

TEST_F (BrowserSignInTest, RequestHeadIsReadUntilItEndsOrReachesTheLimit)
{
    const auto split = [] (const juce::String& state)
    {
        const auto request = requestFor (callbackTarget ("ticket-ok", state));
        // Sent as 9 bytes, 20 bytes and the rest, 150 ms apart. The first piece is "GET /call" and
        // the second ends within the ticket, so a listener that acted on a partial head would miss
        // the callback.
        return Visit { { request.substr (0, 9), request.substr (9, 20), request.substr (29) }, 150 };
    };
    // A head longer than the limit that never ends: what arrived up to the limit is the request.
    const auto endless = [] (const juce::String& state)
    {
        const auto line = "GET " + callbackTarget ("ticket-ok", state) + " HTTP/1.1\r\nX-Padding: ";
        // The padding alone is as long as the limit and no blank line follows, so only the limit
        // can end the reading. Ticket and state stand at the front and are within the part that
        // was kept.
        return Visit { { line + std::string ((size_t) AuthClient::LoopbackSignIn::maxRequestBytes, 'a') } };
    };

    for (const auto& step : { FakeBrowser::Step (split), FakeBrowser::Step (endless) })
    {
        Outcome result;
        // Shorter than the ten seconds waited for below, so a listener that never saw the end of
        // the head reports its own time-out.
        client->setSignInWaitLimit (5000);
        FakeBrowser browser ({ step });
        client->signInWithBrowser (result.callbacks());
        ASSERT_TRUE (result.finished.wait (10000));
        EXPECT_TRUE (result.ok) << result.message;
        const auto pages = browser.pages();
        ASSERT_EQ (pages.size(), 1u);
        EXPECT_EQ (pageBody (pages[0]), successBody);
        // The next round must sign in by itself, so the session goes first; the cancel then ends
        // the sign-in before `result` goes out of scope.
        client->signOut();
        client->cancelSignIn();
    }
}

TEST_F (BrowserSignInTest, IdleAndTricklingConnectionsDoNotHoldUpTheSignIn)
{
    const auto idle = [] (const juce::String&)
    {
        // Connects, sends nothing and keeps the connection open.
        return Visit { {}, 0, true };
    };
    const auto trickle = [] (const juce::String&)
    {
        // One byte every 250 ms: the 36 characters take almost nine seconds, and the head never
        // ends. A time-out counted anew from each byte could be put off for all that time, so the
        // limit has to hold for the connection as a whole.
        Visit visit { {}, 250, true };
        for (char c : std::string ("GET /callback?ticket=slow-and-steady"))
            visit.pieces.push_back (std::string (1, c));
        return visit;
    };
    FakeBrowser browser ({ idle, trickle, callbackWith ("ticket-ok") });

    const auto start = juce::Time::getMillisecondCounter();
    client->signInWithBrowser (outcome.callbacks());
    ASSERT_TRUE (outcome.finished.wait (20000));
    EXPECT_TRUE (outcome.ok) << outcome.message;
    // Each of the two gets the listener for one connection time-out at most.
    EXPECT_LT (juce::Time::getMillisecondCounter() - start,
               (juce::uint32) (2 * AuthClient::LoopbackSignIn::connectionTimeoutMs + 2500));
    // Only the last entry is a real page; the first two are the markers of the background visits.
    EXPECT_EQ (pageBody (browser.pages().back()), successBody);
}

TEST_F (BrowserSignInTest, RequestsThatAreNotUtf8GetTheFailurePageAndTheWaitGoesOn)
{
    const auto raw = [] (std::string target)
    {
        return [target] (const juce::String& state)
        {
            // The state is the right one in each request, so the refusal can come only from the
            // bytes of the ticket.
            return Visit { { requestFor (target + state.toStdString()) } };
        };
    };
    // The three tickets are broken in different ways: a raw byte 0xff, which never occurs in
    // UTF-8; %C3 followed by %28, which is no continuation byte; and the first three bytes of a
    // four-byte character.
    FakeBrowser browser ({ raw ("/callback?ticket=ticket-ok\xff&state="),
                           raw ("/callback?ticket=ticket-%C3%28&state="),
                           raw ("/callback?ticket=ticket-%F0%9F%94&state="),
                           callbackWith ("ticket-ok") });
    client->signInWithBrowser (outcome.callbacks());

    ASSERT_TRUE (outcome.finished.wait (10000));
    EXPECT_TRUE (outcome.ok) << outcome.message;
    const auto pages = browser.pages();
    ASSERT_EQ (pages.size(), 4u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ (pages[i], expectedReply (failureBody)) << i;
    EXPECT_EQ (pageBody (pages[3]), successBody);
    // The single redemption belongs to the last visit; the broken tickets never got to the account
    // server.
    EXPECT_EQ (server.requestsTo ("redeemDesktopAuthTicket").size(), 1u);
}

TEST_F (BrowserSignInTest, BrowserThatDoesNotOpenEndsTheSignIn)
{
    FakeBrowser browser ({}, false);
    client->signInWithBrowser (outcome.callbacks());
    ASSERT_TRUE (outcome.finished.wait (5000));
    EXPECT_FALSE (outcome.ok);
    EXPECT_EQ (outcome.message, "Could not open your browser.");
    // The opened callback is kept for an opener that reported success, so here the failure is the
    // only news.
    EXPECT_FALSE (outcome.browserOpened.wait (0));
}

TEST_F (BrowserSignInTest, NewSignInReplacesTheRunningOneSilently)
{
    Outcome first;
    {
        // This browser goes away at the closing brace, but the sign-in it was opened for is still
        // waiting, so the next call meets a running one.
        FakeBrowser idle ({});
        client->signInWithBrowser (first.callbacks());
        ASSERT_TRUE (first.browserOpened.wait (5000));
    }
    FakeBrowser browser ({ callbackWith ("ticket-ok") });
    client->signInWithBrowser (outcome.callbacks());
    ASSERT_TRUE (outcome.finished.wait (10000));
    EXPECT_TRUE (outcome.ok) << outcome.message;
    // The replaced sign-in gets no callback, not even a failure. Its Outcome stands outside the
    // block because the sign-in outlives the block.
    EXPECT_EQ (first.finishCalls, 0);
}

TEST_F (BrowserSignInTest, DestroyingTheClientStopsItsSignIn)
{
    FakeBrowser browser ({});
    client->signInWithBrowser (outcome.callbacks());
    ASSERT_TRUE (outcome.browserOpened.wait (5000));
    const auto start = juce::Time::getMillisecondCounter();
    // No visit will come, so the destructor has to break off the wait itself, and it must do so
    // without calling back.
    client.reset();
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 2000u);
    EXPECT_EQ (outcome.finishCalls, 0);
}

TEST (UrlOpener, OpensOnlyWebAddresses)
{
    std::vector<juce::String> opened;
    UrlOpener::ScopedReplacement replacement ([&] (const juce::String& url)
                                              { opened.push_back (url); return true; });

    struct Case
    {
        const char* url;
        bool openable;
    };
    // The scheme is matched without regard to case, and other schemes are refused. A space or line
    // break rules out even a web address, and "--help" is a text that a command-line opener would
    // take for an option.
    const Case cases[] = {
        { "https://example.com/download", true },
        { "HTTP://example.com", true },
        { "file:///etc/passwd", false },
        { "javascript:alert(1)", false },
        { "--help", false },
        { "https://example.com/a b", false },
        { "https://example.com/\nx", false },
        { "", false },
    };
    for (auto& c : cases)
    {
        EXPECT_EQ (UrlOpener::isOpenable (c.url), c.openable) << c.url;
        EXPECT_EQ (UrlOpener::open (c.url), c.openable) << c.url;
    }
    // Only the two openable rows got as far as the replacement, so open refuses the others before
    // any opener is called.
    EXPECT_EQ (opened.size(), 2u);
}

// No test of this program ever starts the real browser.
static UrlOpener::ScopedReplacement neverOpenARealBrowser ([] (const juce::String&)
                                                           { return false; });

namespace
{
// A stand-in xdg-open first on PATH: records its arguments, one per line, and exits with the
// given code.
class FakeXdgOpen
{
public:
    explicit FakeXdgOpen (int exitCode)
        : folder (testsignals::makeTempFolder ("xdg")),
          path ("PATH", (folder.getFullPathName() + ":" + juce::SystemStats::getEnvironmentVariable ("PATH", "")).toStdString())
    {
        auto script = folder.getChildFile ("xdg-open");
        // The script writes one line for each argument, so an address split in two would show. The
        // last parameter keeps the line ends as bare newlines: a carriage return after /bin/sh
        // would count as part of the interpreter's name, and the script would not start.
        script.replaceWithText ("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + log().getFullPathName() + "'\nexit " + juce::String (exitCode) + "\n", false, false, "\n");
        script.setExecutePermission (true);
    }

    ~FakeXdgOpen() { folder.deleteRecursively(); }

    juce::File log() const { return folder.getChildFile ("args.txt"); }

private:
    // Declared before `path`, whose value is built from the folder's name in the constructor.
    juce::File folder;
    ScopedEnv path;
};
} // namespace

TEST (UrlOpener, SystemOpenerGetsTheUrlAsOneArgumentWithoutAShell)
{
    // A null replacement lifts the program-wide one that refuses to open anything, so the call
    // goes to the system opener, which is the script below.
    UrlOpener::ScopedReplacement systemOpener (nullptr);
    FakeXdgOpen xdgOpen (0);
    // A shell would expand the $( ) and the backquotes, split the text at ; and | and &, and strip
    // the quotes. The single unchanged line expected in the log shows that none of this happened.
    const juce::String url = "https://example.com/a?x=$(touch${IFS}pwned)&y=`id`;z='1'|w";
    EXPECT_TRUE (UrlOpener::open (url));
    // A loaded machine can keep the opener running past the short wait; give it time to write.
    const auto deadline = juce::Time::getMillisecondCounter() + 5000;
    // Compares the contents and does not just look for the file, because the shell creates the
    // file before the text is written.
    while (xdgOpen.log().loadFileAsString() != url + "\n" && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (10);
    EXPECT_EQ (xdgOpen.log().loadFileAsString(), url + "\n");
}

// DOREZ_BROWSER names the opener in place of xdg-open. This one is still running when the
// program ends, which must not count as a leaked process.
TEST (UrlOpener, TheOpenerNamedInTheEnvironmentTakesOverAndMayOutliveTheProgram)
{
    UrlOpener::ScopedReplacement systemOpener (nullptr);
    FakeXdgOpen xdgOpen (0);
    const auto folder = testsignals::makeTempFolder ("browser");
    const auto log = folder.getChildFile ("args.txt");
    auto script = folder.getChildFile ("browser");
    // The sleep keeps the script alive after it has written its log, so open has to report success
    // for an opener that has not ended.
    script.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + log.getFullPathName() + "'\nsleep 2\n", false, false, "\n");
    script.setExecutePermission (true);
    ScopedEnv browser ("DOREZ_BROWSER", script.getFullPathName().toStdString());

    const juce::String url = "https://example.com/a?x=1&y='2'";
    EXPECT_TRUE (UrlOpener::open (url));
    const auto deadline = juce::Time::getMillisecondCounter() + 5000;
    while (log.loadFileAsString() != url + "\n" && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (10);
    EXPECT_EQ (log.loadFileAsString(), url + "\n");
    // The other script is first on PATH and would have left a log had it been called as well.
    EXPECT_FALSE (xdgOpen.log().existsAsFile());
    // The script goes on running from its file, which may go now.
    folder.deleteRecursively();
}

TEST (UrlOpener, OpenerThatFailsReportsFailure)
{
    UrlOpener::ScopedReplacement systemOpener (nullptr);
    FakeXdgOpen xdgOpen (3);
    EXPECT_FALSE (UrlOpener::open ("https://example.com/"));
    // The log proves that the opener was found and did run, so the failure comes from its exit
    // code 3 and not from a missing program.
    EXPECT_TRUE (xdgOpen.log().existsAsFile());
}

TEST_F (BrowserSignInTest, NoFreePortEndsAtOnceWithoutABrowser)
{
    juce::StreamingSocket occupant;
    // Port 0 lets the system choose a free port. The socket holds it for the whole test, and a
    // range of one port starting there leaves the sign-in nothing to bind.
    ASSERT_TRUE (occupant.createListener (0, "127.0.0.1"));
    client->setSignInPortRange (occupant.getBoundPort(), 1);

    FakeBrowser browser ({});
    client->signInWithBrowser (outcome.callbacks());
    ASSERT_TRUE (outcome.finished.wait (5000));
    EXPECT_FALSE (outcome.ok);
    EXPECT_EQ (outcome.message, "Could not open a local port to complete sign-in.");
    // The port goes into the URL, so without one the sign-in ends before the browser is asked.
    EXPECT_EQ (browser.url(), "");
    EXPECT_FALSE (outcome.browserOpened.wait (0));
}
