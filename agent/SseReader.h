#pragma once

#include <functional>
#include <string>
#include <string_view>

/** The "data:" payloads of a server-sent-event stream that arrives in arbitrary pieces. Only the
    unfinished last line is kept between pieces, and each byte is scanned once, so long streams
    and long lines cost time in proportion to their length.
*/
class SseReader
{
public:
    /** Receives one event's payload. */
    using PayloadHandler = std::function<void (std::string_view payload)>;

    /** Calls `onPayload` for every complete "data:" line in order, without the "data:" and one
        leading blank; empty payloads and "[DONE]" are left out, as are all other lines.
    */
    void feed (const char* data, size_t size, const PayloadHandler& onPayload);

    /** Drops a partly received line, for a new stream. */
    void reset();

private:
    void handleLine (std::string_view line, const PayloadHandler& onPayload) const;

    std::string buffer; // bytes after the last line feed handled
    size_t scanned = 0; // bytes of `buffer` already known to hold no line feed
};
