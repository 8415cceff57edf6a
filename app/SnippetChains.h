#pragma once

#include "document/AudioDocument.h"
#include "document/SnippetLibrary.h"

#include <memory>
#include <vector>

class PluginManager;

// Effect chains as the snippet store keeps them: steps taken from a document's stack, and
// effects made again from steps.
namespace snippetchains
{
// One step for this effect: its name, every parameter with its label, unit and choices, and
// for a hosted plug-in its description and state.
Snippet::EffectStep stepFromEffect (const Effect& effect);

// The effect a step describes, with its stored settings; null when nothing can be made of it
// (a name outside the catalogue, a plug-in description that does not parse).
std::unique_ptr<Effect> effectFromStep (const Snippet::EffectStep& step, PluginManager& plugins);

// The chosen effects of a stack that make one chain: those over the anchor's region, where
// the anchor is the clicked one or else the first chosen in stack order. Steps follow the
// stack; chosen effects beside the region are counted as skipped.
struct Capture
{
    std::vector<Snippet::EffectStep> steps;
    int skipped = 0;
};
Capture captureChain (const AudioDocument& doc, const std::vector<int>& chosenIds, int clickedId);

// The question asked before a chain leaves some chosen effects out.
juce::String skippedQuestion (int skipped, int steps);
} // namespace snippetchains
