#pragma once

#include <functional>
#include <juce_core/juce_core.h>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// A small HTTP/1.1 server on 127.0.0.1 for tests: one connection at a time, one request per
// connection, answered by the handler. It records every request it served.
struct HttpRequest
{
    std::string method;
    std::string target;
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;

    std::string path() const { return target.substr (0, target.find ('?')); }
    std::string query() const;
    std::string header (const std::string& lowerCaseName) const;
};

struct HttpResponse
{
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    int delayMs = 0; // held back this long before answering
};

class LocalHttpServer : private juce::Thread
{
public:
    using Handler = std::function<HttpResponse (const HttpRequest&)>;

    // port 0 picks a free port.
    explicit LocalHttpServer (Handler handler, int port = 0);
    ~LocalHttpServer() override;

    bool isListening() const { return listening; }
    int port() const { return boundPort; }
    juce::String baseUrl() const { return "http://127.0.0.1:" + juce::String (boundPort); }

    std::vector<HttpRequest> requests() const;
    size_t requestCount() const;

private:
    void run() override;
    bool readRequest (juce::StreamingSocket& connection, HttpRequest& request);

    Handler handler;
    juce::StreamingSocket listener;
    bool listening = false;
    int boundPort = 0;
    mutable std::mutex lock;
    std::vector<HttpRequest> served;
};
