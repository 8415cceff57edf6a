/*
 * Helpers for reading provider JSON without exceptions, shortening history and classifying refused
 * requests. The readers build on parse and member, so malformed text, a missing key or a wrong
 * type ends in an empty or fallback value. Shortening works on two levels: truncateToolText caps a
 * single tool output, and dropOldestRounds removes whole rounds by serialised size. The
 * classifiers return 1 for a context overflow, the class on which the agent client trims and sends
 * again, and 2 for the rest. No state is kept between calls.
 */
#include "agent/AgentModelSupport.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace AgentModelSupport
{
namespace
{
    constexpr size_t toolTextLimit = 2000;

    bool isContinuationByte (char c) { return ((unsigned char) c & 0xc0) == 0x80; }

    // Where a cut at `limit` keeps whole characters: back over at most three continuation
    // bytes to the start of the character they belong to.
    size_t characterBoundaryAtOrBefore (const std::string& text, size_t limit)
    {
        // The byte at the cut is the first one dropped, so the text must be longer than the limit,
        // which truncateToolText checks. If a three-byte character fills bytes 1999 to 2001, byte
        // 2000 is a continuation byte, and the cut moves back to 1999.
        size_t cut = limit;
        while (cut > 0 && limit - cut < 3 && isContinuationByte (text[cut]))
            --cut;
        // Still a continuation byte after three steps back means the text is not valid UTF-8 here,
        // so the plain limit is used.
        return isContinuationByte (text[cut]) ? limit : cut;
    }
}

std::string lowerCaseAscii (std::string text)
{
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z')
            c = (char) (c - 'A' + 'a');
    return text;
}

bool hasVisibleText (const std::string& text)
{
    return text.find_first_not_of (" \t\n\r\v\f") != std::string::npos;
}

std::string serialise (const nlohmann::json& value)
{
    return value.dump (-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

nlohmann::json parse (const std::string& text)
{
    return nlohmann::json::parse (text, nullptr, false);
}

// The pointer leads into the object passed in, so it must not outlive that object or a change to
// it.
const nlohmann::json* member (const nlohmann::json& object, const char* key)
{
    if (! object.is_object())
        return nullptr;
    const auto it = object.find (key);
    return it != object.end() ? &*it : nullptr;
}

std::string stringMember (const nlohmann::json& object, const char* key)
{
    const auto* value = member (object, key);
    return (value != nullptr && value->is_string()) ? value->get<std::string>() : std::string();
}

int64_t integerMember (const nlohmann::json& object, const char* key, int64_t fallback)
{
    const auto* value = member (object, key);
    if (value == nullptr || ! value->is_number())
        return fallback;
    // The JSON parser stores non-negative integers as unsigned, so a parsed count such as 150000
    // takes the path through double below, which is exact up to 2 to the power of 53.
    if (value->is_number_integer() && ! value->is_number_unsigned())
        return value->get<int64_t>();

    // Unsigned and fractional values may lie outside the range of the result.
    constexpr double limit = 9.0e18;
    const double number = value->get<double>();
    // The limit lies just under the largest int64_t, about 9.22e18, which keeps the cast defined.
    // NaN is sorted out first because clamp would let it through.
    return std::isnan (number) ? fallback : (int64_t) std::clamp (number, -limit, limit);
}

int indexMember (const nlohmann::json& object, const char* key)
{
    // Clamped before narrowing: 3000000000 becomes 2147483647 instead of wrapping to a negative
    // position.
    return (int) std::clamp<int64_t> (integerMember (object, key, 0), INT_MIN, INT_MAX);
}

nlohmann::json parseToolInput (const std::string& argumentText)
{
    if (argumentText.empty())
        return nlohmann::json::object();
    auto parsed = parse (argumentText);
    // Valid JSON of another kind, such as an array, is passed on unchanged.
    return parsed.is_discarded() ? nlohmann::json::object() : parsed;
}

std::string streamErrorMessage (const nlohmann::json* error)
{
    if (error != nullptr)
        for (const auto* key : { "message", "code", "type" })
            if (auto text = stringMember (*error, key); ! text.empty())
                return text;
    return "The answer broke off with an error.";
}

std::string streamErrorCode (const nlohmann::json* error)
{
    return error != nullptr ? stringMember (*error, "code") : std::string();
}

std::string truncateToolText (const std::string& text)
{
    if (text.size() <= toolTextLimit)
        return text;

    // The note comes on top of the limit: 5000 ASCII bytes become the first 2000 plus a note that
    // 3000 were omitted.
    const size_t kept = characterBoundaryAtOrBefore (text, toolTextLimit);
    return text.substr (0, kept) + "\n[\xe2\x80\xa6 " + std::to_string (text.size() - kept) + " chars of tool output omitted from history]";
}

bool isRoundStart (const nlohmann::json& entry)
{
    if (! entry.is_object())
        return false;
    const auto role = entry.find ("role");
    const auto content = entry.find ("content");
    return role != entry.end() && *role == "user" && content != entry.end() && content->is_string();
}

int dropOldestRounds (nlohmann::json& history, size_t budget,
                      const std::function<bool (const nlohmann::json&)>& isRoundStart)
{
    if (! history.is_array())
        return 0;

    // The compact text of an array is its entries joined by commas inside brackets, so the
    // entries are measured once and the total is kept up to date as rounds go.
    std::vector<size_t> starts;
    std::vector<size_t> entrySizes;
    size_t total = 2;
    for (size_t i = 0; i < history.size(); ++i)
    {
        if (isRoundStart (history[i]))
            starts.push_back (i);
        entrySizes.push_back (serialise (history[i]).size());
        total += entrySizes.back() + (i > 0 ? 1 : 0);
    }

    size_t erased = 0;
    // Starting at the second round start means a cut always lands on a later round, so the newest
    // survives even a budget of 0. Entries ahead of the first start go with the first round.
    size_t nextStart = 1;
    // With seven entries of 100 bytes and rounds starting at 0, 3 and 5, the total is 708. For a
    // budget of 400 the first round takes off 303, leaving 405, and the second 202, leaving 203,
    // so five entries go.
    while (nextStart < starts.size() && total > budget)
    {
        for (size_t i = erased; i < starts[nextStart]; ++i)
            total -= entrySizes[i] + 1; // each goes with one comma while later entries remain
        erased = starts[nextStart];
        ++nextStart;
    }

    if (erased > 0)
        history.erase (history.begin(), history.begin() + (std::ptrdiff_t) erased);
    return (int) erased;
}

std::string parseErrorMessage (const std::string& body)
{
    const auto parsed = parse (body);
    // A body that is not JSON, such as an HTML error page, parses to a discarded value and ends
    // here with an empty message.
    if (! parsed.is_object())
        return {};
    const auto error = parsed.find ("error");
    if (error == parsed.end() || ! error->is_object())
        return {};
    const auto message = error->find ("message");
    return (message != error->end() && message->is_string()) ? message->get<std::string>() : std::string();
}

std::string parseErrorCode (const std::string& body)
{
    const auto parsed = parse (body);
    const auto* error = member (parsed, "error");
    return error != nullptr ? stringMember (*error, "code") : std::string();
}

// The extern declaration in the header gives this constant external linkage; a const at namespace
// scope would otherwise be private to its source file.
const char* const contextOverflowCode = "context_length_exceeded";

int classifyMessagesError (long httpStatus, const std::string& message)
{
    if (httpStatus != 400)
        return 2;

    // The message is lowered before the search, so the phrases in the list must be written in
    // lower case.
    const auto lower = lowerCaseAscii (message);
    for (const auto* overflow : { "prompt is too long", "exceed context limit" })
        if (lower.find (overflow) != std::string::npos)
            return 1;
    return 2;
}

int classifyOpenAIError (long httpStatus, const std::string& code)
{
    return (httpStatus == 400 && code == contextOverflowCode) ? 1 : 2;
}
}
