/*
 * Accepts loopback connections on a background thread and answers the request read from each with
 * what the handler returns. The constructor binds the port and starts the thread only when that
 * worked; run then takes one connection at a time through reading, recording, handling, delaying
 * and replying. The recorded requests are shared between that thread and the test, so a mutex
 * guards them. The destructor raises the exit flag, which cuts a held-back answer short.
 */
#include "LocalHttpServer.h"

#include <sstream>
#include <sys/socket.h>

namespace
{
std::string lowerCase (std::string text)
{
    for (auto& c : text)
        c = (char) std::tolower ((unsigned char) c);
    return text;
}

std::string trimmed (const std::string& text)
{
    const auto first = text.find_first_not_of (" \t");
    // Header lines are split at \n, so their values still end in \r: " 12\r" becomes "12".
    const auto last = text.find_last_not_of (" \t\r");
    return first == std::string::npos ? std::string() : text.substr (first, last - first + 1);
}

// Reads what is there within the time limit; false when the peer went away or time ran out.
bool readMore (juce::StreamingSocket& connection, std::string& buffer)
{
    if (connection.waitUntilReady (true, 5000) != 1)
        return false;
    char chunk[4096];
    // false makes the read return what has arrived instead of waiting for all 4096 bytes, which a
    // short request never delivers.
    const int n = connection.read (chunk, sizeof (chunk), false);
    if (n <= 0)
        return false;
    buffer.append (chunk, (size_t) n);
    return true;
}

void sendWithoutSignal (juce::StreamingSocket& connection, const std::string& data)
{
    size_t sent = 0;
    while (sent < data.size())
    {
        // A send may take only part of the data, hence the offset. MSG_NOSIGNAL turns writing to a
        // peer that has hung up into an error return; SIGPIPE would by default end the test
        // process.
        const auto n = ::send (connection.getRawSocketHandle(), data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += (size_t) n;
    }
}

const char* reasonFor (int status)
{
    switch (status)
    {
        case 200:
            return "OK";
        case 204:
            return "No Content";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}
} // namespace

std::string HttpRequest::query() const
{
    const auto mark = target.find ('?');
    return mark == std::string::npos ? std::string() : target.substr (mark + 1);
}

std::string HttpRequest::header (const std::string& lowerCaseName) const
{
    auto it = headers.find (lowerCaseName);
    return it != headers.end() ? it->second : std::string();
}

LocalHttpServer::LocalHttpServer (Handler h, int port)
    : juce::Thread ("LocalHttpServer"), handler (std::move (h))
{
    listening = listener.createListener (port, "127.0.0.1");
    boundPort = listening ? listener.getBoundPort() : 0;
    if (listening)
        startThread();
}

LocalHttpServer::~LocalHttpServer()
{
    signalThreadShouldExit();
    listener.close();
    stopThread (5000);
}

std::vector<HttpRequest> LocalHttpServer::requests() const
{
    std::lock_guard<std::mutex> guard (lock);
    return served;
}

size_t LocalHttpServer::requestCount() const
{
    std::lock_guard<std::mutex> guard (lock);
    return served.size();
}

bool LocalHttpServer::readRequest (juce::StreamingSocket& connection, HttpRequest& request)
{
    std::string buffer;
    size_t headEnd;
    while ((headEnd = buffer.find ("\r\n\r\n")) == std::string::npos)
        if (! readMore (connection, buffer))
            return false;

    std::istringstream head (buffer.substr (0, headEnd));
    std::string line;
    std::getline (head, line);
    std::istringstream requestLine (line);
    requestLine >> request.method >> request.target;

    while (std::getline (head, line))
    {
        const auto colon = line.find (':');
        if (colon != std::string::npos)
            request.headers[lowerCase (line.substr (0, colon))] = trimmed (line.substr (colon + 1));
    }

    const auto lengthText = request.header ("content-length");
    const size_t length = lengthText.empty() ? 0 : (size_t) std::stoul (lengthText);

    // A client that sent this header may hold its body back until it sees the interim answer, so
    // that must go out before the body is awaited.
    if (length > 0 && lowerCase (request.header ("expect")) == "100-continue")
    {
        const std::string goOn = "HTTP/1.1 100 Continue\r\n\r\n";
        sendWithoutSignal (connection, goOn);
    }

    // The read that completed the head may have brought body bytes along, so these are kept and
    // only the rest is awaited. The 4 skips the \r\n\r\n that ends the head.
    request.body = buffer.substr (headEnd + 4);
    while (request.body.size() < length)
        if (! readMore (connection, request.body))
            return false;

    return true;
}

void LocalHttpServer::run()
{
    while (! threadShouldExit())
    {
        if (listener.waitUntilReady (true, 50) != 1)
            continue;

        std::unique_ptr<juce::StreamingSocket> connection (listener.waitForNextConnection());
        if (connection == nullptr)
            continue;

        HttpRequest request;
        if (! readRequest (*connection, request))
            continue;

        {
            // Recorded before the handler and the delay, so a test can see the request while its
            // answer is still held back. The lock ends with this block, leaving the handler free
            // to call requests().
            std::lock_guard<std::mutex> guard (lock);
            served.push_back (request);
        }

        const auto response = handler (request);
        // Sleeping in 20 ms steps lets a shutdown interrupt a long delay. The delay rounds up to
        // whole steps, so 50 ms takes three.
        for (int waited = 0; waited < response.delayMs && ! threadShouldExit(); waited += 20)
            juce::Thread::sleep (20);

        std::string reply = "HTTP/1.1 " + std::to_string (response.status) + " " + reasonFor (response.status) + "\r\n";
        reply += "Content-Type: " + response.contentType + "\r\nContent-Length: " + std::to_string (response.body.size()) + "\r\nConnection: close\r\n\r\n" + response.body;
        if (! threadShouldExit())
            sendWithoutSignal (*connection, reply);
    }
}
