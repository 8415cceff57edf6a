#pragma once

#include "effects/Effect.h"
#include "effects/EffectHelpers.h"

#include <initializer_list>
#include <variant>
#include <vector>

/**
    An effect's settings, declared once.

    Each entry ties a parameter id to one public member of the effect. The same list builds the
    parameters the inspector, the agent and the effect JSON read, and routes every write, so the
    ids the effect lists and the ids it accepts cannot drift apart.

    Values are stored as given, without range checks: a float member takes the value itself, an
    int member its choice index (rounded, halves to even) and a bool member true from 0.5 up.
    An entry's conversion, when set, maps the value first, for settings whose setter narrows it
    further.
*/
template <typename EffectType>
class ParameterTable
{
public:
    /** Maps an incoming value before it is stored. */
    using Conversion = float (*) (float);

    /** Where a setting lives: a float, int or bool member of the effect. */
    using Member = std::variant<float EffectType::*, int EffectType::*, bool EffectType::*>;

    /** One setting. */
    struct Entry
    {
        const char* id;               /**< The key the effect JSON and the agent's tools use. */
        const char* label;            /**< What the inspector shows. */
        const char* unit;             /**< Shown after the value; "" for none. */
        float min, max;               /**< The control's ends; values beyond them are stored too. */
        Member member;                /**< Where the setting lives in the effect. */
        juce::StringArray choices;    /**< non-empty: a choice list; member is an int (index) or bool (Off/On) */
        Conversion convert = nullptr; /**< Maps a value before it is stored; nullptr: as given. */
    };

    /** The entries in the order getParameters lists them. */
    ParameterTable (std::initializer_list<Entry> entriesToUse) : entries (entriesToUse) {}

    /** The effect's current settings, one Param per entry, in table order. */
    std::vector<Effect::Param> read (const EffectType& effect) const
    {
        std::vector<Effect::Param> params;
        params.reserve (entries.size());
        for (const auto& entry : entries)
            params.push_back ({ entry.id, entry.label, entry.unit, valueOf (effect, entry.member),
                                entry.min, entry.max, ! entry.choices.isEmpty(), entry.choices });
        return params;
    }

    /** Stores value in the member listed under id; returns false, changing nothing, for an id
        the table does not list.
    */
    bool write (EffectType& effect, const juce::String& id, float value) const
    {
        for (const auto& entry : entries)
        {
            if (id != entry.id)
                continue;
            store (effect, entry.member, entry.convert != nullptr ? entry.convert (value) : value);
            return true;
        }
        return false;
    }

private:
    std::vector<Entry> entries;

    static float valueOf (const EffectType& effect, const Member& member) noexcept
    {
        if (const auto* asFloat = std::get_if<float EffectType::*> (&member))
            return effect.*(*asFloat);
        if (const auto* asInt = std::get_if<int EffectType::*> (&member))
            return (float) (effect.*(*asInt));
        return effect.*(std::get<bool EffectType::*> (member)) ? 1.0f : 0.0f;
    }

    static void store (EffectType& effect, const Member& member, float value) noexcept
    {
        if (const auto* asFloat = std::get_if<float EffectType::*> (&member))
            effect.*(*asFloat) = value;
        else if (const auto* asInt = std::get_if<int EffectType::*> (&member))
            effect.*(*asInt) = effecthelpers::choiceIndex (value);
        else
            effect.*(std::get<bool EffectType::*> (member)) = value >= 0.5f;
    }
};
