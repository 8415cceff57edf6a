#pragma once

#include "effects/Effect.h"

#include <functional>
#include <memory>
#include <vector>

// Every built-in effect as it is made, with the parameter list it must show at its defaults.
namespace effectcases
{
struct Row
{
    const char* id;
    const char* label;
    const char* unit;
    float value, min, max;
    juce::StringArray choices;
};

// Effects that share render rules are checked together.
enum class Family
{
    level,
    dynamicsEqReverb,
    modulationDriveDelay
};

struct EffectCase
{
    const char* name;
    Family family;
    std::function<std::unique_ptr<Effect>()> make;
    std::vector<Row> rows;
};

const std::vector<EffectCase>& all();

std::vector<const EffectCase*> of (Family family);
}
