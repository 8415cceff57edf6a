#pragma once

#include "services/SecretStore.h"

#include <juce_core/juce_core.h>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// Endpoints and keys of the account services.
struct AuthConfig
{
    juce::String apiKey;
    juce::String projectId;
    juce::String region;
    juce::String identityBase;
    juce::String secureTokenBase;
    juce::String functionsBase;
    juce::String webBase;

    // DOREZ_FIREBASE_API_KEY and DOREZ_FIREBASE_PROJECT_ID, else the given fallbacks (the
    // settings' values); DOREZ_FIREBASE_EMULATOR = "1" selects the local emulator.
    static AuthConfig fromEnvironment (const juce::String& fallbackApiKey = {},
                                       const juce::String& fallbackProjectId = {});

    // Without a key and a project nothing can be asked of the services.
    bool isComplete() const { return apiKey.isNotEmpty() && projectId.isNotEmpty(); }
};

struct AuthSession
{
    juce::String idToken; // empty: signed out
    juce::String refreshToken;
    juce::String uid;
    juce::String email;
    juce::String displayName;
    juce::int64 expiry = 0; // milliseconds since the epoch
};

// The user's sign-in to the account services. Network calls block and belong on worker
// threads; the session is guarded by its own mutex, never held across a call.
class AuthClient
{
public:
    // Called on the sign-in thread: receivers post to the message thread themselves and
    // never cancel or replace the sign-in from inside a callback.
    struct SignInCallbacks
    {
        std::function<void (const juce::String& url)> onBrowserOpened;
        // A success may carry a notice (the sign-in could not be saved for the next start).
        std::function<void (bool ok, const juce::String& message)> onFinished;
    };

    class LoopbackSignIn;

    AuthClient (AuthConfig config, std::unique_ptr<SecretStore> secrets);
    ~AuthClient();

    // A sign-in whose refresh token could not be saved still succeeds, with `error` set to say
    // that it lasts for this session only.
    bool signInWithPassword (const juce::String& email, const juce::String& password, juce::String& error);
    bool exchangeCustomToken (const juce::String& customToken, juce::String& error);
    // The result is that of saving the refresh token (ok when there was none to save).
    juce::Result adoptTokens (const juce::String& idToken, const juce::String& refreshToken);
    bool restoreSession();

    enum RefreshResult { fresh = 0, notRefreshed = 1, rejected = 2 };
    // A refresh that a sign-out overtakes leaves the session signed out (notRefreshed).
    int refreshIfNeeded();

    // The session ends at once; a failure means the saved sign-in is still in the secret store.
    juce::Result signOut();
    juce::Result persistRefreshToken (const juce::String& refreshToken);
    juce::String freshIdToken();
    AuthSession session() const;
    bool isSignedIn() const;

    // Browser sign-in; message thread only.
    void signInWithBrowser (SignInCallbacks callbacks);
    void cancelSignIn();
    bool isSigningIn() const { return signIn != nullptr; }

    // How long a sign-in waits for the browser (5 minutes unless changed).
    void setSignInWaitLimit (int milliseconds) { signInWaitLimitMs = milliseconds; }

    // Where the loopback listener draws its port (49152 + 0..15999 unless changed).
    void setSignInPortRange (int firstPort, int count) { signInPorts = { firstPort, count }; }

    struct PortRange
    {
        int first = 49152;
        int count = 16000;
    };

    // Feedback and usage events; worker threads only.
    bool submitFeedback (const juce::String& message, const juce::String& category, juce::String& error);
    void recordInstall (const juce::String& installId);
    bool submitAgentFeedback (const juce::String& installId, const juce::String& rating,
                              const juce::String& conversationId,
                              const std::vector<std::pair<juce::String, juce::String>>& messages,
                              juce::String& error);

    const AuthConfig& getConfig() const { return config; }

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
    int signInWaitLimitMs = 300000;
    PortRange signInPorts;

    JUCE_DECLARE_NON_COPYABLE (AuthClient)
};
