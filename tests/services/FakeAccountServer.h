#pragma once

#include "LocalHttpServer.h"
#include "services/AuthClient.h"

#include <map>
#include <memory>

// Signed-looking ID token with the given claims (the signature part is a dummy).
std::string makeIdToken (const std::string& subject, const std::string& email, const std::string& name,
                         juce::int64 expirySeconds);
juce::int64 nowSeconds();

// Stands in for the identity and secure-token REST services and the callable functions,
// served under the emulator's path layout. By default it accepts the custom token
// "custom-ok", the refresh token "refresh-1", the ticket "ticket-ok" and the password "pw".
class FakeAccountServer
{
public:
    FakeAccountServer(); // one server on a free port for every service
    FakeAccountServer (int identityPort, int functionsPort);

    bool isListening() const;

    // The configuration of a client that talks to this server.
    AuthConfig config() const;

    // Answers every later request to this endpoint (the last path segment) with `response`.
    void answer (const std::string& endpoint, HttpResponse response);

    std::vector<HttpRequest> requestsTo (const std::string& endpoint) const;
    size_t requestCount() const;

    static std::string endpointOf (const HttpRequest& request);

    juce::int64 tokenLifetimeSeconds = 3600;

private:
    HttpResponse handle (const HttpRequest& request);
    HttpResponse defaultAnswer (const std::string& endpoint, const HttpRequest& request);
    HttpResponse tokens (const char* idKey, const char* refreshKey, const std::string& refreshToken);

    mutable std::mutex lock;
    std::map<std::string, HttpResponse> overrides;
    std::unique_ptr<LocalHttpServer> identity;
    std::unique_ptr<LocalHttpServer> functions; // null when identity serves both
};
