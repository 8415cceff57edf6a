#pragma once

#include <juce_core/juce_core.h>
#include <nlohmann/json.hpp>
#include <string>

/** JSON of the account services: compact, keys in ascending order (nlohmann::json's sorted
    objects), non-ASCII text unescaped; answers parsed without exceptions.
*/
namespace jsontext
{
/** The text as UTF-8 for a JSON value. */
inline std::string utf8 (const juce::String& text) { return text.toStdString(); }

/** One line, no spaces; invalid UTF-8 is replaced rather than thrown on. */
inline std::string compact (const nlohmann::json& value)
{
    return value.dump (-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

/** A body that is not JSON comes back as a discarded value (never an object). */
inline nlohmann::json parse (const std::string& body)
{
    return nlohmann::json::parse (body, nullptr, false);
}

/** The string at a path of object members, or empty when any step is missing or of
    another type.
*/
juce::String stringAt (const nlohmann::json& root, std::initializer_list<const char*> path);
} // namespace jsontext
