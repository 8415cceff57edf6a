/*
 * Turns live effects into storable steps and storable steps back into effects. captureChain picks
 * one anchor among the chosen effects, tests the others against its region and passes those that
 * overlap to stepFromEffect in stack order. effectFromStep goes the other way: a step with a
 * plug-in description becomes a hosted plug-in, and any other is made by name and then given its
 * stored parameters. skippedQuestion words the count that captureChain leaves in skipped.
 */
#include "app/SnippetChains.h"

#include "document/EffectRendering.h"
#include "document/EffectSerialization.h"
#include "effects/ParametricEQ.h"
#include "plugins/PluginEffect.h"

#include <algorithm>

namespace snippetchains
{
namespace
{
    // Bands enough for the stored band parameters to find theirs; their own values follow.
    std::unique_ptr<Effect> equaliserFor (const juce::var& params)
    {
        // A default band is a flat peak at 1 kHz.
        const auto bands = juce::jlimit (1, 8, EffectSerialization::eqBandCountFromParams (params));
        return std::make_unique<ParametricEQ> (std::vector<ParametricEQ::Band> ((size_t) bands));
    }

    std::unique_ptr<Effect> pluginFromStep (const Snippet::EffectStep& step, PluginManager& plugins)
    {
        const auto xml = juce::parseXML (step.pluginXml);
        juce::PluginDescription description;
        if (xml == nullptr || ! description.loadFromXml (*xml))
            return nullptr;

        auto effect = std::make_unique<PluginEffect> (plugins, description);
        // A missing or undecodable state does not fail the step: the plug-in is returned without a
        // stored state.
        juce::MemoryBlock state;
        if (step.pluginState.isNotEmpty() && state.fromBase64Encoding (step.pluginState) && state.getSize() > 0)
            effect->setStateBlob (state);
        return effect;
    }

    // An instance without an effect does not count as chosen, which is what lets captureChain
    // dereference instance.effect.
    bool isChosen (const EffectInstance& instance, const std::vector<int>& chosenIds)
    {
        return instance.effect != nullptr && std::find (chosenIds.begin(), chosenIds.end(), instance.id) != chosenIds.end();
    }
} // namespace

Snippet::EffectStep stepFromEffect (const Effect& effect)
{
    Snippet::EffectStep step;
    step.effectName = effect.getName();
    step.params = EffectSerialization::paramsToVar (effect);
    if (const auto* plugin = dynamic_cast<const PluginEffect*> (&effect))
    {
        if (const auto xml = plugin->description.createXml())
            step.pluginXml = xml->toString();
        if (plugin->stateBlob.getSize() > 0)
            step.pluginState = plugin->stateBlob.toBase64Encoding();
    }
    return step;
}

// A plug-in step returns before the parameter loop, so its settings come from the state blob and
// its params are not applied here.
std::unique_ptr<Effect> effectFromStep (const Snippet::EffectStep& step, PluginManager& plugins)
{
    if (step.pluginXml.isNotEmpty())
        return pluginFromStep (step, plugins);

    auto effect = step.effectName == "EQ" ? equaliserFor (step.params)
                                          : EffectSerialization::createEffectByName (step.effectName);
    if (effect == nullptr)
        return nullptr;

    if (const auto* params = step.params.getArray())
        for (const auto& param : *params)
            if (param.isObject())
                effect->setParameter (param["id"].toString(), (float) (double) param["value"]);
    return effect;
}

Capture captureChain (const AudioDocument& doc, const std::vector<int>& chosenIds, int clickedId)
{
    Capture capture;
    // The first chosen effect is a provisional anchor, replaced if the clicked one is chosen too.
    // With stack 4, 7, 9 and 7 and 9 chosen, a click on 9 anchors 9, and a click on 4 leaves 7.
    const EffectInstance* anchor = nullptr;
    for (const auto& instance : doc.effects)
        if (isChosen (instance, chosenIds) && (anchor == nullptr || instance.id == clickedId))
        {
            anchor = &instance;
            if (instance.id == clickedId)
                break;
        }
    if (anchor == nullptr)
        return capture;

    const auto length = doc.getLength();
    const auto range = EffectRendering::resolveRange (anchor->region, length);
    for (const auto& instance : doc.effects)
    {
        if (! isChosen (instance, chosenIds))
            continue;
        // Regions that only touch do not overlap.
        const auto region = EffectRendering::resolveRange (instance.region, length);
        // With the anchor at 100 to 200, a region of 150 to 300 joins the chain; one of 200 to 300
        // is skipped, since 200 < 200 fails. The address test keeps the anchor even when its range
        // is empty and would fail the overlap test against itself.
        if (&instance == anchor || (range.getStart() < region.getEnd() && region.getStart() < range.getEnd()))
            capture.steps.push_back (stepFromEffect (*instance.effect));
        else
            ++capture.skipped;
    }
    return capture;
}

juce::String skippedQuestion (int skipped, int steps)
{
    return juce::String (skipped) + (skipped == 1 ? " selected effect doesn't" : " selected effects don't") + " overlap the chain's region. A snippet is a serial chain that processes one region, so " + (skipped == 1 ? "it" : "they") + " can't be included.\n\nContinue to save the " + juce::String (steps) + " overlapping effect" + (steps == 1 ? "" : "s") + ", or cancel and reselect.";
}
} // namespace snippetchains
