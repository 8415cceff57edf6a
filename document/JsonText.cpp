#include "document/JsonText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace
{
using Json = nlohmann::ordered_json;

std::optional<juce::var> toVar (const Json& json, int depth)
{
    if (depth > JsonText::maxNesting)
        return {};

    switch (json.type())
    {
        case Json::value_t::null:
        case Json::value_t::discarded:
            return juce::var();
        case Json::value_t::boolean:
            return juce::var (json.get<bool>());
        case Json::value_t::number_integer:
        {
            const auto value = json.get<std::int64_t>();
            if (value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max())
                return juce::var ((int) value);
            return juce::var ((juce::int64) value);
        }
        case Json::value_t::number_unsigned:
        {
            const auto value = json.get<std::uint64_t>();
            if (value <= (std::uint64_t) std::numeric_limits<int>::max())
                return juce::var ((int) value);
            if (value <= (std::uint64_t) std::numeric_limits<juce::int64>::max())
                return juce::var ((juce::int64) value);
            return juce::var ((double) value);
        }
        case Json::value_t::number_float:
            return juce::var (json.get<double>());
        case Json::value_t::string:
        {
            const auto& text = json.get_ref<const std::string&>();
            return juce::var (juce::String::fromUTF8 (text.data(), (int) text.size()));
        }
        case Json::value_t::binary:
            return {};
        case Json::value_t::array:
        {
            juce::Array<juce::var> items;
            items.ensureStorageAllocated ((int) json.size());
            for (const auto& item : json)
            {
                auto value = toVar (item, depth + 1);
                if (! value)
                    return {};
                items.add (std::move (*value));
            }
            return juce::var (std::move (items));
        }
        case Json::value_t::object:
        {
            auto object = std::make_unique<juce::DynamicObject>();
            for (const auto& [key, item] : json.items())
            {
                auto value = toVar (item, depth + 1);
                if (! value)
                    return {};
                object->setProperty (juce::String::fromUTF8 (key.data(), (int) key.size()), std::move (*value));
            }
            return juce::var (object.release());
        }
    }
    return {};
}

// Leading whitespace, an optional minus and digits, as JUCE reads them, but saturating where
// JUCE's reading wraps (and negates the most negative value).
template <typename IntType>
IntType saturatingParse (const juce::String& text)
{
    auto rest = text.trimStart();
    const bool negative = rest.startsWithChar ('-');
    if (negative)
        rest = rest.substring (1);
    constexpr auto limit = (std::uint64_t) std::numeric_limits<IntType>::max();
    std::uint64_t magnitude = 0;
    for (const auto character : rest)
    {
        if (character < '0' || character > '9')
            break;
        const auto digit = (std::uint64_t) (character - '0');
        magnitude = magnitude > limit / 10 ? limit + 1 : std::min (magnitude * 10 + digit, limit + 1);
    }
    if (negative)
        return magnitude > limit ? std::numeric_limits<IntType>::min() : (IntType) - (IntType) magnitude;
    return (IntType) std::min (magnitude, limit);
}

template <typename IntType>
IntType wholeNumber (const juce::var& value, IntType fallback)
{
    if (value.isVoid() || value.isUndefined())
        return fallback;
    if (value.isDouble())
    {
        const double number = value;
        if (std::isnan (number))
            return fallback;
        // int's limits are exact as doubles; int64's maximum rounds up to 2^63, which >= covers.
        constexpr auto high = (double) std::numeric_limits<IntType>::max();
        constexpr auto low = (double) std::numeric_limits<IntType>::min();
        if (number >= high)
            return std::numeric_limits<IntType>::max();
        if (number <= low)
            return std::numeric_limits<IntType>::min();
        return (IntType) number;
    }
    if (value.isString())
        return saturatingParse<IntType> (value.toString());
    if constexpr (sizeof (IntType) == sizeof (int))
        // An int64 is clamped rather than cut to its low 32 bits, which could read as any id.
        return (int) std::clamp ((juce::int64) value, (juce::int64) std::numeric_limits<int>::min(),
                                 (juce::int64) std::numeric_limits<int>::max());
    else
        return (juce::int64) value;
}
}

namespace JsonText
{
bool parse (const void* data, size_t size, juce::var& out)
{
    const auto* begin = static_cast<const char*> (data);
    // A string that holds a NUL would be cut short by juce::String; no file of ours has one.
    const auto json = Json::parse (begin, begin + size, nullptr, false);
    if (json.is_discarded())
        return false;
    auto value = toVar (json, 1);
    if (! value)
        return false;
    out = std::move (*value);
    return true;
}

int toInt (const juce::var& value, int fallback)
{
    return wholeNumber<int> (value, fallback);
}

juce::int64 toInt64 (const juce::var& value, juce::int64 fallback)
{
    return wholeNumber<juce::int64> (value, fallback);
}
}
