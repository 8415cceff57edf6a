/*
 * Cuts incoming bytes into lines and passes on their data payloads, holding an unfinished line in
 * buffer until a later feed completes it.
 */
#include "agent/SseReader.h"

#include <algorithm>

void SseReader::feed (const char* data, size_t size, const PayloadHandler& onPayload)
{
    buffer.append (data, size);

    size_t lineStart = 0;
    // With "data: a" held over, scanned is 7; feeding "b" and a line feed starts the search there
    // and finds the end at 8.
    for (size_t end; (end = buffer.find ('\n', std::max (scanned, lineStart))) != std::string::npos; lineStart = end + 1)
        handleLine (std::string_view (buffer).substr (lineStart, end - lineStart), onPayload);

    buffer.erase (0, lineStart);
    scanned = buffer.size();
}

void SseReader::reset()
{
    buffer.clear();
    scanned = 0;
}

void SseReader::handleLine (std::string_view line, const PayloadHandler& onPayload) const
{
    if (! line.empty() && line.back() == '\r')
        line.remove_suffix (1);

    constexpr std::string_view prefix = "data:";
    if (line.substr (0, prefix.size()) != prefix)
        return;

    auto payload = line.substr (prefix.size());
    if (! payload.empty() && payload.front() == ' ')
        payload.remove_prefix (1);

    if (payload.empty() || payload == "[DONE]")
        return;
    // The view points into buffer, so it is valid only during this call.
    onPayload (payload);
}
