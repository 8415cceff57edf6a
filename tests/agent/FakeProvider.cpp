/*
 * Runs a small HTTP server on the loopback address, on its own thread, that plays a model provider
 * for tests. A test sets up replies and settings; the thread accepts one connection at a time,
 * reads the request, chooses a reply, records the request and then sends the reply piece by piece.
 * One mutex guards the settings, the reply queue and the recorded requests, which both threads
 * touch. The functions in the sse and openai namespaces build the event-stream text and error
 * bodies that such replies carry.
 */
#include "FakeProvider.h"

#include <cerrno>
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

// Returns the text after the colon without outer spaces or the trailing CR. For "X:\r" first is 2
// and last is 1, the colon itself, so the result is empty.
std::string headerValue (const std::string& line, size_t colon)
{
    const auto first = line.find_first_not_of (' ', colon + 1);
    const auto last = line.find_last_not_of ("\r ");
    return first == std::string::npos || last < first ? std::string() : line.substr (first, last - first + 1);
}

// What arrives within five seconds; false when the peer left or nothing came.
bool receive (juce::StreamingSocket& connection, std::string& into)
{
    if (connection.waitUntilReady (true, 5000) != 1)
        return false;
    char chunk[65536];
    const int n = connection.read (chunk, (int) sizeof (chunk), false);
    if (n <= 0)
        return false;
    into.append (chunk, (size_t) n);
    return true;
}

// The accepted socket does not block, so a long piece goes out as the client reads it.
bool send (juce::StreamingSocket& connection, const std::string& data)
{
    for (size_t sent = 0; sent < data.size();)
    {
        // One call may take just part of the data, so sent tracks the rest. MSG_NOSIGNAL turns a
        // write to a closed connection into an error return instead of a SIGPIPE that would end
        // the process.
        const auto n = ::send (connection.getRawSocketHandle(), data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        // A full send buffer is no failure: wait up to five seconds for room and try again. If
        // none comes, n is still negative and the next test gives up.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && connection.waitUntilReady (false, 5000) == 1)
            continue;
        if (n <= 0)
            return false;
        sent += (size_t) n;
    }
    return true;
}

// True once the client has closed its side (it sends nothing more after its request).
bool peerLeft (juce::StreamingSocket& connection)
{
    // Silence for 20 ms means the client is still there; the wait also paces the stall loop in
    // serve().
    if (connection.waitUntilReady (true, 20) != 1)
        return false;
    char byte;
    return connection.read (&byte, 1, false) <= 0;
}

bool readRequest (juce::StreamingSocket& connection, FakeProvider::Request& request)
{
    std::string received;
    size_t headEnd;
    // Reads until the blank line that ends the head. The last read may already hold the start of
    // the body, which is taken over below.
    while ((headEnd = received.find ("\r\n\r\n")) == std::string::npos)
        if (! receive (connection, received))
            return false;

    std::istringstream head (received.substr (0, headEnd));
    std::string line;
    std::getline (head, line);
    std::istringstream (line) >> request.method >> request.path;
    // Splits at the first colon, so a value such as host:port stays whole. Names are stored in
    // lower case because HTTP ignores their case, and a repeated name keeps its last value.
    while (std::getline (head, line))
        if (const auto colon = line.find (':'); colon != std::string::npos)
            request.headers[lowerCase (line.substr (0, colon))] = headerValue (line, colon);

    const auto length = request.headers.count ("content-length") ? std::stoul (request.headers["content-length"]) : 0ul;
    // A client that sent this header may hold the body back until it is told to go on, and the
    // loop below would then wait in vain.
    if (length > 0 && lowerCase (request.headers["expect"]) == "100-continue")
        send (connection, "HTTP/1.1 100 Continue\r\n\r\n");

    request.body = received.substr (headEnd + 4);
    while (request.body.size() < length)
        if (! receive (connection, request.body))
            return false;
    return true;
}
}

FakeProvider::FakeProvider()
    : juce::Thread ("FakeProvider")
{
    // Port 0 lets the system pick a free port, so several servers can run side by side. The thread
    // starts only once the listener exists.
    if (listener.createListener (0, "127.0.0.1"))
    {
        port = listener.getBoundPort();
        startThread();
    }
}

FakeProvider::~FakeProvider()
{
    // The flag goes first so that the serving loops, which poll it, end as soon as their current
    // wait returns.
    signalThreadShouldExit();
    listener.close();
    stopThread (5000);
}

// Replies are used up in the order given, one for each conversation request.
void FakeProvider::script (Reply reply)
{
    std::lock_guard<std::mutex> guard (lock);
    scripted.push_back (std::move (reply));
}

// Serves conversation requests whenever the queue is empty, and is not used up.
void FakeProvider::repeat (Reply reply)
{
    std::lock_guard<std::mutex> guard (lock);
    repeated = std::make_unique<Reply> (std::move (reply));
}

void FakeProvider::setContextWindow (int64_t tokens)
{
    std::lock_guard<std::mutex> guard (lock);
    contextWindow = tokens;
}

void FakeProvider::stallModelRecords()
{
    std::lock_guard<std::mutex> guard (lock);
    modelRecordsStall = true;
}

std::vector<FakeProvider::Request> FakeProvider::requests() const
{
    std::lock_guard<std::mutex> guard (lock);
    return served;
}

// Takes no lock of its own: requests() locks, and one thread must not lock a std::mutex twice.
std::vector<FakeProvider::Request> FakeProvider::messageRequests() const
{
    std::vector<Request> messages;
    for (auto& request : requests())
        if (request.method == "POST")
            messages.push_back (request);
    return messages;
}

// Returns false if fewer than count POST requests came in time. wait_for releases the lock while
// it sleeps, so serve() can record a request and wake it.
bool FakeProvider::waitForMessageRequests (size_t count, int timeoutMs) const
{
    std::unique_lock<std::mutex> guard (lock);
    return arrived.wait_for (guard, std::chrono::milliseconds (timeoutMs), [&]
                             { return (size_t) std::count_if (served.begin(), served.end(), [] (auto& r)
                                                              { return r.method == "POST"; }) >= count; });
}

void FakeProvider::setModelRecordReply (Reply reply)
{
    std::lock_guard<std::mutex> guard (lock);
    modelRecordReply = std::make_unique<Reply> (std::move (reply));
}

void FakeProvider::setModels (nlohmann::json list)
{
    std::lock_guard<std::mutex> guard (lock);
    models = std::move (list);
}

// nth counts model list requests from 1 over the server's whole life, not from the time of this
// call.
void FakeProvider::overrideModelListRequest (int nth, Reply reply)
{
    std::lock_guard<std::mutex> guard (lock);
    modelListOverrides[nth] = std::move (reply);
}

FakeProvider::Reply FakeProvider::answer (const Request& request)
{
    const auto header = [&request] (const char* name)
    {
        const auto it = request.headers.find (name);
        return it != request.headers.end() ? it->second : std::string();
    };

    const auto v1 = request.path.find ("/v1/");
    // Drops whatever stands before /v1/, so a base address with a path prefix works:
    // /proxy/v1/models?limit=5 gives route /v1/models and query limit=5.
    const auto path = v1 == std::string::npos ? request.path : request.path.substr (v1);
    const auto queryStart = path.find ('?');
    const auto route = path.substr (0, queryStart);
    const auto query = queryStart == std::string::npos ? std::string() : path.substr (queryStart + 1);

    // The model endpoints are shared; the headers tell which provider is being asked.
    const bool anthropic = request.method == "GET" ? request.headers.count ("x-api-key") > 0 : route == "/v1/messages";
    if (anthropic && (header ("x-api-key") != apiKey || header ("anthropic-version") != "2023-06-01"))
        return sse::errorReply (401, "invalid x-api-key");
    if (! anthropic && header ("authorization") != std::string ("Bearer ") + apiKey)
        return openai::errorReply (401, "Incorrect API key provided.");

    // Held to the end of the method, as modelList() relies on it.
    std::lock_guard<std::mutex> guard (lock);
    if (request.method == "GET" && route.rfind ("/v1/models/", 0) == 0)
    {
        // A stall wins over a set reply, and a set reply over the context window.
        if (modelRecordsStall)
        {
            Reply silence;
            silence.stallAfterHead = true;
            return silence;
        }
        if (modelRecordReply != nullptr)
            return *modelRecordReply;
        if (contextWindow <= 0)
            return sse::errorReply (404, "model not found");
        const nlohmann::json record = { { "type", "model" }, { "id", route.substr (11) }, { "max_input_tokens", contextWindow } };
        return { 200, { record.dump() } };
    }

    if (request.method == "GET" && route == "/v1/models")
        return modelList (query, anthropic);

    const bool conversation = route == "/v1/messages" || route == "/v1/responses" || route == "/v1/chat/completions";
    if (request.method != "POST" || ! conversation)
        return sse::errorReply (404, "not found");

    if (! scripted.empty())
    {
        auto reply = std::move (scripted.front());
        scripted.pop_front();
        return reply;
    }
    // An unplanned request gets a 500, so the client sees an error instead of waiting.
    return repeated != nullptr ? *repeated : sse::errorReply (500, "no scripted reply");
}

// Call with the lock held, since this changes the request counter and reads the shared list. One
// style of list comes whole, the other in pages chosen by limit and after_id.
FakeProvider::Reply FakeProvider::modelList (const std::string& query, bool anthropicPages)
{
    if (const auto overridden = modelListOverrides.find (++modelListRequests); overridden != modelListOverrides.end())
        return overridden->second;

    if (! anthropicPages)
        return { 200, { nlohmann::json ({ { "object", "list" }, { "data", models } }).dump() } };

    size_t limit = 20;
    std::string afterId;
    std::istringstream parameters (query);
    for (std::string parameter; std::getline (parameters, parameter, '&');)
    {
        const auto equals = parameter.find ('=');
        const auto value = juce::URL::removeEscapeChars (parameter.substr (equals + 1)).toStdString();
        if (parameter.substr (0, equals) == "limit")
            limit = std::stoul (value);
        else if (parameter.substr (0, equals) == "after_id")
            afterId = value;
    }

    // With ids a to e, limit=2 and after_id=b, first stops at 1 and moves on to 2, end is 4, and
    // the page holds c and d with has_more true. An unknown id runs past the end and gives an
    // empty page with null ids.
    size_t first = 0;
    while (! afterId.empty() && first < models.size() && models[first]["id"] != afterId)
        ++first;
    if (! afterId.empty())
        ++first;
    const auto end = std::min (models.size(), first + limit);

    nlohmann::json page = { { "data", nlohmann::json::array() }, { "has_more", end < models.size() } };
    for (auto i = first; i < end; ++i)
        page["data"].push_back (models[i]);
    page["first_id"] = first < end ? models[first]["id"] : nlohmann::json();
    page["last_id"] = first < end ? models[end - 1]["id"] : nlohmann::json();
    return { 200, { page.dump() } };
}

void FakeProvider::serve (juce::StreamingSocket& connection)
{
    Request request;
    if (! readRequest (connection, request))
        return;

    const auto reply = answer (request);
    {
        // Recorded before anything is sent, so a client that has its reply can count on its
        // request being in the list. The lock covers just this step, because sending can take
        // seconds.
        std::lock_guard<std::mutex> guard (lock);
        served.push_back (request);
    }
    arrived.notify_all();

    const bool streamed = reply.status == 200 && request.method == "POST";
    std::string head = "HTTP/1.1 " + std::to_string (reply.status) + (reply.status == 200 ? " OK" : " Error") + "\r\n";
    head += streamed ? "Content-Type: text/event-stream\r\n" : "Content-Type: application/json\r\n";
    // No length is sent; the body ends when the connection closes, which happens when run() lets
    // go of the socket.
    head += "Connection: close\r\n\r\n";
    if (! send (connection, head))
        return;

    if (reply.stallAfterHead)
    {
        while (! threadShouldExit() && ! peerLeft (connection))
        {
        }
        return;
    }

    for (size_t i = 0; i < reply.pieces.size(); ++i)
    {
        // Pauses before each piece but the first, in 5 ms steps so that shutdown is noticed soon:
        // a pauseMs of 12 gives three sleeps.
        for (int waited = 0; i > 0 && waited < reply.pauseMs && ! threadShouldExit(); waited += 5)
            juce::Thread::sleep (5);
        if (threadShouldExit() || ! send (connection, reply.pieces[i]))
            return;
    }
}

void FakeProvider::run()
{
    while (! threadShouldExit())
    {
        if (listener.waitUntilReady (true, 50) != 1)
            continue;
        std::unique_ptr<juce::StreamingSocket> connection (listener.waitForNextConnection());
        if (connection != nullptr)
            serve (*connection);
    }
}

//==================================================================================================
namespace sse
{
// dump() without an indent writes no line breaks, so one data line holds the whole object; the
// blank line ends the event.
std::string event (const nlohmann::json& data)
{
    return "event: " + data.value ("type", std::string()) + "\ndata: " + data.dump() + "\n\n";
}

std::string messageStart (int64_t inputTokens)
{
    return event ({ { "type", "message_start" },
                    { "message", { { "id", "msg_1" }, { "role", "assistant" }, { "content", nlohmann::json::array() }, { "usage", { { "input_tokens", inputTokens }, { "output_tokens", 1 } } } } } });
}

std::string textStart (int index)
{
    return event ({ { "type", "content_block_start" }, { "index", index }, { "content_block", { { "type", "text" }, { "text", "" } } } });
}

std::string textDelta (int index, const std::string& text)
{
    return event ({ { "type", "content_block_delta" }, { "index", index }, { "delta", { { "type", "text_delta" }, { "text", text } } } });
}

// The input starts empty; the real one follows in inputDelta() fragments.
std::string toolStart (int index, const std::string& id, const std::string& name)
{
    return event ({ { "type", "content_block_start" }, { "index", index }, { "content_block", { { "type", "tool_use" }, { "id", id }, { "name", name }, { "input", nlohmann::json::object() } } } });
}

std::string inputDelta (int index, const std::string& partialJson)
{
    return event ({ { "type", "content_block_delta" }, { "index", index }, { "delta", { { "type", "input_json_delta" }, { "partial_json", partialJson } } } });
}

std::string blockStop (int index) { return event ({ { "type", "content_block_stop" }, { "index", index } }); }

std::string messageDelta (const std::string& stopReason)
{
    return event ({ { "type", "message_delta" }, { "delta", { { "stop_reason", stopReason } } }, { "usage", { { "output_tokens", 9 } } } });
}

std::string messageStop() { return event ({ { "type", "message_stop" } }); }
std::string ping() { return event ({ { "type", "ping" } }); }

std::string error (const std::string& type, const std::string& message)
{
    return event ({ { "type", "error" }, { "error", { { "type", type }, { "message", message } } } });
}

FakeProvider::Reply textAnswer (const std::vector<std::string>& deltas, const std::string& stopReason, int64_t inputTokens)
{
    FakeProvider::Reply reply;
    reply.pieces = { messageStart (inputTokens), textStart (0), ping() };
    for (const auto& delta : deltas)
        reply.pieces.push_back (textDelta (0, delta));
    for (auto piece : { blockStop (0), messageDelta (stopReason), messageStop() })
        reply.pieces.push_back (piece);
    return reply;
}

FakeProvider::Reply toolAnswer (const std::string& id, const std::string& name, const nlohmann::json& input,
                                const std::string& stopReason, int64_t inputTokens)
{
    // Cuts the input in two so the reader must join fragments: {"a":1} goes out as {"a and ":1}.
    // The cut counts bytes and must not split a multi-byte character, as dump() rejects such a
    // fragment.
    const auto json = input.dump();
    const auto half = json.size() / 2;
    FakeProvider::Reply reply;
    reply.pieces = { messageStart (inputTokens), toolStart (0, id, name), inputDelta (0, json.substr (0, half)),
                     inputDelta (0, json.substr (half)), blockStop (0), messageDelta (stopReason), messageStop() };
    return reply;
}

FakeProvider::Reply errorReply (int status, const std::string& message, const std::string& type)
{
    const nlohmann::json body = { { "type", "error" }, { "error", { { "type", type }, { "message", message } } } };
    return { status, { body.dump() } };
}
}

namespace openai
{
FakeProvider::Reply errorReply (int status, const std::string& message, const std::string& code)
{
    // An empty code becomes a JSON null rather than an empty string.
    const nlohmann::json body = { { "error", { { "message", message }, { "type", "invalid_request_error" }, { "param", nullptr }, { "code", code.empty() ? nlohmann::json() : nlohmann::json (code) } } } };
    return { status, { body.dump() } };
}
}
