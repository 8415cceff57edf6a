/*
 * Drives an AuthClient against a local fake account server and compares three views of each call:
 * the requests that reached the server, the session the client holds, and the refresh token left
 * in the secret store. Each test builds a client through makeClient, sets an endpoint's answer
 * where it needs a special one, makes the call, and then reads requestsTo and the store. A
 * recurring rule is that a rejected refresh token is dropped, while a call that merely failed
 * leaves it stored for later. The AuthConfig test needs no server; it sets environment variables
 * and checks the endpoints built from them.
 */
#include "services/AuthClient.h"
#include "FakeAccountServer.h"
#include "RefusingSecretStore.h"
#include "ScopedEnv.h"

#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <thread>

namespace
{
// GoogleTest builds a new fixture for each test, so the server and its request log are new as
// well, and a count such as 0 or 1 refers to that test alone.
class AuthClientTest : public ::testing::Test
{
protected:
    // A fatal failure in SetUp keeps GoogleTest from running the test body, so a server that
    // cannot listen is reported here and not as a row of connection errors.
    void SetUp() override { ASSERT_TRUE (server.isListening()); }

    // A client on the fake server; `store` stays readable through `secrets`.
    std::unique_ptr<AuthClient> makeClient (AuthConfig config)
    {
        auto owned = std::make_unique<MemorySecretStore>();
        // The raw pointer has to be taken before the move, because the unique_ptr is empty
        // afterwards. The client owns the store from then on, so `secrets` may be used only while
        // that client lives.
        secrets = owned.get();
        return std::make_unique<AuthClient> (std::move (config), std::move (owned));
    }

    std::unique_ptr<AuthClient> makeClient() { return makeClient (server.config()); }

    FakeAccountServer server;
    // Null until makeClient runs; a second call points it at the newer client's store.
    MemorySecretStore* secrets = nullptr;
};

// Wraps a code in the nested form the client parses: status 400 with USER_DISABLED gives an
// "error" object holding "code" 400 and "message" USER_DISABLED. The braces work because
// nlohmann::json turns a list of pairs that begin with a string into an object.
HttpResponse errorAnswer (int status, const std::string& message)
{
    return { status, nlohmann::json { { "error", { { "code", status }, { "message", message } } } }.dump() };
}
} // namespace

TEST_F (AuthClientTest, CustomTokenExchangeSignsInAndStoresTheRefreshToken)
{
    auto client = makeClient();
    // Seeded with a marker, so the test can tell an argument left alone from one that was cleared:
    // a plain success must not write to it.
    juce::String error = "untouched";
    ASSERT_TRUE (client->exchangeCustomToken ("custom-ok", error));
    EXPECT_EQ (error, "untouched");

    const auto session = client->session();
    EXPECT_TRUE (client->isSignedIn());
    EXPECT_EQ (session.uid, "user-1");
    EXPECT_EQ (session.email, "ada@example.com");
    EXPECT_EQ (session.displayName, "Ada");
    EXPECT_EQ (session.refreshToken, "refresh-1");
    // The session keeps its expiry in milliseconds while nowSeconds counts seconds, hence the
    // factor 1000. The tolerance of 5000 ms covers the time between the making of the token and
    // this line.
    EXPECT_NEAR ((double) session.expiry, (double) (nowSeconds() + 3600) * 1000.0, 5000.0);
    EXPECT_EQ (secrets->getSecret ("firebase.refresh"), "refresh-1");

    const auto requests = server.requestsTo ("accounts:signInWithCustomToken");
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].target, "/identitytoolkit.googleapis.com/v1/accounts:signInWithCustomToken?key=test-key");
    // Compared as text and not as parsed JSON, so the order of the keys and the absence of spaces
    // count too.
    EXPECT_EQ (requests[0].body, R"({"returnSecureToken":true,"token":"custom-ok"})");
    EXPECT_EQ (requests[0].header ("content-type"), "application/json");
    // No authorization value goes out with the exchange: the token travels in the body and the key
    // in the query.
    EXPECT_EQ (requests[0].header ("authorization"), "");
}

TEST_F (AuthClientTest, PasswordSignInSendsSortedCompactBody)
{
    auto client = makeClient();
    juce::String error;
    ASSERT_TRUE (client->signInWithPassword ("ada@example.com", "pw", error));
    const auto requests = server.requestsTo ("accounts:signInWithPassword");
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].body, R"({"email":"ada@example.com","password":"pw","returnSecureToken":true})");

    // The failing attempt starts from a signed-out client, so nothing of the first sign-in can
    // play a part in it.
    client->signOut();
    EXPECT_FALSE (client->signInWithPassword ("ada@example.com", "wrong", error));
    EXPECT_EQ (error, "That email and password did not match an account.");
}

TEST_F (AuthClientTest, ErrorAnswersBecomeTheUsersMessages)
{
    struct Case
    {
        HttpResponse answer;
        const char* message;
    };
    // Known codes map to a fixed sentence, and the three credential codes share one, so the text
    // does not tell which part was wrong. INVALID_CUSTOM_TOKEN has no sentence and is passed on as
    // it is. The TOO_MANY_ATTEMPTS row has text after the code, so comparing the whole message for
    // equality would miss it. Of the last three rows, JSON without a usable message counts as a
    // rejection, and a body that is not JSON counts as unreadable.
    const Case cases[] = {
        { errorAnswer (400, "EMAIL_NOT_FOUND"), "That email and password did not match an account." },
        { errorAnswer (400, "INVALID_PASSWORD"), "That email and password did not match an account." },
        { errorAnswer (400, "INVALID_LOGIN_CREDENTIALS"), "That email and password did not match an account." },
        { errorAnswer (400, "USER_DISABLED"), "This account has been disabled." },
        { errorAnswer (400, "TOKEN_EXPIRED"), "Your session has expired. Please sign in again." },
        { errorAnswer (400, "USER_NOT_FOUND"), "Your session has expired. Please sign in again." },
        { errorAnswer (400, "INVALID_REFRESH_TOKEN"), "Your session has expired. Please sign in again." },
        { errorAnswer (400, "TOO_MANY_ATTEMPTS_TRY_LATER : Access disabled"), "Too many attempts. Try again in a few minutes." },
        { errorAnswer (400, "INVALID_CUSTOM_TOKEN"), "INVALID_CUSTOM_TOKEN" },
        { { 400, R"({"error":{"code":400}})" }, "The server rejected the request." },
        { { 400, R"({"error":"flat"})" }, "The server rejected the request." },
        { { 502, "<html><body>Bad gateway</body></html>", "text/html" }, "The server returned an unreadable response." },
    };
    // One client serves all the rows, so each failure must also leave it signed out and able to
    // make the next call.
    auto client = makeClient();
    for (auto& c : cases)
    {
        server.answer ("accounts:signInWithCustomToken", c.answer);
        juce::String error;
        EXPECT_FALSE (client->exchangeCustomToken ("custom-ok", error));
        EXPECT_EQ (error, c.message) << c.answer.body;
        EXPECT_FALSE (client->isSignedIn());
    }
}

TEST_F (AuthClientTest, UnreadableTokenClearsTheSessionButKeepsTheStoredToken)
{
    auto client = makeClient();
    juce::String error;
    ASSERT_TRUE (client->exchangeCustomToken ("custom-ok", error));

    // Status and JSON are in order, so only the reading of the ID token can fail. By then the
    // session of the first exchange is given up, but refresh-9 must reach neither the session nor
    // the store, which keeps refresh-1.
    server.answer ("accounts:signInWithCustomToken", { 200, R"({"idToken":"not-a-jwt","refreshToken":"refresh-9"})" });
    EXPECT_FALSE (client->exchangeCustomToken ("custom-ok", error));
    EXPECT_EQ (error, "The server returned a token we could not read.");
    EXPECT_FALSE (client->isSignedIn());
    EXPECT_EQ (client->session().refreshToken, "");
    EXPECT_EQ (secrets->getSecret ("firebase.refresh"), "refresh-1");

    // Password sign-in leaves the caller's text alone in that case.
    server.answer ("accounts:signInWithPassword", { 200, "[]" });
    // The array in the answer is valid JSON without any fields, so it yields no token. The marker
    // shows that signInWithPassword returns false here without giving a reason, where
    // exchangeCustomToken above gave one.
    error = "as passed";
    EXPECT_FALSE (client->signInWithPassword ("a", "pw", error));
    EXPECT_EQ (error, "as passed");
}

TEST_F (AuthClientTest, RestoreWithoutStoredTokenSendsNothing)
{
    auto client = makeClient();
    EXPECT_FALSE (client->restoreSession());
    // Counted before freshIdToken is called, so the zero speaks for restoreSession alone: with no
    // stored token it fails before anything is sent.
    EXPECT_EQ (server.requestCount(), 0u);
    EXPECT_EQ (client->freshIdToken(), "");
}

TEST_F (AuthClientTest, RestoreRefreshesWithTheStoredToken)
{
    auto client = makeClient();
    // The token is stored after the client was built, so the test passes only if the store is read
    // when restoreSession runs and not in the constructor.
    secrets->setSecret ("firebase.refresh", "refresh-1");
    EXPECT_TRUE (client->restoreSession());
    EXPECT_TRUE (client->isSignedIn());

    const auto requests = server.requestsTo ("token");
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].target, "/securetoken.googleapis.com/v1/token?key=test-key");
    EXPECT_EQ (requests[0].header ("content-type"), "application/x-www-form-urlencoded");
    // The refresh endpoint takes a form body, unlike the accounts endpoints, which get JSON.
    EXPECT_EQ (requests[0].body, "grant_type=refresh_token&refresh_token=refresh-1");
}

TEST_F (AuthClientTest, RejectedRefreshAtStartSignsOutAndClearsTheStoredToken)
{
    // An answer of 400 with one of these codes rejects the token itself, so it must go from the
    // session and from the store. Left in the store, it would be tried and refused again at each
    // start. The next test holds the contrast: a 500 keeps it in both.
    for (auto code : { "INVALID_REFRESH_TOKEN", "TOKEN_EXPIRED", "USER_NOT_FOUND", "USER_DISABLED" })
    {
        // A new client for each code brings its own store, so the token cleared in one round
        // cannot make the next one pass.
        auto client = makeClient();
        secrets->setSecret ("firebase.refresh", "refresh-1");
        server.answer ("token", errorAnswer (400, code));
        EXPECT_FALSE (client->restoreSession()) << code;
        EXPECT_FALSE (client->isSignedIn());
        EXPECT_EQ (client->session().refreshToken, "") << code;
        EXPECT_EQ (secrets->getSecret ("firebase.refresh"), "") << code;
    }
}

TEST_F (AuthClientTest, FailedRefreshOtherwiseKeepsTheStoredToken)
{
    auto client = makeClient();
    secrets->setSecret ("firebase.refresh", "refresh-1");
    server.answer ("token", errorAnswer (500, "INTERNAL"));
    EXPECT_FALSE (client->restoreSession());
    EXPECT_EQ (secrets->getSecret ("firebase.refresh"), "refresh-1");
    EXPECT_EQ (client->session().refreshToken, "refresh-1");
    // The session still holds refresh-1, and a further try under the same server error reports
    // notRefreshed; it does not turn into a sign-out.
    EXPECT_EQ (client->refreshIfNeeded(), AuthClient::notRefreshed);
}

TEST_F (AuthClientTest, LostConnectionKeepsTheTokenForTheNextTry)
{
    auto config = server.config();
    // Nothing normally listens on port 1, so the connection fails without a long wait. Only the
    // refresh address is changed, and it has to be changed before the client is made, since
    // makeClient takes the configuration by value.
    config.secureTokenBase = "http://127.0.0.1:1/securetoken.googleapis.com/v1";
    auto client = makeClient (config);
    secrets->setSecret ("firebase.refresh", "refresh-1");
    EXPECT_FALSE (client->restoreSession());
    EXPECT_EQ (secrets->getSecret ("firebase.refresh"), "refresh-1");
    EXPECT_EQ (client->session().refreshToken, "refresh-1");
    EXPECT_FALSE (client->isSignedIn());
}

TEST_F (AuthClientTest, RefreshesFiveMinutesBeforeExpiry)
{
    auto client = makeClient();
    // Makes tokens whose life is counted from now, so the two cases lie on either side of the
    // five-minute margin: with six minutes left the token is used as it is, with four it is
    // renewed.
    const auto inMinutes = [] (int minutes)
    {
        return makeIdToken ("user-1", "", "", nowSeconds() + minutes * 60);
    };

    const auto sixMinutes = inMinutes (6);
    client->adoptTokens (sixMinutes, "refresh-1");
    EXPECT_EQ (client->refreshIfNeeded(), AuthClient::fresh);
    EXPECT_EQ (client->freshIdToken().toStdString(), sixMinutes);
    EXPECT_EQ (server.requestsTo ("token").size(), 0u);

    // An empty refresh token leaves the one already held in place. The refresh two lines below
    // depends on that, because it has nothing else to send.
    client->adoptTokens (inMinutes (4), "");
    EXPECT_EQ (client->session().refreshToken, "refresh-1");
    EXPECT_EQ (client->refreshIfNeeded(), AuthClient::fresh);
    // The result is `fresh` both when no refresh was needed and when one succeeded, so only the
    // request count tells the two apart.
    EXPECT_EQ (server.requestsTo ("token").size(), 1u);
    // More than 50 minutes left cannot come from the four-minute token, so the session must hold
    // the renewed one.
    EXPECT_GT (client->session().expiry, juce::Time::currentTimeMillis() + 50 * 60 * 1000);
}

TEST_F (AuthClientTest, ExtremeExpiriesNeitherOverflowNorConfuseFreshness)
{
    // "exp" comes from the token; the clamped extremes are still far from the clock.
    constexpr auto most = std::numeric_limits<juce::int64>::max() / 1000;
    struct Case
    {
        juce::int64 expirySeconds;
        int result;
        size_t refreshRequests;
    };
    // `most` is 9223372036854775, the largest number of seconds that still fits in 64 bits after
    // multiplying by 1000. In the first row the expiry is -9223372036854775000 ms, and a check
    // written as expiry minus now would fall below the 64-bit minimum and could wrap round to a
    // huge remaining life.
    const Case cases[] = {
        { -most, AuthClient::fresh, 1 }, // long expired: refreshed
        { most, AuthClient::fresh, 0 },  // good for ever: used as it is
    };
    for (const auto& c : cases)
    {
        auto client = makeClient();
        client->adoptTokens (makeIdToken ("user-1", "", "", c.expirySeconds), "refresh-1");
        // The server is shared by the rows and its log keeps growing, so each row counts only the
        // requests added since this point.
        const auto before = server.requestsTo ("token").size();
        EXPECT_EQ (client->refreshIfNeeded(), c.result) << c.expirySeconds;
        EXPECT_EQ (server.requestsTo ("token").size() - before, c.refreshRequests) << c.expirySeconds;
    }
}

TEST_F (AuthClientTest, SignOutDuringARefreshIsNotUndoneByItsAnswer)
{
    const auto renewed = nlohmann::json { { "id_token", makeIdToken ("user-1", "ada@example.com", "Ada", nowSeconds() + 3600) },
                                          { "refresh_token", "refresh-2" } };
    // The answer is held back, which leaves time for signOut to run while the refresh is still
    // open. It carries a good token and refresh-2, so accepting it late would visibly sign the
    // user in again.
    server.answer ("token", { 200, renewed.dump(), "application/json", 1000 });

    auto client = makeClient();
    secrets->setSecret ("firebase.refresh", "refresh-1");
    // Starts as true, so the false expected below can only come from restoreSession itself.
    std::atomic<bool> restored { true };
    std::thread startUp ([&]
                         { restored = client->restoreSession(); });

    // Waits up to about two seconds (200 times 10 ms) for the refresh to reach the server. Signing
    // out any earlier could find no stored token in use, and the race would not be tested.
    for (int i = 0; i < 200 && server.requestsTo ("token").empty(); ++i)
        juce::Thread::sleep (10);
    EXPECT_TRUE (client->signOut().wasOk());
    // The join has to come before the checks: only then has the late answer been dealt with, and a
    // session or stored token brought back by it would be seen.
    startUp.join();

    EXPECT_FALSE (restored);
    EXPECT_FALSE (client->isSignedIn());
    EXPECT_EQ (client->session().refreshToken, "");
    EXPECT_EQ (secrets->getSecret ("firebase.refresh"), "");
    EXPECT_EQ (server.requestsTo ("token").size(), 1u);
}

TEST_F (AuthClientTest, KeyringFailuresAreReported)
{
    auto owned = std::make_unique<RefusingSecretStore>();
    auto* store = owned.get();
    AuthClient client (server.config(), std::move (owned));

    // Signed in all the same, but told it will not last beyond this session.
    juce::String error;
    // True comes together with a text here: the sign-in worked and only the saving failed. A
    // caller must therefore go by the return value and not take a filled `error` for a failure.
    EXPECT_TRUE (client.exchangeCustomToken ("custom-ok", error));
    EXPECT_TRUE (client.isSignedIn());
    EXPECT_EQ (error, juce::String ("You are signed in for this session only. ") + RefusingSecretStore::saveRefusal);
    EXPECT_EQ (client.persistRefreshToken ("refresh-1").getErrorMessage(), RefusingSecretStore::saveRefusal);

    // A refusal to delete means the next start would sign the user back in.
    store->MemorySecretStore::setSecret ("firebase.refresh", "refresh-1");
    // The qualified call above goes straight to the base class and past any override in
    // RefusingSecretStore, which puts a token in place although the store refuses. signOut then
    // ends the session in memory and hands the refusal back as its result.
    const auto signedOut = client.signOut();
    EXPECT_FALSE (client.isSignedIn());
    EXPECT_EQ (signedOut.getErrorMessage(), RefusingSecretStore::clearRefusal);

    // The same client saves and clears normally once the store accepts, so an earlier refusal is
    // not remembered.
    store->refusing = false;
    error = "untouched";
    EXPECT_TRUE (client.exchangeCustomToken ("custom-ok", error));
    EXPECT_EQ (error, "untouched");
    EXPECT_TRUE (client.signOut().wasOk());
}

TEST_F (AuthClientTest, RefreshTokenIsFormEscaped)
{
    auto client = makeClient();
    // An expiry ten seconds in the past makes refreshIfNeeded send its request. The token mixes
    // characters that must be escaped with some that may stay, and ends in a space and a letter of
    // two UTF-8 bytes.
    client->adoptTokens (makeIdToken ("u", "", "", nowSeconds() - 10), juce::String::fromUTF8 ("a+b/c=d,$_-.*!'()~ \xc3\xa9"));
    client->refreshIfNeeded();
    const auto requests = server.requestsTo ("token");
    ASSERT_EQ (requests.size(), 1u);
    // The signs + / = ~ become %2B %2F %3D %7E, the space becomes %20, and the last letter is
    // escaped byte by byte as %C3%A9. The others pass unchanged. A bare + would be read as a space
    // in a form body and so alter the token.
    EXPECT_EQ (requests[0].body, "grant_type=refresh_token&refresh_token=a%2Bb%2Fc%3Dd,$_-.*!'()%7E%20%C3%A9");
}

TEST_F (AuthClientTest, SignOutClearsSessionAndStoredToken)
{
    auto client = makeClient();
    juce::String error;
    ASSERT_TRUE (client->exchangeCustomToken ("custom-ok", error));
    client->signOut();
    EXPECT_FALSE (client->isSignedIn());
    EXPECT_EQ (client->session().refreshToken, "");
    EXPECT_EQ (secrets->getSecret ("firebase.refresh"), "");
}

TEST_F (AuthClientTest, WithoutAKeyNothingIsSent)
{
    auto config = server.config();
    config.apiKey = "";
    auto client = makeClient (config);
    secrets->setSecret ("firebase.refresh", "refresh-1");

    juce::String error;
    EXPECT_FALSE (client->exchangeCustomToken ("custom-ok", error));
    EXPECT_EQ (error, "Could not reach the Dor EZ servers.");
    EXPECT_FALSE (client->signInWithPassword ("a", "pw", error));
    EXPECT_FALSE (client->restoreSession());
    client->recordInstall ("install-1");
    EXPECT_EQ (server.requestCount(), 0u);
    // A call that could not be sent is no rejection, so restoreSession fails and still leaves the
    // token for a start with a complete configuration.
    EXPECT_EQ (secrets->getSecret ("firebase.refresh"), "refresh-1");
}

TEST (AuthConfig, ProductionAndEmulatorEndpoints)
{
    {
        // The value "true" does not switch the emulator on: the https addresses below are the
        // production ones, and the next block uses "1". Each block sets the same three variables
        // itself, so no case leans on the one before.
        ScopedEnv emulator ("DOREZ_FIREBASE_EMULATOR", "true");
        ScopedEnv key ("DOREZ_FIREBASE_API_KEY", "AIzaKey");
        ScopedEnv project ("DOREZ_FIREBASE_PROJECT_ID", "dorez-prod");
        const auto config = AuthConfig::fromEnvironment();
        EXPECT_EQ (config.apiKey, "AIzaKey");
        EXPECT_EQ (config.projectId, "dorez-prod");
        EXPECT_TRUE (config.identityBase.startsWith ("https://"));
        EXPECT_TRUE (config.identityBase.endsWith ("/v1"));
        EXPECT_TRUE (config.secureTokenBase.startsWith ("https://"));
        EXPECT_EQ (config.functionsBase, "https://" + config.region + "-dorez-prod.cloudfunctions.net");
        EXPECT_TRUE (config.isComplete());
    }
    {
        ScopedEnv emulator ("DOREZ_FIREBASE_EMULATOR", "1");
        ScopedEnv key ("DOREZ_FIREBASE_API_KEY", "");
        ScopedEnv project ("DOREZ_FIREBASE_PROJECT_ID", std::nullopt);
        // With the emulator on, the project missing from the environment is filled in from a
        // built-in value, and the configuration counts as complete.
        const auto config = AuthConfig::fromEnvironment();
        EXPECT_EQ (config.apiKey.length(), 12);
        EXPECT_EQ (config.projectId, "demo-qel");
        EXPECT_EQ (config.identityBase, "http://127.0.0.1:9099/identitytoolkit.googleapis.com/v1");
        EXPECT_EQ (config.secureTokenBase, "http://127.0.0.1:9099/securetoken.googleapis.com/v1");
        // The local address carries project and region in its path, while the production address
        // has them in the host name.
        EXPECT_EQ (config.functionsBase, "http://127.0.0.1:5001/demo-qel/" + config.region);
        EXPECT_TRUE (config.isComplete());
    }
    {
        // No key anywhere outside the emulator: the configuration cannot be used.
        ScopedEnv emulator ("DOREZ_FIREBASE_EMULATOR", std::nullopt);
        ScopedEnv key ("DOREZ_FIREBASE_API_KEY", std::nullopt);
        ScopedEnv project ("DOREZ_FIREBASE_PROJECT_ID", std::nullopt);
        EXPECT_FALSE (AuthConfig::fromEnvironment().isComplete());
        // With both variables unset, the values handed in as arguments are used.
        const auto fromSettings = AuthConfig::fromEnvironment ("settings-key", "settings-project");
        EXPECT_EQ (fromSettings.apiKey, "settings-key");
        EXPECT_EQ (fromSettings.projectId, "settings-project");
        EXPECT_TRUE (fromSettings.isComplete());
    }
}

// Quitting aborts what the client is waiting for, and what it would ask next sends nothing.
TEST_F (AuthClientTest, AbortedCallsGiveUpAtOnce)
{
    auto client = makeClient();
    secrets->setSecret ("firebase.refresh", "refresh-1");
    // The answer is held back for far longer than the limit checked below, so only abortCalls can
    // end the wait in time.
    server.answer ("token", { 200, "{}", "application/json", 30000 });
    std::thread restoring ([&client]
                           { EXPECT_FALSE (client->restoreSession()); });
    const auto asked = juce::Time::getMillisecondCounter();
    // Waits at most five seconds for the request to arrive. The unsigned subtraction stays right
    // even if the millisecond counter wraps to zero in between.
    while (server.requestCount() == 0 && juce::Time::getMillisecondCounter() - asked < 5000)
        juce::Thread::sleep (10);
    ASSERT_EQ (server.requestCount(), 1u);

    const auto aborted = juce::Time::getMillisecondCounter();
    client->abortCalls();
    restoring.join();
    EXPECT_LT (juce::Time::getMillisecondCounter() - aborted, 2500u);
    EXPECT_FALSE (client->isSignedIn());
    // An aborted refresh says nothing about the token, so it stays stored for the next start.
    EXPECT_EQ (secrets->getSecret ("firebase.refresh"), "refresh-1");

    // The abort is lasting: a call made afterwards is dropped before it is sent, and the count
    // stays at 1.
    client->recordInstall ("install-1");
    EXPECT_EQ (server.requestCount(), 1u);
}
