/*
 * Runs the release check and a browser sign-in with the emulator switch on, and proves from the
 * requests a fake server recorded that both arrived on this machine. The fake listens before
 * either call starts. During sign-in a replaced URL opener plays the browser: it reads port and
 * state from the sign-in URL and sends the ticket back to that port from a second thread.
 */
#include "FakeAccountServer.h"
#include "ScopedEnv.h"
#include "services/ReleaseClient.h"
#include "services/UrlOpener.h"

#include <gtest/gtest.h>

// These tests serve the emulator's fixed ports (9099 identity, 5001 functions), so they run
// only as the CTest entry that holds the lock on those ports.
namespace
{
bool portsGranted()
{
    // An unset variable yields the empty default, so an ordinary run skips the test.
    return juce::SystemStats::getEnvironmentVariable ("DOREZ_TEST_EMULATOR_PORTS", {}) == "1";
}
} // namespace

TEST (EmulatorPorts, EmulatorSwitchSendsEveryCallToTheLocalEmulator)
{
    if (! portsGranted())
        GTEST_SKIP() << "runs as services.EmulatorPorts";

    // Set up before check() and fromEnvironment(), which take their configuration from the
    // environment.
    ScopedEnv emulator ("DOREZ_FIREBASE_EMULATOR", "1");
    ScopedEnv key ("DOREZ_FIREBASE_API_KEY", std::nullopt);
    ScopedEnv project ("DOREZ_FIREBASE_PROJECT_ID", std::nullopt);

    FakeAccountServer server (9099, 5001);
    ASSERT_TRUE (server.isListening()) << "ports 9099 and 5001 must be free";

    // Release check: its own configuration from the environment.
    const auto status = qel::release::check ("0.1.1");
    EXPECT_TRUE (status.ok);
    EXPECT_EQ (server.requestsTo ("getReleaseStatus").size(), 1u);

    // Browser sign-in, the browser being this test.
    AuthClient client (AuthConfig::fromEnvironment(), std::make_unique<MemorySecretStore>());
    juce::WaitableEvent finished;
    std::atomic<bool> ok { false };
    // Declared outside the opener's block so that the thread started inside the callback can still
    // be joined after sign-in ends.
    std::thread browser;
    {
        UrlOpener::ScopedReplacement opener ([&] (const juce::String& url)
                                             {
            const juce::URL parsed (url);
            const auto names = parsed.getParameterNames();
            const auto values = parsed.getParameterValues();
            const int port = values[names.indexOf ("port")].getIntValue();
            const auto target = "/done?ticket=ticket-ok&state=" + values[names.indexOf ("state")];
            // Port and target are captured by value because the opener's locals are gone once it
            // returns, while this thread may still be running.
            browser = std::thread ([port, target] {
                juce::StreamingSocket socket;
                if (! socket.connect ("127.0.0.1", port, 2000))
                    return;
                const auto request = ("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").toStdString();
                socket.write (request.data(), (int) request.size());
                char reply[4096];
                // Drains the reply until the peer closes or five seconds pass without data; the
                // content is not checked.
                while (socket.waitUntilReady (true, 5000) == 1 && socket.read (reply, sizeof (reply), false) > 0) {}
            });
            return true; });

        AuthClient::SignInCallbacks callbacks;
        callbacks.onFinished = [&] (bool success, const juce::String&)
        {
            // Stored before the signal, so the woken test thread sees the final result.
            ok = success;
            finished.signal();
        };
        client.signInWithBrowser (std::move (callbacks));
        const bool signInEnded = finished.wait (10000);
        // Joined before any assertion can return: a joinable thread's destructor ends the program.
        client.cancelSignIn();
        if (browser.joinable())
            browser.join();
        ASSERT_TRUE (signInEnded);
    }
    EXPECT_TRUE (ok);
    EXPECT_TRUE (client.isSignedIn());

    const auto exchange = server.requestsTo ("accounts:signInWithCustomToken");
    ASSERT_EQ (exchange.size(), 1u);
    // The service's host name is the first path segment here, and the key is "emulator-key"
    // although the test supplies none.
    EXPECT_EQ (exchange[0].target, "/identitytoolkit.googleapis.com/v1/accounts:signInWithCustomToken?key=emulator-key");
    EXPECT_EQ (server.requestsTo ("redeemDesktopAuthTicket").size(), 1u);
}
