#include "document/JsonText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

namespace
{
using Json = nlohmann::json;

// Builds juce::var values straight from the parser's events. A DOM of the JSON library first
// would cost time quadratic in the members of an object (its ordered objects look every key
// up one by one), and so do juce::DynamicObject and JUCE's pool of identifiers: the member
// bounds keep every one of those searches short.
class VarBuilder final : public nlohmann::json_sax<Json>
{
public:
    bool null() override { return add (juce::var()); }
    bool boolean (bool value) override { return add (juce::var (value)); }

    bool number_integer (number_integer_t value) override
    {
        if (value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max())
            return add (juce::var ((int) value));
        return add (juce::var ((juce::int64) value));
    }

    bool number_unsigned (number_unsigned_t value) override
    {
        if (value <= (std::uint64_t) std::numeric_limits<int>::max())
            return add (juce::var ((int) value));
        if (value <= (std::uint64_t) std::numeric_limits<juce::int64>::max())
            return add (juce::var ((juce::int64) value));
        return add (juce::var ((double) value));
    }

    bool number_float (number_float_t value, const string_t&) override { return add (juce::var (value)); }
    bool string (string_t& text) override { return add (juce::var (juce::String::fromUTF8 (text.data(), (int) text.size()))); }
    bool binary (binary_t&) override { return false; }

    bool start_object (std::size_t) override { return open (juce::var (new juce::DynamicObject())); }

    bool key (string_t& name) override
    {
        auto& frame = containers.back();
        if (++frame.members > JsonText::maxMembers)
            return false;
        if (keysSeen.insert (name).second && keysSeen.size() > (size_t) JsonText::maxDistinctKeys)
            return false;
        frame.key = juce::String::fromUTF8 (name.data(), (int) name.size());
        return true;
    }

    bool end_object() override { return close(); }
    bool start_array (std::size_t) override { return open (juce::var (juce::Array<juce::var>())); }
    bool end_array() override { return close(); }
    bool parse_error (std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

    juce::var result;

private:
    struct Open
    {
        juce::var container;
        juce::String key;
        int members = 0;
    };

    // The depth the value being added would stand at: 1 for the whole text.
    int depthOfNext() const noexcept { return (int) containers.size() + 1; }

    bool add (juce::var value)
    {
        if (depthOfNext() > JsonText::maxNesting)
            return false;
        if (containers.empty())
            result = std::move (value);
        else if (auto* list = containers.back().container.getArray())
            list->add (std::move (value));
        else
            containers.back().container.getDynamicObject()->setProperty (containers.back().key, std::move (value));
        return true;
    }

    bool open (juce::var container)
    {
        if (depthOfNext() > JsonText::maxNesting)
            return false;
        containers.push_back ({ std::move (container), {}, 0 });
        return true;
    }

    bool close()
    {
        auto finished = std::move (containers.back().container);
        containers.pop_back();
        return add (std::move (finished));
    }

    std::vector<Open> containers;
    std::unordered_set<std::string> keysSeen;
};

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
    VarBuilder builder;
    if (! Json::sax_parse (begin, begin + size, &builder))
        return false;
    out = std::move (builder.result);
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
