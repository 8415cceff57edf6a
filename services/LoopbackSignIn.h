#pragma once

#include "services/AuthClient.h"

#include <juce_core/juce_core.h>
#include <memory>
#include <mutex>
#include <string>

/** One browser sign-in: a one-shot listener on 127.0.0.1 that waits for the sign-in page to
    send the browser back with a ticket, then redeems the ticket. Deleting it closes the
    listener and stops the thread; no callback runs once deletion has begun.
*/
class AuthClient::LoopbackSignIn : public juce::Thread
{
public:
    /** Starts the thread, which listens on a port from ports for at most waitLimitMs. */
    LoopbackSignIn (AuthClient& client, SignInCallbacks callbacks, int waitLimitMs, PortRange ports);

    /** Closes the listener and stops the thread, silencing the callbacks first. */
    ~LoopbackSignIn() override;

    /** Opens the sign-in page, waits up to the limit for the browser's answer, redeems the
        ticket and reports the outcome.
    */
    void run() override;

    /** Waits for a request with a ticket; its connection stays open for the answer, which is
        written only once the outcome of the sign-in is known.
    */
    bool awaitCallback (juce::String& ticket, juce::String& state,
                        std::unique_ptr<juce::StreamingSocket>& connection);
    /** Trades the ticket and the PKCE verifier for a session; on failure error says why. */
    bool redeem (const juce::String& ticket, const juce::String& verifier, juce::String& error);
    /** The failure page shows `failure` (when given) above the advice to try again. */
    static void respond (juce::StreamingSocket& connection, bool success, const juce::String& failure = {});

    /** The port the listener took; 0 when none could be opened. */
    int getPort() const { return port; }

    /** How long one connection may take to deliver its request head. */
    static constexpr int connectionTimeoutMs = 3000;
    /** The most of a request that is read; enough for a GET line with its query. */
    static constexpr int maxRequestBytes = 2047;

private:
    bool openListener();
    bool readRequestHead (juce::StreamingSocket& connection, std::string& request);
    juce::String signInUrl (const juce::String& challenge, const juce::String& state) const;
    void answerAndFinish (juce::StreamingSocket& connection, bool ok, const juce::String& message);
    void finish (bool ok, const juce::String& message);

    AuthClient& client;
    SignInCallbacks callbacks;
    juce::StreamingSocket listener;
    const int waitLimitMs;
    const PortRange portRange;
    int port = 0;
    std::mutex callbackLock;
    bool silenced = false;

    JUCE_DECLARE_NON_COPYABLE (LoopbackSignIn)
};
