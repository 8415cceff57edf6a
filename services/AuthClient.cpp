/*
 * Turns a password, a custom token or a saved refresh token into a session, and renews that
 * session, through blocking calls to the account services. Sign-ins pass through signInAt and
 * renewals through refreshIfNeeded; both end in adoptUnlessSignedOutSince, where id tokens enter
 * the session. sessionLock guards the session in memory and storedTokenLock orders the writes to
 * the secret store; where both are held, storedTokenLock is taken first. signOutCount lets a
 * refresh, which waits for its answer without a lock, notice that a sign-out came meanwhile and
 * drop that answer.
 */
#include "services/AuthClient.h"
#include "services/AuthErrors.h"
#include "services/AuthTokens.h"
#include "services/Http.h"
#include "services/JsonText.h"
#include "services/LoopbackSignIn.h"

namespace
{
constexpr const char* defaultRegion = "us-central1";
constexpr const char* identityHost = "identitytoolkit.googleapis.com";
constexpr const char* secureTokenHost = "securetoken.googleapis.com";
constexpr const char* functionsDomain = "cloudfunctions.net";
constexpr const char* productionWebBase = "https://dorez.app";
constexpr const char* emulatorWebBase = "http://127.0.0.1:3000";
constexpr const char* emulatorApiKey = "emulator-key";
constexpr const char* emulatorProjectId = "demo-qel";
// An id token counts as stale this long before it expires: one that ends at 12:00 is renewed from
// 11:55 on, so a request does not set out with a token about to lapse.
constexpr juce::int64 refreshMarginMs = 5 * 60 * 1000;

const juce::String unreachable = "Could not reach the Dor EZ servers.";
const juce::String notSaved = "You are signed in for this session only. ";

// A variable that is set but empty gives an empty string, not the fallback.
juce::String environmentOr (const char* name, const juce::String& fallback)
{
    // getEnvironmentVariable cannot tell unset from empty; the emulator rules need that.
    const char* value = std::getenv (name);
    return value != nullptr ? juce::String::fromUTF8 (value) : fallback;
}

// Letters, digits and , $ _ - . * ! ' ( ) stay; every other UTF-8 byte becomes %XX.
juce::String formEscape (const juce::String& text)
{
    static const char* keep = ",$_-.*!'()";
    static const char* hex = "0123456789ABCDEF";
    juce::String escaped;
    for (const char byte : text.toStdString())
    {
        const auto c = static_cast<unsigned char> (byte);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || std::strchr (keep, c) != nullptr;
        if (plain)
            escaped << (char) c;
        else
            escaped << "%" << hex[c >> 4] << hex[c & 15];
    }
    return escaped;
}
} // namespace

AuthConfig AuthConfig::fromEnvironment (const juce::String& fallbackApiKey, const juce::String& fallbackProjectId)
{
    AuthConfig config;
    config.apiKey = environmentOr ("DOREZ_FIREBASE_API_KEY", fallbackApiKey);
    config.projectId = environmentOr ("DOREZ_FIREBASE_PROJECT_ID", fallbackProjectId);
    config.region = defaultRegion;

    // Only the exact value "1" selects the emulator; "true" or an empty value leaves the
    // production endpoints.
    const bool emulator = environmentOr ("DOREZ_FIREBASE_EMULATOR", "0") == "1";

    if (! emulator)
    {
        config.identityBase = juce::String ("https://") + identityHost + "/v1";
        config.secureTokenBase = juce::String ("https://") + secureTokenHost + "/v1";
        config.functionsBase = "https://" + config.region + "-" + config.projectId + "." + functionsDomain;
        config.webBase = productionWebBase;
        return config;
    }

    // The emulator takes the real host name as the first part of the path, so the rest of each URL
    // is built as in production.
    config.identityBase = juce::String ("http://127.0.0.1:9099/") + identityHost + "/v1";
    config.secureTokenBase = juce::String ("http://127.0.0.1:9099/") + secureTokenHost + "/v1";
    config.webBase = emulatorWebBase;
    if (config.apiKey.isEmpty())
        config.apiKey = emulatorApiKey;
    // No built-in project: an unconfigured project is the emulator's demo project.
    if (config.projectId.isEmpty())
        config.projectId = emulatorProjectId;
    config.functionsBase = "http://127.0.0.1:5001/" + config.projectId + "/" + config.region;
    return config;
}

AuthClient::AuthClient (AuthConfig configToUse, std::unique_ptr<SecretStore> secrets)
    : config (std::move (configToUse)), secretStore (std::move (secrets))
{
}

// Members are destroyed in reverse order of declaration, so without this reset the locks and the
// abort flag would be gone before signIn and its thread.
AuthClient::~AuthClient()
{
    // The sign-in thread uses this client; it goes first.
    signIn.reset();
}

bool AuthClient::post (const juce::String& url, const juce::String& contentType, const std::string& body,
                       const juce::String& bearerToken, long& status, std::string& response) const
{
    // Callers see the same false for an incomplete configuration, an aborted client and a failed
    // transfer; status and response mean something only after true.
    if (! config.isComplete() || aborted)
        return false;

    return qel::http::post (url, contentType, juce::String::fromUTF8 (body.data(), (int) body.size()),
                            bearerToken, status, response, &aborted);
}

// The path must end in "key=", as the API key is appended to it. An unreachable server or an error
// status leaves the existing session as it was; a 200 answer goes on to replace it.
bool AuthClient::signInAt (const juce::String& path, const std::string& body, juce::String& error,
                           bool reportUnreadableToken)
{
    long status = 0;
    std::string answer;
    if (! post (config.identityBase + path + config.apiKey, "application/json", body, {}, status, answer))
    {
        error = unreachable;
        return false;
    }

    if (status != 200)
    {
        error = autherrors::describeAuthError (answer);
        return false;
    }

    const auto json = jsontext::parse (answer);
    const auto saved = adoptTokens (jsontext::stringAt (json, { "idToken" }), jsontext::stringAt (json, { "refreshToken" }));

    // Success is read from the session, not from the save: a readable id token signs the user in
    // even when the store failed, and error then carries a notice beside the true result.
    if (isSignedIn())
    {
        if (saved.failed())
            error = notSaved + saved.getErrorMessage();
        return true;
    }

    if (reportUnreadableToken)
        error = "The server returned a token we could not read.";
    return false;
}

bool AuthClient::exchangeCustomToken (const juce::String& customToken, juce::String& error)
{
    const nlohmann::json body { { "returnSecureToken", true }, { "token", jsontext::utf8 (customToken) } };
    return signInAt ("/accounts:signInWithCustomToken?key=", jsontext::compact (body), error, true);
}

bool AuthClient::signInWithPassword (const juce::String& email, const juce::String& password, juce::String& error)
{
    const nlohmann::json body { { "email", jsontext::utf8 (email) },
                                { "password", jsontext::utf8 (password) },
                                { "returnSecureToken", true } };
    return signInAt ("/accounts:signInWithPassword?key=", jsontext::compact (body), error, false);
}

juce::Result AuthClient::adoptTokens (const juce::String& idToken, const juce::String& refreshToken)
{
    // The generation is read just before adopting, so only a sign-out in that short gap discards
    // the tokens; the result is then still ok, as nothing was saved.
    auto saved = juce::Result::ok();
    adoptUnlessSignedOutSince (currentGeneration(), idToken, refreshToken, saved);
    return saved;
}

std::uint64_t AuthClient::currentGeneration() const
{
    std::lock_guard<std::mutex> guard (sessionLock);
    return signOutCount;
}

// Decodes before taking a lock, then checks the generation and changes the session under one hold
// of sessionLock, so no sign-out can slip between the two. The inner scope ends before the store
// is written, which keeps readers of the session from waiting on it.
bool AuthClient::adoptUnlessSignedOutSince (std::uint64_t generation, const juce::String& idToken,
                                            const juce::String& refreshToken, juce::Result& saved)
{
    const auto claims = auth::decodeIdToken (idToken);
    saved = juce::Result::ok();

    // Held until the token is saved: a sign-out waits, then deletes what was saved.
    std::lock_guard<std::mutex> storing (storedTokenLock);
    {
        std::lock_guard<std::mutex> guard (sessionLock);
        if (signOutCount != generation)
            return false;

        // An unreadable id token empties the session and still returns true: false is kept for a
        // sign-out. Callers find out through isSignedIn(), and the refresh token beside it is not
        // saved.
        if (! claims.valid)
        {
            current = {};
            return true;
        }

        current.idToken = idToken;
        current.uid = claims.subject;
        current.email = claims.email;
        current.displayName = claims.name;
        current.expiry = claims.expiry;
        // An answer without a refresh token keeps the one already held, so the session can still
        // be renewed.
        if (refreshToken.isNotEmpty())
            current.refreshToken = refreshToken;
    }

    if (refreshToken.isNotEmpty())
        saved = saveRefreshToken (refreshToken);
    return true;
}

int AuthClient::refreshIfNeeded()
{
    juce::String refreshToken;
    std::uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> guard (sessionLock);
        // Written as a sum on the clock's side: an extreme "exp" must not overflow the margin.
        if (current.idToken.isNotEmpty() && juce::Time::currentTimeMillis() + refreshMarginMs < current.expiry)
            return fresh;
        // Token and generation are copied under the same lock. If the count is 3 here and a
        // sign-out makes it 4 during the request, the answer is dropped instead of signing the
        // user back in.
        refreshToken = current.refreshToken;
        generation = signOutCount;
    }

    if (refreshToken.isEmpty())
        return notRefreshed;

    const auto body = "grant_type=refresh_token&refresh_token=" + formEscape (refreshToken);
    long status = 0;
    std::string answer;
    if (! post (config.secureTokenBase + "/token?key=" + config.apiKey, "application/x-www-form-urlencoded",
                body.toStdString(), {}, status, answer))
        return notRefreshed;

    if (status == 200)
    {
        const auto json = jsontext::parse (answer);
        auto saved = juce::Result::ok();
        // A failed save keeps the previous stored token, which the service still accepts.
        if (! adoptUnlessSignedOutSince (generation, jsontext::stringAt (json, { "id_token" }),
                                         jsontext::stringAt (json, { "refresh_token" }), saved))
            return notRefreshed;
        // A 200 answer whose id token could not be read has emptied the session, so adoption alone
        // does not prove a fresh token.
        return isSignedIn() ? fresh : notRefreshed;
    }

    // Only these codes mean that the refresh token is of no more use. Any other error gives
    // notRefreshed, so restoreSession does not delete the saved token over a passing server fault.
    const auto code = autherrors::authErrorCode (answer);
    for (auto* prefix : { "TOKEN_EXPIRED", "USER_NOT_FOUND", "INVALID_REFRESH_TOKEN", "USER_DISABLED" })
        if (code.startsWith (prefix))
            return rejected;

    return notRefreshed;
}

bool AuthClient::restoreSession()
{
    // Read before the store: a sign-out while the secret is being fetched changes the count, and
    // the check below then keeps the fetched token out of the session.
    const auto generation = currentGeneration();
    const auto stored = secretStore != nullptr ? secretStore->getSecret (refreshTokenKey) : juce::String();
    if (stored.isEmpty())
        return false;

    {
        std::lock_guard<std::mutex> guard (sessionLock);
        if (signOutCount != generation)
            return false;
        current.refreshToken = stored;
    }

    // With no id token in the session this goes straight to the token service. On notRefreshed the
    // refresh token stays in the session and the store, so a later freshIdToken() can try again.
    const int result = refreshIfNeeded();
    if (result == rejected)
    {
        signOut();
        return false;
    }
    return result == fresh;
}

juce::Result AuthClient::signOut()
{
    // Taken first, so a save under way finishes and its token is deleted below. The session is
    // emptied before the store is touched and stays empty even if the deletion fails.
    std::lock_guard<std::mutex> storing (storedTokenLock);
    {
        std::lock_guard<std::mutex> guard (sessionLock);
        current = {};
        ++signOutCount;
    }

    return secretStore != nullptr ? secretStore->clearSecret (refreshTokenKey) : juce::Result::ok();
}

juce::Result AuthClient::persistRefreshToken (const juce::String& refreshToken)
{
    std::lock_guard<std::mutex> storing (storedTokenLock);
    return saveRefreshToken (refreshToken);
}

// The caller holds storedTokenLock. The mutex is not recursive, so adoptUnlessSignedOutSince,
// which already has it, calls this and not persistRefreshToken.
juce::Result AuthClient::saveRefreshToken (const juce::String& refreshToken)
{
    return secretStore != nullptr ? secretStore->setSecret (refreshTokenKey, refreshToken) : juce::Result::ok();
}

juce::String AuthClient::freshIdToken()
{
    if (refreshIfNeeded() != fresh)
        return {};

    // A sign-out between the refresh and this lock leaves the token empty, which callers already
    // treat as signed out.
    std::lock_guard<std::mutex> guard (sessionLock);
    return current.idToken;
}

AuthSession AuthClient::session() const
{
    std::lock_guard<std::mutex> guard (sessionLock);
    return current;
}

bool AuthClient::isSignedIn() const
{
    std::lock_guard<std::mutex> guard (sessionLock);
    return current.idToken.isNotEmpty();
}

void AuthClient::signInWithBrowser (SignInCallbacks callbacks)
{
    // The new sign-in is built and swapped in before the old one is destroyed, so signIn already
    // points to the new one while the old one ends.
    auto next = std::make_unique<LoopbackSignIn> (*this, std::move (callbacks), signInWaitLimitMs, signInPorts);
    // The previous sign-in ends without a callback.
    std::swap (signIn, next);
    next.reset();
}

void AuthClient::cancelSignIn()
{
    signIn.reset();
}
