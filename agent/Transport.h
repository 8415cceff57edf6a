#pragma once

#include <functional>
#include <string>
#include <vector>

/** One streamed HTTPS POST to a language-model provider, shared by every back-end. */
namespace Transport
{
/** What to send. */
struct Request
{
    std::string url;                  /**< The endpoint, https or a local test server. */
    std::vector<std::string> headers; /**< complete lines: "name: value" */
    std::string body;                 /**< The JSON request body. */
};

/** What came back. */
struct Response
{
    int curlCode = 0;    /**< libcurl's result code; 0 when the transfer completed */
    long httpStatus = 0; /**< 0 when no response arrived */
    std::string body;    /**< every byte received, in order */
};

/** Blocks until the response has ended. Every received chunk goes to `onData` as it arrives.
    Only the connection phase has a time limit, so a long answer is never cut off; instead
    the transfer ends within about a second once `shouldAbort` returns true or the calling
    juce::Thread is asked to exit. An HTTP error status is not a transfer failure: its body is
    collected and passed on like any other.
*/
Response streamRequest (const Request& request,
                        const std::function<void (const char*, size_t)>& onData,
                        const std::function<bool()>& shouldAbort);

/** libcurl's English text for a result code. */
std::string errorText (int curlCode);
}
