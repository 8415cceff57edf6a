// Every effect's listed settings and accepted ids are one and the same set: each listed id
// writes its own setting and nothing else, and no other id writes anything.
#include "effects/ParameterTable.h"
#include "effects/ParametricEQ.h"
#include "tests/effects/EffectCases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace
{
// Pairs a name for failure messages with a factory, so that each check can start from an untouched
// effect.
struct EffectMaker
{
    const char* name;
    std::function<std::unique_ptr<Effect>()> make;
};

// Every effect as made, and an EQ with two bands, so a write that lands on the wrong band shows.
std::vector<EffectMaker> allEffects()
{
    std::vector<EffectMaker> makers;
    for (const auto& effectCase : effectcases::all())
        makers.push_back ({ effectCase.name, effectCase.make });
    makers.push_back ({ "EQ with two bands", []
                        {
                            return std::make_unique<ParametricEQ> (std::vector<ParametricEQ::Band> (2));
                        } });
    return makers;
}

// Every index of a choice, both ends of a range.
std::vector<float> valuesToTry (const Effect::Param& param)
{
    // A choice with three entries yields 0, 1 and 2. Other settings are tried at both limits,
    // which must therefore be stored exactly as listed.
    if (param.isChoice)
    {
        std::vector<float> indices;
        for (int i = 0; i < param.choices.size(); ++i)
            indices.push_back ((float) i);
        return indices;
    }
    return { param.min, param.max };
}

// Reduces a listing to its values in listed order, so that one vector comparison covers the
// setting that was written and all its neighbours.
std::vector<float> valuesOf (const std::vector<Effect::Param>& params)
{
    std::vector<float> values;
    for (const auto& param : params)
        values.push_back (param.value);
    return values;
}
}

TEST (ParameterTables, EveryListedIdSetsAndReadsBackItsOwnSettingOnly)
{
    for (const auto& effectCase : allEffects())
    {
        SCOPED_TRACE (effectCase.name);
        // The defaults come from an effect of their own and serve as the baseline for each write.
        // Position i has to mean the same setting in every listing from this maker.
        const auto defaults = effectCase.make()->getParameters();
        for (size_t i = 0; i < defaults.size(); ++i)
        {
            const auto& param = defaults[i];
            EXPECT_EQ (param.isChoice, ! param.choices.isEmpty()) << param.id;
            for (const auto value : valuesToTry (param))
            {
                SCOPED_TRACE (param.id + " = " + juce::String (value));
                // A new effect for each value keeps an earlier write from hiding a later one that
                // went to the wrong place.
                auto effect = effectCase.make();
                effect->setParameter (param.id, value);
                auto expected = valuesOf (defaults);
                // Only entry i may differ from the defaults. For the EQ with two bands, writing
                // b1_on has to change entry 9 and leave the first band's switch as it was.
                expected[i] = value;
                EXPECT_EQ (valuesOf (effect->getParameters()), expected);
            }
        }
    }
}

TEST (ParameterTables, UnlistedIdsChangeNothing)
{
    for (const auto& effectCase : allEffects())
    {
        SCOPED_TRACE (effectCase.name);
        // One effect takes all the ids in turn: as none may write anything, the defaults remain
        // the right answer throughout.
        auto effect = effectCase.make();
        const auto defaults = valuesOf (effect->getParameters());
        // b2_freq is the first index past an EQ with two bands. Ids with an empty index, such as
        // b_gain, don't belong in this list, because the EQ reads them as band 0.
        juce::StringArray strangers { "", "no_such_parameter", "b2_freq", "b0_bogus", "b-1_freq", "c0_freq", "mode " };
        // Near misses are made from each real id: other case, a letter too many, a leading space,
        // a letter too few. They fail if ids are matched loosely or by prefix.
        for (const auto& param : effect->getParameters())
            strangers.addArray ({ param.id.toUpperCase(), param.id + "x", " " + param.id, param.id.dropLastCharacters (1) });

        for (const auto& id : strangers)
        {
            effect->setParameter (id, 0.75f);
            EXPECT_EQ (valuesOf (effect->getParameters()), defaults) << "id \"" << id << "\"";
        }
    }
}

namespace
{
// A minimal owner of one setting of each kind, to show how the table converts values.
struct Settings
{
    // These starting values are what the tests below expect to read back, so changing one means
    // changing those too.
    float level = 0.5f;
    int index = 1;
    bool enabled = false;
    int side = 0;
};

// Built once, on first use. An entry holds id, label, unit, range, the member it writes, the
// choices and, for side, a conversion applied to the incoming value. The reading test addresses
// entries by position, so their order matters.
const ParameterTable<Settings>& settingsTable()
{
    static const ParameterTable<Settings> table {
        { "level", "Level", "dB", -10.0f, 10.0f, &Settings::level, {} },
        { "index", "Index", "", 0.0f, 2.0f, &Settings::index, { "A", "B", "C" } },
        { "enabled", "Enabled", "", 0.0f, 1.0f, &Settings::enabled, { "Off", "On" } },
        { "side", "Side", "", 0.0f, 1.0f, &Settings::side, { "Left", "Right" }, effecthelpers::binaryChoice },
    };
    return table;
}
}

TEST (ParameterTable, ReadsEveryEntryInOrderWithItsDescription)
{
    Settings settings;
    settings.enabled = true;
    const auto params = settingsTable().read (settings);
    ASSERT_EQ (params.size(), 4u);
    EXPECT_EQ (params[0].id, "level");
    EXPECT_EQ (params[0].label, "Level");
    EXPECT_EQ (params[0].unit, "dB");
    EXPECT_EQ (params[0].value, 0.5f);
    EXPECT_EQ (params[0].min, -10.0f);
    EXPECT_EQ (params[0].max, 10.0f);
    EXPECT_FALSE (params[0].isChoice);
    // Integers and booleans come out as floats: index 1 reads 1.0 and true reads 1.0.
    EXPECT_EQ (params[1].value, 1.0f);
    EXPECT_TRUE (params[1].isChoice);
    EXPECT_EQ (params[1].choices, juce::StringArray ({ "A", "B", "C" }));
    EXPECT_EQ (params[2].value, 1.0f);
    EXPECT_EQ (params[3].value, 0.0f);
}

TEST (ParameterTable, WritesConvertByMemberKindAndRefuseUnknownIds)
{
    struct Case
    {
        const char* id;
        float value;
        float readBack;
    };
    // The range in the table describes a setting but doesn't limit a write. Only side is forced
    // into its two choices, by the conversion in its entry.
    const Case cases[] {
        { "level", 42.5f, 42.5f }, // stored as given, outside the range
        { "index", 1.5f, 2.0f },   // halves to even
        { "index", 2.5f, 2.0f },
        { "index", -3.0f, -3.0f }, // an index is not clamped to the list
        { "enabled", 0.5f, 1.0f },
        { "enabled", 0.49f, 0.0f },
        { "side", 7.0f, 1.0f }, // the conversion runs before the store
        { "side", -7.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " = " + juce::String (c.value));
        Settings settings;
        EXPECT_TRUE (settingsTable().write (settings, c.id, c.value));
        const auto params = settingsTable().read (settings);
        // The result is used without a check against end(), so each id in the cases has to exist
        // in the table.
        const auto written = std::find_if (params.begin(), params.end(), [&] (const auto& p)
                                           { return p.id == c.id; });
        EXPECT_EQ (written->value, c.readBack);
    }

    Settings settings;
    // A label, a longer id and a shortened one are all refused, and write reports it by returning
    // false.
    for (const auto* id : { "", "Level", "levels", "lev" })
        EXPECT_FALSE (settingsTable().write (settings, id, 9.0f)) << id;
    // A refused write must also leave the owner alone, so the settings are compared with freshly
    // made ones.
    EXPECT_EQ (valuesOf (settingsTable().read (settings)), valuesOf (settingsTable().read (Settings {})));
}
