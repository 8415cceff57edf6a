#include "services/LoopbackSignIn.h"
#include "services/AuthTokens.h"
#include "services/JsonText.h"
#include "services/LoopbackRequest.h"
#include "services/UrlOpener.h"

#include <sys/socket.h>

namespace
{
// Short enough that a stop request ends a wait without blocking the window that asked.
constexpr int pollSliceMs = 50;
constexpr int lingerMs = 500;

// The failure text may come from the server; the page shows it as text, never as markup.
juce::String escapeHtml (const juce::String& text)
{
    return text.replace ("&", "&amp;").replace ("<", "&lt;").replace (">", "&gt;").replace ("\"", "&quot;").replace ("'", "&#39;");
}

juce::String replyPage (bool success, const juce::String& failure)
{
    const juce::String title = success ? "You're signed in" : "Something went wrong";
    const juce::String retry = "Return to Dor EZ and try signing in again.";
    const juce::String text = success ? "You can close this tab and return to Dor EZ."
        : failure.isNotEmpty()        ? escapeHtml (failure) + " " + retry
                                      : retry;
    return juce::String ("<!doctype html><meta charset=utf-8><title>Dor EZ</title>") + "<body style=\"margin:0;display:grid;place-items:center;height:100vh;background:#0b0c0f;"
                                                                                       "color:#e8ebf0;font:16px/1.6 -apple-system,system-ui,sans-serif\">" +
        "<div style=\"text-align:center\">" + "<h1 style=\"font-size:22px;margin:0 0 8px\">" + title + "</h1>" + "<p style=\"opacity:.6;margin:0\">" + text + "</p></div>";
}

// A browser that closed its connection early must not end the program with SIGPIPE, which
// the socket class's own write would raise.
void sendWithoutSignal (juce::StreamingSocket& connection, const std::string& data)
{
    size_t sent = 0;
    while (sent < data.size())
    {
        const auto n = ::send (connection.getRawSocketHandle(), data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += (size_t) n;
    }
}

// Closing a socket that still holds unread request bytes resets the connection, and the
// browser may then drop the page it was sent. Say we are done, let the browser finish (briefly),
// then close.
void closeAfterAnswer (juce::StreamingSocket& connection)
{
    ::shutdown (connection.getRawSocketHandle(), SHUT_WR);

    const auto start = juce::Time::getMillisecondCounter();
    char discard[512];
    while (! juce::Thread::currentThreadShouldExit() && (int) (juce::Time::getMillisecondCounter() - start) < lingerMs && connection.waitUntilReady (true, pollSliceMs) > 0 && connection.read (discard, sizeof (discard), false) > 0)
    {
    }
    connection.close();
}
} // namespace

AuthClient::LoopbackSignIn::LoopbackSignIn (AuthClient& owner, SignInCallbacks cb, int limitMs, PortRange ports)
    : juce::Thread ("Dor EZ sign-in"), client (owner), callbacks (std::move (cb)), waitLimitMs (limitMs), portRange (ports)
{
    startThread();
}

AuthClient::LoopbackSignIn::~LoopbackSignIn()
{
    {
        // Waits for a callback that is running right now; none starts after this.
        std::lock_guard<std::mutex> guard (callbackLock);
        silenced = true;
    }
    signalThreadShouldExit();
    listener.close();
    stopThread (2000);
}

void AuthClient::LoopbackSignIn::finish (bool ok, const juce::String& message)
{
    std::lock_guard<std::mutex> guard (callbackLock);
    if (silenced || threadShouldExit() || ! callbacks.onFinished)
        return;
    callbacks.onFinished (ok, message);
}

bool AuthClient::LoopbackSignIn::openListener()
{
    juce::Random random;
    random.setSeedRandomly();

    for (int attempt = 0; attempt < 20; ++attempt)
    {
        const int candidate = portRange.first + random.nextInt (juce::jmax (1, portRange.count));
        if (listener.createListener (candidate, "127.0.0.1"))
        {
            port = candidate;
            return true;
        }
    }
    return false;
}

juce::String AuthClient::LoopbackSignIn::signInUrl (const juce::String& challenge, const juce::String& state) const
{
    return juce::URL (client.config.webBase + "/auth/desktop")
        .withParameter ("challenge", challenge)
        .withParameter ("state", state)
        .withParameter ("port", juce::String (port))
        .toString (true);
}

void AuthClient::LoopbackSignIn::run()
{
    // Without a key and a project the ticket could never be redeemed: say so before the user
    // goes through the browser for nothing.
    if (! client.config.isComplete())
    {
        finish (false, "Sign-in is not available: this copy of Dor EZ has no account service configured.");
        return;
    }

    const auto verifier = auth::generateCodeVerifier();
    const auto challenge = auth::codeChallengeFor (verifier);
    const auto state = auth::generateState();

    if (! openListener())
    {
        finish (false, "Could not open a local port to complete sign-in.");
        return;
    }

    const auto url = signInUrl (challenge, state);
    if (! UrlOpener::open (url))
    {
        finish (false, "Could not open your browser.");
        return;
    }

    {
        std::lock_guard<std::mutex> guard (callbackLock);
        if (! silenced && callbacks.onBrowserOpened)
            callbacks.onBrowserOpened (url);
    }

    juce::String ticket, returnedState;
    std::unique_ptr<juce::StreamingSocket> connection;
    if (! awaitCallback (ticket, returnedState, connection))
    {
        if (! threadShouldExit())
            finish (false, "Timed out waiting for the browser. Please try again.");
        return;
    }

    if (returnedState != state)
    {
        answerAndFinish (*connection, false, "The sign-in response did not match this request.");
        return;
    }

    // The browser waits for its page until the ticket is redeemed, so it never claims a
    // sign-in that then fails.
    juce::String error;
    const bool ok = redeem (ticket, verifier, error);
    answerAndFinish (*connection, ok, error);
}

void AuthClient::LoopbackSignIn::answerAndFinish (juce::StreamingSocket& connection, bool ok, const juce::String& message)
{
    if (threadShouldExit())
        return;

    respond (connection, ok, ok ? juce::String() : message);
    closeAfterAnswer (connection);
    finish (ok, message);
}

bool AuthClient::LoopbackSignIn::readRequestHead (juce::StreamingSocket& connection, std::string& request)
{
    // One deadline for the whole head: a connection that stays idle (a browser's speculative
    // one) or trickles bytes must not keep the real request waiting behind it.
    const auto start = juce::Time::getMillisecondCounter();
    char buffer[maxRequestBytes];

    while (request.size() < (size_t) maxRequestBytes && ! loopback::headEnds (request))
    {
        const int elapsed = (int) (juce::Time::getMillisecondCounter() - start);
        if (threadShouldExit() || elapsed >= connectionTimeoutMs)
            return false;

        const int ready = connection.waitUntilReady (true, juce::jmin (pollSliceMs, connectionTimeoutMs - elapsed));
        if (ready < 0)
            return false;
        if (ready == 0)
            continue;

        const int bytesRead = connection.read (buffer, maxRequestBytes - (int) request.size(), false);
        if (bytesRead <= 0)
            break; // the browser has sent all it will send

        request.append (buffer, (size_t) bytesRead);
    }
    return ! request.empty();
}

bool AuthClient::LoopbackSignIn::awaitCallback (juce::String& ticket, juce::String& state,
                                                std::unique_ptr<juce::StreamingSocket>& connection)
{
    // Waiting in short slices keeps both the deadline and a stop request honoured while no
    // browser connects.
    const auto start = juce::Time::getMillisecondCounter();

    while (! threadShouldExit() && (int) (juce::Time::getMillisecondCounter() - start) < waitLimitMs)
    {
        const int ready = listener.waitUntilReady (true, pollSliceMs);
        if (ready < 0)
            wait (pollSliceMs); // closed or busy listener: do not spin
        if (ready <= 0)
            continue;

        std::unique_ptr<juce::StreamingSocket> next (listener.waitForNextConnection());
        if (next == nullptr)
            continue;

        std::string request;
        if (! readRequestHead (*next, request))
            continue;

        const auto query = loopback::parseCallbackRequest (request);
        if (! query || query->ticket.isEmpty())
        {
            // A stray request (the browser's icon, a reload, bytes that are not text) gets the
            // failure page; keep waiting.
            respond (*next, false);
            closeAfterAnswer (*next);
            continue;
        }

        ticket = query->ticket;
        state = query->state;
        connection = std::move (next);
        return true;
    }

    return false;
}

bool AuthClient::LoopbackSignIn::redeem (const juce::String& ticket, const juce::String& verifier, juce::String& error)
{
    const nlohmann::json body { { "data", { { "ticketId", jsontext::utf8 (ticket) }, { "verifier", jsontext::utf8 (verifier) } } } };
    long status = 0;
    std::string answer;
    if (! client.post (client.config.functionsBase + "/redeemDesktopAuthTicket", "application/json",
                       jsontext::compact (body), {}, status, answer))
    {
        error = "Could not reach the Dor EZ servers.";
        return false;
    }

    const auto json = jsontext::parse (answer);

    if (status == 200)
    {
        const auto customToken = jsontext::stringAt (json, { "result", "customToken" });
        if (customToken.isEmpty())
        {
            error = "The server did not return a sign-in token.";
            return false;
        }
        return client.exchangeCustomToken (customToken, error);
    }

    const auto message = jsontext::stringAt (json, { "error", "message" });
    error = message.isNotEmpty() ? message : juce::String ("Sign-in could not be completed. Please try again.");
    return false;
}

void AuthClient::LoopbackSignIn::respond (juce::StreamingSocket& connection, bool success, const juce::String& failure)
{
    const auto body = replyPage (success, failure).toStdString();
    const auto head = "HTTP/1.1 200 OK\r\n"
                      "Content-Type: text/html; charset=utf-8\r\n"
                      "Content-Length: " +
        std::to_string (body.size()) + "\r\n"
                                       "Connection: close\r\n"
                                       "\r\n";
    sendWithoutSignal (connection, head + body);
}
