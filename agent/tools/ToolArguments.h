#pragma once

#include "document/Selection.h"

#include <juce_core/juce_core.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// Typed reads of a tool call's arguments. The model sometimes sends a value of another JSON
// type than the tool reads; such a read throws ToolArgumentError with a sentence naming the key,
// which the executor hands back as the call's {"error": ...}.
namespace toolargs
{
class ToolArgumentError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Present and not null.
bool has (const nlohmann::json& input, const char* key);

// A JSON signed or unsigned integer; 2.0 is not one.
bool isInteger (const nlohmann::json& value);

// Missing or null keys give the default; a value of another type throws, and so does a string
// that is not well-formed UTF-8. Integers beyond the range of int are clamped into it.
int integer (const nlohmann::json& input, const char* key, int fallback);
double number (const nlohmann::json& input, const char* key, double fallback);
juce::String text (const nlohmann::json& input, const char* key, const juce::String& fallback);
bool boolean (const nlohmann::json& input, const char* key, bool fallback);

// Seconds to a sample position at rate: truncated toward zero, or to the nearest sample with
// halves away from zero. Values beyond what a position can hold are clamped first, so that
// no conversion overflows.
juce::int64 truncatedSample (double seconds, double rate);
juce::int64 nearestSample (double seconds, double rate);

// "start_s" and "end_s" as truncated sample positions, as given (neither ordered nor clamped),
// when both are present.
std::optional<Selection> secondsRange (const nlohmann::json& input, double rate);

// While one lives, notes every key the reads above look up on its thread, with the object it was
// looked up in: how a test learns which arguments a tool reads. Logs nest; the newest takes the
// reads until it ends.
class ReadLog
{
public:
    ReadLog();
    ~ReadLog();

    // The keys looked up in this very object (by address), in the order of the first look-up.
    std::vector<std::string> keysReadFrom (const nlohmann::json& object) const;

    void note (const nlohmann::json& object, const char* key);

private:
    std::vector<std::pair<const nlohmann::json*, std::string>> reads;
    ReadLog* previous = nullptr;

    JUCE_DECLARE_NON_COPYABLE (ReadLog)
};
}
