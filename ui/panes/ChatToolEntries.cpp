/*
 * Turns the JSON result of a tool call into the row a tool card shows. makeToolEntry picks the
 * case from the keys present, testing for an applied change, then an error, then an image, and
 * falls back to a plain listing of members. The helpers above it build the title and the one-line
 * summary and give an empty string where a member is missing or of another type, so an odd result
 * makes a sparser row.
 */
#include "ui/panes/ChatToolEntries.h"
#include "agent/tools/ToolExecutor.h"
#include "ui/look/ThemeManager.h"

namespace
{
const juce::Colour errorHue (0xfff5a524);

// The bytes are read as UTF-8 with their length given, since a juce::String built straight from a
// char pointer expects plain ASCII.
juce::String text (const std::string& utf8) { return juce::String::fromUTF8 (utf8.c_str(), (int) utf8.size()); }

juce::String stringMember (const nlohmann::json& object, const char* key)
{
    const auto it = object.find (key);
    return it != object.end() && it->is_string() ? text (it->get<std::string>()) : juce::String();
}

// analyze_dynamics reads "Analyze dynamics".
juce::String prettyName (const juce::String& name)
{
    auto spaced = name.replace ("_", " ");
    if (spaced.isEmpty())
        return spaced;
    return spaced.substring (0, 1).toUpperCase() + spaced.substring (1);
}

// Two decimals at most, without trailing zeros: 3.50 reads 3.5, -14.00 reads -14.
juce::String numberText (double value)
{
    auto s = juce::String (value, 2);
    // Zeros go before the point: 10.00 becomes "10." and then "10". The point also stops the first
    // trim from eating the zeros of the whole part.
    if (s.containsChar ('.'))
        s = s.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    return s;
}

// Lists up to four scalar members as "key value", in the key order of nlohmann's default object.
// For example {"ok": true, "gain": -3.50, "muted": false} gives "gain -3.5  |  muted no".
juce::String summarise (const nlohmann::json& result)
{
    if (! result.is_object())
        return {};

    juce::StringArray parts;
    for (const auto& [key, value] : result.items())
    {
        if (key == "applied" || key == "ok")
            continue;
        juce::String valueText;
        if (value.is_string())
            valueText = text (value.get<std::string>());
        else if (value.is_number())
            valueText = numberText (value.get<double>());
        else if (value.is_boolean())
            valueText = value.get<bool>() ? "yes" : "no";
        else
            continue;
        parts.add (text (key) + " " + valueText);
        // Counts parts written, not members seen, so skipped keys, arrays, objects and nulls use
        // up no place.
        if (parts.size() == 4)
            break;
    }
    return parts.joinIntoString ("  |  ");
}

juce::String effectSummary (const juce::String& applied, const nlohmann::json& result)
{
    if (applied == "set_effect_param")
    {
        // The readable name is preferred; the id stands in when "param" is absent, empty or not a
        // string.
        auto param = stringMember (result, "param");
        if (param.isEmpty())
            param = stringMember (result, "param_id");
        const auto value = result.find ("value");
        const auto valueText = value != result.end() && value->is_number() ? numberText (value->get<double>()) : juce::String();
        const auto unit = stringMember (result, "unit");
        // With param "threshold", value -18.0 and unit "dB" this reads threshold, the separator,
        // then "-18 dB". The separator needs CharPointer_UTF8 because it isn't ASCII.
        return param + juce::String (juce::CharPointer_UTF8 (" \xe2\x86\x92 ")) + valueText + (unit.isNotEmpty() ? " " + unit : juce::String());
    }
    if (applied == "set_effect_enabled")
    {
        const auto enabled = result.find ("enabled");
        // A result without "enabled" counts as on; one that isn't a boolean counts as off.
        const bool on = enabled == result.end() || (enabled->is_boolean() && enabled->get<bool>());
        return on ? "enabled" : "disabled";
    }
    if (applied == "delete_effect")
        return "removed";
    return summarise (result);
}
}

ChatToolEntry makeToolEntry (const std::string& toolName, const nlohmann::json& result)
{
    const auto& palette = ThemeManager::getInstance().palette;
    const auto nameText = text (toolName);
    ChatToolEntry entry;
    entry.analysis = ToolExecutor::isAnalysisTool (toolName);

    const bool isObject = result.is_object();
    // "applied" is tested first, so a result that also holds "error" is still shown as a change.
    if (isObject && result.contains ("applied"))
    {
        const auto applied = stringMember (result, "applied");
        if (result.contains ("effect"))
        {
            entry.label = stringMember (result, "effect");
            entry.summary = effectSummary (applied, result);
        }
        else
        {
            entry.label = prettyName (applied);
            entry.summary = summarise (result);
        }
        // Looked up by the finished label, so the label must be set before this. The other rows
        // use the raw tool name instead.
        entry.hue = palette.laneHue (entry.label);
        return entry;
    }

    entry.label = prettyName (nameText);
    if (isObject && result.contains ("error"))
    {
        entry.summary = stringMember (result, "error");
        entry.hue = errorHue;
        return entry;
    }

    // Images get their own summary because summarise would treat the encoded picture as a string
    // member and could put it in the row.
    if (isObject && result.contains ("image_png_base64"))
    {
        const auto integer = [&result] (const char* key)
        {
            const auto it = result.find (key);
            return it != result.end() && it->is_number() ? it->get<int64_t>() : (int64_t) 0;
        };
        entry.summary = juce::String (integer ("width")) + juce::String (juce::CharPointer_UTF8 ("\xc3\x97")) + juce::String (integer ("height")) + " " + stringMember (result, "scale");
    }
    else
    {
        entry.summary = summarise (result);
    }
    entry.hue = palette.laneHue (nameText);
    return entry;
}
