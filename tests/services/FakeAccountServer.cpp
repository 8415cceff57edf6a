/*
 * Plays the account backend for tests: it answers sign-in, token refresh and callable functions
 * over local HTTP, on one server or two. Every request goes through handle(), which picks the
 * answer by the last path segment: first one set with answer(), otherwise the built-in one. The
 * built-in answers chain, so a redeemed ticket gives the custom token that sign-in accepts, and
 * sign-in gives the refresh token that the refresh call accepts. The overrides are guarded by a
 * lock, so a test may change them while requests are being served.
 */
#include "FakeAccountServer.h"
#include "services/AuthTokens.h"

#include <nlohmann/json.hpp>

// Builds the three dot-separated base64url parts of a JWT. The last part encodes a fixed word, so
// the token can be decoded but would not pass signature verification.
std::string makeIdToken (const std::string& subject, const std::string& email, const std::string& name,
                         juce::int64 expirySeconds)
{
    auto encode = [] (const std::string& text)
    {
        return auth::base64UrlEncode (text.data(), text.size()).toStdString();
    };
    nlohmann::json claims { { "sub", subject }, { "exp", expirySeconds } };
    // An empty email or name leaves the claim out altogether, which lets a test build a token
    // without it.
    if (! email.empty())
        claims["email"] = email;
    if (! name.empty())
        claims["name"] = name;
    return encode (R"({"alg":"RS256","typ":"JWT"})") + "." + encode (claims.dump()) + "." + encode ("signature");
}

juce::int64 nowSeconds()
{
    // Integer division drops the fraction: 1999 ms gives 1.
    return juce::Time::currentTimeMillis() / 1000;
}

FakeAccountServer::FakeAccountServer()
{
    // The handler keeps a pointer to this object. The lock and overrides are declared before the
    // servers, so they are destroyed after them.
    identity = std::make_unique<LocalHttpServer> ([this] (const HttpRequest& r)
                                                  { return handle (r); });
}

FakeAccountServer::FakeAccountServer (int identityPort, int functionsPort)
{
    identity = std::make_unique<LocalHttpServer> ([this] (const HttpRequest& r)
                                                  { return handle (r); },
                                                  identityPort);
    functions = std::make_unique<LocalHttpServer> ([this] (const HttpRequest& r)
                                                   { return handle (r); },
                                                   functionsPort);
}

bool FakeAccountServer::isListening() const
{
    // With two ports, both must have been bound; one taken port makes this false.
    return identity->isListening() && (functions == nullptr || functions->isListening());
}

AuthConfig FakeAccountServer::config() const
{
    AuthConfig c;
    c.apiKey = "test-key";
    c.projectId = "demo-qel";
    c.region = "us-central1";
    c.identityBase = identity->baseUrl() + "/identitytoolkit.googleapis.com/v1";
    c.secureTokenBase = identity->baseUrl() + "/securetoken.googleapis.com/v1";
    // Falls back to the identity server when there is no second one, so both layouts give a client
    // a complete configuration.
    c.functionsBase = (functions != nullptr ? functions : identity)->baseUrl() + "/demo-qel/us-central1";
    c.webBase = "http://127.0.0.1:3000";
    return c;
}

void FakeAccountServer::answer (const std::string& endpoint, HttpResponse response)
{
    std::lock_guard<std::mutex> guard (lock);
    // Replaces an earlier override for the same endpoint; there is no way back to the default
    // answer.
    overrides[endpoint] = std::move (response);
}

std::string FakeAccountServer::endpointOf (const HttpRequest& request)
{
    const auto path = request.path();
    // "/demo-qel/us-central1/getReleaseStatus" gives "getReleaseStatus". Without a slash, rfind
    // returns npos, adding 1 wraps to 0, and the whole path is returned.
    return path.substr (path.rfind ('/') + 1);
}

std::vector<HttpRequest> FakeAccountServer::requestsTo (const std::string& endpoint) const
{
    std::vector<HttpRequest> found;
    // With two servers the result lists identity requests first, then functions requests, so it
    // does not show the order of arrival between them.
    for (auto* server : { identity.get(), functions.get() })
        if (server != nullptr)
            for (auto& r : server->requests())
                if (endpointOf (r) == endpoint)
                    found.push_back (r);
    return found;
}

size_t FakeAccountServer::requestCount() const
{
    return identity->requestCount() + (functions != nullptr ? functions->requestCount() : 0);
}

HttpResponse FakeAccountServer::handle (const HttpRequest& request)
{
    const auto endpoint = endpointOf (request);
    {
        // Held only for the lookup and the copy of the override; the default answer is built after
        // it is released.
        std::lock_guard<std::mutex> guard (lock);
        auto it = overrides.find (endpoint);
        if (it != overrides.end())
            return it->second;
    }
    return defaultAnswer (endpoint, request);
}

HttpResponse FakeAccountServer::tokens (const char* idKey, const char* refreshKey, const std::string& refreshToken)
{
    // Only the exp claim follows tokenLifetimeSeconds, so a negative value yields a token that has
    // already expired.
    const auto idToken = makeIdToken ("user-1", "ada@example.com", "Ada", nowSeconds() + tokenLifetimeSeconds);
    return { 200, nlohmann::json { { idKey, idToken }, { refreshKey, refreshToken }, { "expiresIn", "3600" } }.dump() };
}

HttpResponse FakeAccountServer::defaultAnswer (const std::string& endpoint, const HttpRequest& request)
{
    auto error = [] (int status, const std::string& message)
    {
        return HttpResponse { status, nlohmann::json { { "error", { { "code", status }, { "message", message } } } }.dump() };
    };
    // Exceptions are off: a body that is not JSON, such as the form-encoded refresh request,
    // becomes a discarded value that is no object, and field() then returns an empty string.
    const auto body = nlohmann::json::parse (request.body, nullptr, false);
    auto field = [] (const nlohmann::json& object, const char* key)
    {
        return object.is_object() && object.contains (key) && object[key].is_string() ? object[key].get<std::string>()
                                                                                      : std::string();
    };
    // Callable functions receive their arguments wrapped in a "data" object; without it, data is
    // null and the ticket check below fails.
    const auto data = body.is_object() && body.contains ("data") ? body["data"] : nlohmann::json();

    if (request.method != "POST")
        return error (404, "NOT_FOUND");

    if (endpoint == "accounts:signInWithCustomToken")
        return field (body, "token") == "custom-ok" ? tokens ("idToken", "refreshToken", "refresh-1")
                                                    : error (400, "INVALID_CUSTOM_TOKEN");

    if (endpoint == "accounts:signInWithPassword")
        return field (body, "password") == "pw" ? tokens ("idToken", "refreshToken", "refresh-1")
                                                : error (400, "INVALID_LOGIN_CREDENTIALS");

    if (endpoint == "token")
        return request.body == "grant_type=refresh_token&refresh_token=refresh-1"
            ? tokens ("id_token", "refresh_token", "refresh-1")
            : error (400, "INVALID_REFRESH_TOKEN");

    if (endpoint == "redeemDesktopAuthTicket")
    {
        // Only the verifier's length is checked, not its match with anything sent earlier.
        const bool ok = field (data, "ticketId") == "ticket-ok" && field (data, "verifier").size() == 43;
        return ok ? HttpResponse { 200, R"({"result":{"customToken":"custom-ok"}})" }
                  : error (400, "Ticket not found.");
    }

    if (endpoint == "submitFeedback" || endpoint == "recordTelemetry")
        return { 200, R"({"result":{"ok":true}})" };

    if (endpoint == "getReleaseStatus")
        return { 200, R"({"result":{"updateAvailable":true,"latestVersion":"0.2.0"}})" };

    return error (404, "NOT_FOUND");
}
