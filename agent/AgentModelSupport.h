#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <string>

/** The rules every provider back-end shares. */
namespace AgentModelSupport
{
    /** Compact JSON, non-ASCII text as UTF-8. Invalid UTF-8 (tool output, a cut character) is
        written as U+FFFD instead of throwing.
    */
    std::string serialise (const nlohmann::json& value);

    /** Parsed without exceptions: text that is not JSON gives a discarded value. */
    nlohmann::json parse (const std::string& text);

    /** Tool output kept in older history: at most 2000 bytes, cut before a character that would
        straddle the limit, followed by a note of how many bytes were left out.
    */
    std::string truncateToolText (const std::string& text);

    /** A typed user message: role "user" with plain string content. Tool results never start a
        round, so a round keeps its tool calls and their results together.
    */
    bool isRoundStart (const nlohmann::json& entry);

    /** Removes whole rounds from the front until the serialised history fits `budget` bytes; the
        newest round always stays. Returns the number of entries removed.
    */
    int dropOldestRounds (nlohmann::json& history, size_t budget,
                          const std::function<bool (const nlohmann::json&)>& isRoundStart);

    /** "error"."message" of an error body, or empty. */
    std::string parseErrorMessage (const std::string& body);

    /** 1 when a 400 says the prompt did not fit the context window, else 2. */
    int classifyError (long httpStatus, const std::string& message);
}
