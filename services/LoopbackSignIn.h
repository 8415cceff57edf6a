#pragma once

#include "services/AuthClient.h"

#include <juce_core/juce_core.h>
#include <memory>
#include <mutex>

// One browser sign-in: a one-shot listener on 127.0.0.1 that waits for the sign-in page to
// send the browser back with a ticket, then redeems the ticket. Deleting it closes the
// listener and stops the thread; no callback runs once deletion has begun.
class AuthClient::LoopbackSignIn : public juce::Thread
{
public:
    LoopbackSignIn (AuthClient& client, SignInCallbacks callbacks, int waitLimitMs, PortRange ports);
    ~LoopbackSignIn() override;

    void run() override;

    // Waits for a request with a ticket; its connection stays open for the answer.
    bool awaitCallback (juce::String& ticket, juce::String& state,
                        std::unique_ptr<juce::StreamingSocket>& connection);
    bool redeem (const juce::String& ticket, const juce::String& verifier, juce::String& error);
    static void respond (juce::StreamingSocket& connection, bool success);

    int getPort() const { return port; }

private:
    bool openListener();
    bool waitUntilReadable (juce::StreamingSocket& connection, int timeoutMs);
    juce::String signInUrl (const juce::String& challenge, const juce::String& state) const;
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
