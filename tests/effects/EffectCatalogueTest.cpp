/*
 * Checks that effects are created by exact name only, and that the placeholder for an unresolved
 * effect passes audio through, ignores parameters and keeps its data when cloned.
 */
#include "effects/EffectCatalogue.h"
#include "effects/Fade.h"
#include "effects/NeuralDenoise.h"
#include "effects/UnresolvedEffect.h"

#include <gtest/gtest.h>

TEST (EffectCatalogue, OnlyExactCatalogueNamesCreateEffects)
{
    // Near misses count as unknown: a lower-case initial, a trailing space and an empty name must
    // all give null.
    for (const auto* name : { "Overdub", "gain", "", "EQ ", "Unknown effect", "Unavailable effect" })
        EXPECT_EQ (EffectSerialization::createEffectByName (name), nullptr) << name;

    // One class serves both fade names, which differ in direction. The cast to a reference throws
    // if another type comes back.
    EXPECT_EQ (dynamic_cast<Fade&> (*EffectSerialization::createEffectByName ("Fade In")).direction, 0);
    EXPECT_EQ (dynamic_cast<Fade&> (*EffectSerialization::createEffectByName ("Fade Out")).direction, 1);
    EXPECT_EQ (dynamic_cast<NeuralDenoise&> (*EffectSerialization::createEffectByName ("Denoise")).maxAttenuationDb, 100.0f);
}

TEST (EffectCatalogue, PlaceholderRendersNothingAndCopiesWhatItHolds)
{
    UnresolvedEffect placeholder (juce::JSON::parse (R"({"name": "Warp"})"), "Warp", "Warp", "Not here.");
    placeholder.setParameter ("anything", 1.0f);
    EXPECT_TRUE (placeholder.getParameters().empty());

    juce::AudioBuffer<float> buffer (1, 4);
    buffer.clear();
    buffer.setSample (0, 1, 0.5f);
    placeholder.apply (buffer, { 0, 4 }, 48000.0);
    EXPECT_EQ (buffer.getSample (0, 1), 0.5f);

    const auto copy = placeholder.clone();
    const auto& cloned = dynamic_cast<UnresolvedEffect&> (*copy);
    EXPECT_EQ (cloned.getName(), "Warp");
    EXPECT_EQ (cloned.effectName, "Warp");
    EXPECT_EQ (cloned.reason, "Not here.");
    // Comparing the text on one line shows that the clone still holds the parsed object.
    EXPECT_EQ (juce::JSON::toString (cloned.json, true), R"({"name": "Warp"})");
    EXPECT_EQ (UnresolvedEffect().getName(), "Unavailable effect");
}
