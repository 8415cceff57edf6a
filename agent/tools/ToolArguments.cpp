#include "agent/tools/ToolArguments.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
[[noreturn]] void wrongType (const char* key, const char* expected)
{
    throw toolargs::ToolArgumentError (std::string ("'") + key + "' must be " + expected + ".");
}

thread_local toolargs::ReadLog* currentLog = nullptr;

const nlohmann::json* find (const nlohmann::json& input, const char* key)
{
    if (currentLog != nullptr)
        currentLog->note (input, key);
    if (! input.is_object())
        return nullptr;
    const auto it = input.find (key);
    return it == input.end() || it->is_null() ? nullptr : &*it;
}

// Far beyond any document, yet small enough that the conversion to int64 cannot overflow.
constexpr double positionLimit = 4.0e18;

double clampedPosition (double seconds, double rate)
{
    const double samples = seconds * rate;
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

bool isInteger (const nlohmann::json& value)
{
    return value.is_number_integer();
}

int integer (const nlohmann::json& input, const char* key, int fallback)
{
    const auto* value = find (input, key);
    if (value == nullptr)
        return fallback;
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

juce::int64 truncatedSample (double seconds, double rate)
{
    return (juce::int64) std::trunc (clampedPosition (seconds, rate));
}

juce::int64 nearestSample (double seconds, double rate)
{
    return (juce::int64) std::llround (clampedPosition (seconds, rate));
}

std::optional<Selection> secondsRange (const nlohmann::json& input, double rate)
{
    if (! has (input, "start_s") || ! has (input, "end_s"))
        return std::nullopt;
    return Selection { truncatedSample (number (input, "start_s", 0.0), rate), truncatedSample (number (input, "end_s", 0.0), rate) };
}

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

std::vector<std::string> ReadLog::keysReadFrom (const nlohmann::json& object) const
{
    std::vector<std::string> keys;
    for (const auto& [where, key] : reads)
        if (where == &object && std::find (keys.begin(), keys.end(), key) == keys.end())
            keys.push_back (key);
    return keys;
}
}
