/*
 * Reads typed values out of the JSON arguments of a tool call. The readers look keys up through
 * one function, which treats a missing key and an explicit null alike and notes the lookup in the
 * thread's current ReadLog. A missing value yields the caller's fallback, while a value of the
 * wrong type throws ToolArgumentError. Times in seconds become sample positions through a shared
 * clamp.
 */
#include "agent/tools/ToolArguments.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace
{
// Being noreturn lets the readers below end in this call without a return value.
[[noreturn]] void wrongType (const char* key, const char* expected)
{
    throw toolargs::ToolArgumentError (std::string ("'") + key + "' must be " + expected + ".");
}

// One per thread, so logs on different threads do not see each other's reads. Null means nobody is
// recording.
thread_local toolargs::ReadLog* currentLog = nullptr;

const nlohmann::json* find (const nlohmann::json& input, const char* key)
{
    // Noted before the lookup, so keys that turn out to be absent are recorded too.
    if (currentLog != nullptr)
        currentLog->note (input, key);
    if (! input.is_object())
        return nullptr;
    const auto it = input.find (key);
    return it == input.end() || it->is_null() ? nullptr : &*it;
}

// Well-formed UTF-8 (no stray continuation bytes, overlong forms, surrogates or code points
// past U+10FFFF). JSON parsed from a reply is always so, but arguments can be built in code, and
// JUCE's text functions read past the end of a truncated sequence.
bool isUtf8 (const std::string& bytes)
{
    for (size_t i = 0; i < bytes.size();)
    {
        const auto lead = (unsigned char) bytes[i];
        if (lead < 0x80)
        {
            ++i;
            continue;
        }
        const size_t extra = (lead & 0xe0) == 0xc0 ? 1 : (lead & 0xf0) == 0xe0 ? 2
            : (lead & 0xf8) == 0xf0                                            ? 3
                                                                               : 0;
        // Rejects stray continuation bytes and a sequence cut off by the end of the string, before
        // any following byte is read.
        if (extra == 0 || i + extra >= bytes.size())
            return false;
        // Keeps the payload bits of the lead byte. For C3 A9, extra is 1 and the mask 0x1f,
        // leaving 3; the next byte adds 0x29, giving 0xE9.
        std::uint32_t codePoint = lead & (0x7fu >> (extra + 1));
        for (size_t k = 1; k <= extra; ++k)
        {
            const auto next = (unsigned char) bytes[i + k];
            if ((next & 0xc0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (next & 0x3fu);
        }
        // Indexed by extra, this catches overlong forms: C0 80 decodes to 0, below the 0x80 that
        // two bytes must reach.
        constexpr std::uint32_t smallestOfLength[] = { 0, 0x80, 0x800, 0x10000 };
        if (codePoint < smallestOfLength[extra] || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return false;
        i += extra + 1;
    }
    return true;
}

// Far beyond any document, yet small enough that the conversion to int64 cannot overflow.
constexpr double positionLimit = 4.0e18;

double clampedPosition (double seconds, double rate)
{
    const double samples = seconds * rate;
    // NaN has to be caught first, because clamp would pass it through and its conversion to an
    // integer is undefined. Infinities are handled by the clamp.
    if (std::isnan (samples))
        return 0.0;
    return std::clamp (samples, -positionLimit, positionLimit);
}
}

namespace toolargs
{
bool has (const nlohmann::json& input, const char* key)
{
    return find (input, key) != nullptr;
}

// Goes by the stored type, not the value: 3 passes, 3.0 does not.
bool isInteger (const nlohmann::json& value)
{
    return value.is_number_integer();
}

int integer (const nlohmann::json& input, const char* key, int fallback)
{
    const auto* value = find (input, key);
    if (value == nullptr)
        return fallback;
    // Tested first because is_number_integer is also true for unsigned values, and a huge one
    // would turn negative as int64. Out-of-range numbers saturate: 3000000000 becomes 2147483647.
    if (value->is_number_unsigned())
        return (int) std::min (value->get<std::uint64_t>(), (std::uint64_t) std::numeric_limits<int>::max());
    if (value->is_number_integer())
        return (int) std::clamp (value->get<std::int64_t>(), (std::int64_t) std::numeric_limits<int>::min(),
                                 (std::int64_t) std::numeric_limits<int>::max());
    wrongType (key, "an integer");
}

double number (const nlohmann::json& input, const char* key, double fallback)
{
    const auto* value = find (input, key);
    if (value == nullptr)
        return fallback;
    if (value->is_number())
        return value->get<double>();
    wrongType (key, "a number");
}

juce::String text (const nlohmann::json& input, const char* key, const juce::String& fallback)
{
    const auto* value = find (input, key);
    if (value == nullptr)
        return fallback;
    if (value->is_string())
    {
        const auto& utf8 = value->get_ref<const std::string&>();
        if (! isUtf8 (utf8))
            wrongType (key, "UTF-8 text");
        return juce::String::fromUTF8 (utf8.data(), (int) utf8.size());
    }
    wrongType (key, "a string");
}

bool boolean (const nlohmann::json& input, const char* key, bool fallback)
{
    const auto* value = find (input, key);
    if (value == nullptr)
        return fallback;
    if (value->is_boolean())
        return value->get<bool>();
    wrongType (key, "true or false");
}

// Drops the fraction towards zero, where nearestSample rounds halves away from it: 0.5 s at 44101
// Hz is 22050.5, giving 22050 here and 22051 there.
juce::int64 truncatedSample (double seconds, double rate)
{
    return (juce::int64) std::trunc (clampedPosition (seconds, rate));
}

juce::int64 nearestSample (double seconds, double rate)
{
    return (juce::int64) std::llround (clampedPosition (seconds, rate));
}

// Needs both ends; with one missing or null there is no range. At 48000 Hz, 1 to 2.5 s gives 48000
// to 120000. The order of the ends and the file length are left to the caller.
std::optional<Selection> secondsRange (const nlohmann::json& input, double rate)
{
    if (! has (input, "start_s") || ! has (input, "end_s"))
        return std::nullopt;
    return Selection { truncatedSample (number (input, "start_s", 0.0), rate), truncatedSample (number (input, "end_s", 0.0), rate) };
}

// Logs nest: the newest receives the reads until its destructor restores the previous one, so they
// must be destroyed in reverse order on the thread that created them.
ReadLog::ReadLog()
    : previous (currentLog)
{
    currentLog = this;
}

ReadLog::~ReadLog()
{
    currentLog = previous;
}

void ReadLog::note (const nlohmann::json& object, const char* key)
{
    reads.emplace_back (&object, key);
}

// Matches by address, so an equal copy of the object finds nothing. Repeated keys are returned
// once, in order of first read.
std::vector<std::string> ReadLog::keysReadFrom (const nlohmann::json& object) const
{
    std::vector<std::string> keys;
    for (const auto& [where, key] : reads)
        if (where == &object && std::find (keys.begin(), keys.end(), key) == keys.end())
            keys.push_back (key);
    return keys;
}
}
