#pragma once

#include "services/SecretStore.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <juce_core/juce_core.h>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

/** Endpoints and keys of the account services. */
struct AuthConfig
{
    juce::String apiKey;          /**< The project's web API key; empty: nothing can be asked. */
    juce::String projectId;       /**< The project whose functions and accounts are used. */
    juce::String region;          /**< Where the project's functions run. */
    juce::String identityBase;    /**< Base URL of the identity service (sign-in). */
    juce::String secureTokenBase; /**< Base URL of the token service (refresh). */
    juce::String functionsBase;   /**< Base URL of the project's functions (feedback, events). */
    juce::String webBase;         /**< Base URL of the web pages a browser sign-in opens. */

    /** DOREZ_FIREBASE_API_KEY and DOREZ_FIREBASE_PROJECT_ID, else the given fallbacks (the
        settings' values); DOREZ_FIREBASE_EMULATOR = "1" selects the local emulator.
    */
    static AuthConfig fromEnvironment (const juce::String& fallbackApiKey = {},
                                       const juce::String& fallbackProjectId = {});

    /** Without a key and a project nothing can be asked of the services. */
    bool isComplete() const { return apiKey.isNotEmpty() && projectId.isNotEmpty(); }
};

/** A copy of the signed-in user's tokens and profile. */
struct AuthSession
{
    juce::String idToken;      /**< Sent as the bearer token; empty: signed out. */
    juce::String refreshToken; /**< Trades for a new idToken once it expires. */
    juce::String uid;          /**< The account's id. */
    juce::String email;        /**< The account's email address, when it has one. */
    juce::String displayName;  /**< The account's display name, when it has one. */
    juce::int64 expiry = 0;    /**< When idToken expires, in milliseconds since the epoch. */
};

/**
    The user's sign-in to the account services.

    Network calls block and belong on worker threads; the session is guarded by its own mutex,
    never held across a call, so the message thread can always read it.
*/
class AuthClient
{
public:
    /** Called on the sign-in thread: receivers post to the message thread themselves and
        never cancel or replace the sign-in from inside a callback.
    */
    struct SignInCallbacks
    {
        /** The browser was asked to open url (the user can open it by hand if it did not). */
        std::function<void (const juce::String& url)> onBrowserOpened;

        /** The sign-in ended; a success may carry a notice (the sign-in could not be saved for
            the next start), a failure says why.
        */
        std::function<void (bool ok, const juce::String& message)> onFinished;
    };

    /** One waiting browser sign-in. */
    class LoopbackSignIn;

    /** secrets keeps the refresh token between starts; without one the sign-in lasts for the
        session only.
    */
    AuthClient (AuthConfig config, std::unique_ptr<SecretStore> secrets);

    /** Ends a browser sign-in still waiting, without its callback. */
    ~AuthClient();

    /** Signs in with an email address and password; blocks.

        A sign-in whose refresh token could not be saved still succeeds, with error set to say
        that it lasts for this session only. On failure, error says why in the user's terms.
    */
    bool signInWithPassword (const juce::String& email, const juce::String& password, juce::String& error);

    /** Signs in with a custom token the browser sign-in handed back; blocks. Errors as for
        signInWithPassword.
    */
    bool exchangeCustomToken (const juce::String& customToken, juce::String& error);

    /** Makes these tokens the session's and saves the refresh token.

        The result is that of saving the refresh token (ok when there was none to save); the
        session is adopted either way.
    */
    juce::Result adoptTokens (const juce::String& idToken, const juce::String& refreshToken);

    /** Signs in again with the refresh token saved at the last sign-in; blocks. False when
        none was saved, the service refused it (the saved one is then deleted) or a sign-out
        came first.
    */
    bool restoreSession();

    /** What refreshIfNeeded did. */
    enum RefreshResult
    {
        fresh = 0,        /**< The id token is valid for a while yet. */
        notRefreshed = 1, /**< No token, no answer, or a sign-out came first: try again later. */
        rejected = 2      /**< The service refused the refresh token: the user must sign in again. */
    };

    /** Trades the refresh token for a new id token when the current one is about to expire;
        blocks, and returns a RefreshResult.

        A refresh that a sign-out overtakes leaves the session signed out (notRefreshed).
    */
    int refreshIfNeeded();

    /** Ends the session at once and deletes the saved refresh token; a failure means the saved
        sign-in is still in the secret store.
    */
    juce::Result signOut();

    /** Saves refreshToken for the next start, ordered against a sign-out's deletion. */
    juce::Result persistRefreshToken (const juce::String& refreshToken);

    /** A valid id token for a request, refreshed first when needed; empty when signed out or
        the refresh failed. Blocks.
    */
    juce::String freshIdToken();

    /** A copy of the current session; any thread. */
    AuthSession session() const;

    /** True while the session holds an id token; any thread. */
    bool isSignedIn() const;

    /** Starts a browser sign-in: a loopback listener waits for the browser to hand back a
        token, and callbacks hear how it went. A sign-in already waiting ends without its
        callback. Message thread only.
    */
    void signInWithBrowser (SignInCallbacks callbacks);

    /** Ends a waiting browser sign-in without its callback. Message thread only. */
    void cancelSignIn();

    /** True while a browser sign-in waits. Message thread only. */
    bool isSigningIn() const { return signIn != nullptr; }

    /** How long a sign-in waits for the browser (5 minutes unless changed). */
    void setSignInWaitLimit (int milliseconds) { signInWaitLimitMs = milliseconds; }

    /** Where the loopback listener draws its port (49152 + 0..15999 unless changed). */
    void setSignInPortRange (int firstPort, int count) { signInPorts = { firstPort, count }; }

    /** The ports a loopback listener may take: count ports from first. */
    struct PortRange
    {
        int first = 49152; /**< The lowest port. */
        int count = 16000; /**< How many ports from first. */
    };

    /** Sends the user's feedback; worker threads only. On failure error says why. */
    bool submitFeedback (const juce::String& message, const juce::String& category, juce::String& error);

    /** Records one install, signed in or not; an empty id sends nothing and failures are
        ignored. Worker threads only.
    */
    void recordInstall (const juce::String& installId);

    /** Sends a rating of an agent conversation with its messages (role, text); worker threads
        only. On failure error says why.
    */
    bool submitAgentFeedback (const juce::String& installId, const juce::String& rating,
                              const juce::String& conversationId,
                              const std::vector<std::pair<juce::String, juce::String>>& messages,
                              juce::String& error);

    /** Makes every network call of this client, running or to come, give up at once (a
        running transfer within about a second); for shutting down. Any thread.
    */
    void abortCalls() { aborted = true; }

    /** The endpoints and keys this client was made with. */
    const AuthConfig& getConfig() const { return config; }

    /** The secret store's key for the saved refresh token. */
    static constexpr const char* refreshTokenKey = "firebase.refresh";

private:
    // One POST to the services. False (and nothing sent) when the configuration lacks a key.
    bool post (const juce::String& url, const juce::String& contentType, const std::string& body,
               const juce::String& bearerToken, long& status, std::string& response) const;
    bool signInAt (const juce::String& path, const std::string& body, juce::String& error,
                   bool reportUnreadableToken);
    juce::String bearerForEvent();

    // Adopts the tokens unless a sign-out came after `generation` was read; false when it did.
    bool adoptUnlessSignedOutSince (std::uint64_t generation, const juce::String& idToken,
                                    const juce::String& refreshToken, juce::Result& saved);
    std::uint64_t currentGeneration() const;
    juce::Result saveRefreshToken (const juce::String& refreshToken);

    const AuthConfig config;
    std::unique_ptr<SecretStore> secretStore;
    std::unique_ptr<LoopbackSignIn> signIn;
    mutable std::mutex sessionLock;
    AuthSession current;
    std::uint64_t signOutCount = 0; // guarded by sessionLock
    // Orders saving the refresh token against deleting it, so a sign-out always has the last word.
    std::mutex storedTokenLock;
    std::atomic<bool> aborted { false };
    int signInWaitLimitMs = 300000;
    PortRange signInPorts;

    JUCE_DECLARE_NON_COPYABLE (AuthClient)
};
