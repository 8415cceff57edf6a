#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <string>

/** The rules every provider back-end shares. */
namespace AgentModelSupport
{
/** Only the ASCII letters change; other bytes, UTF-8 included, stay as they are. */
std::string lowerCaseAscii (std::string text);

/** True when the text holds more than blanks, tabs and line breaks. The providers refuse every
    later request that carries an answer's text block without it.
*/
bool hasVisibleText (const std::string& text);

/** Compact JSON, non-ASCII text as UTF-8. Invalid UTF-8 (tool output, a cut character) is
    written as U+FFFD instead of throwing.
*/
std::string serialise (const nlohmann::json& value);

/** Parsed without exceptions: text that is not JSON gives a discarded value. */
nlohmann::json parse (const std::string& text);

/** A member of an object, or nullptr when the value is not an object or lacks it. */
const nlohmann::json* member (const nlohmann::json& object, const char* key);
/** A string member, or empty when it is missing or not a string. */
std::string stringMember (const nlohmann::json& object, const char* key);

/** A number member as an integer (a fraction cut toward zero, a huge value clamped), or
    `fallback` when it is missing or not a number.
*/
int64_t integerMember (const nlohmann::json& object, const char* key, int64_t fallback);

/** A stream event's position ("index", "output_index"): an int, 0 when missing or not a number. */
int indexMember (const nlohmann::json& object, const char* key);

/** A tool call's streamed argument text as its input: an empty object when the text is
    empty or not JSON.
*/
nlohmann::json parseToolInput (const std::string& argumentText);

/** The text of an error reported inside a successful stream: the error object's "message",
    else its "code" or "type", else a generic sentence. Never empty.
*/
std::string streamErrorMessage (const nlohmann::json* error);

/** The "code" of an error reported inside a successful stream, or empty. */
std::string streamErrorCode (const nlohmann::json* error);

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

/** "error"."code" of an error body, or empty. */
std::string parseErrorCode (const std::string& body);

/** The OpenAI APIs' error code for a conversation larger than the model's context window. */
extern const char* const contextOverflowCode;

/** The Messages API: 1 when a 400 says the conversation does not fit the context window (the
    prompt alone, or the prompt and the output limit together), else 2. An output limit above
    the model's own maximum is a plain error: trimming the history would not mend it.
*/
int classifyMessagesError (long httpStatus, const std::string& message);

/** The OpenAI APIs: 1 when a 400 carries the overflow code, else 2. */
int classifyOpenAIError (long httpStatus, const std::string& code);
}
