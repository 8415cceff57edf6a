#include "plugins/PluginEditorWatch.h"

#include <algorithm>
#include <cmath>

namespace
{
// A parameter the plug-in reads as NaN would otherwise count as moved at every look.
bool sameValue (float a, float b)
{
    return a == b || (std::isnan (a) && std::isnan (b));
}

// Whether two state blobs hold the same bytes; JUCE 7.0.5's MemoryBlock comparison hands memcmp
// null pointers when both are empty.
bool sameBytes (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    return a.getSize() == b.getSize() && (a.isEmpty() || a == b);
}
}

void PluginEditorWatch::noteParameters (const juce::AudioProcessor& processor)
{
    seenValues.clear();
    for (const auto* parameter : processor.getParameters())
        seenValues.push_back (parameter->getValue());
}

bool PluginEditorWatch::parametersMoved (const juce::AudioProcessor& processor)
{
    const auto& parameters = processor.getParameters();
    bool moved = (size_t) parameters.size() != seenValues.size();
    for (int i = 0; i < parameters.size() && ! moved; ++i)
        moved = ! sameValue (parameters[i]->getValue(), seenValues[(size_t) i]);
    if (moved)
        noteParameters (processor);
    return moved;
}

bool PluginEditorWatch::stateReadDue() const
{
    return juce::Time::getMillisecondCounterHiRes() >= nextStateReadMs;
}

juce::MemoryBlock PluginEditorWatch::readState (juce::AudioProcessor& processor)
{
    const auto startedMs = juce::Time::getMillisecondCounterHiRes();
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    const auto readMs = juce::Time::getMillisecondCounterHiRes() - startedMs;
    nextStateReadMs = startedMs + std::max ((double) stateReadIntervalMs, readMs / stateReadShare);
    return state;
}

bool PluginEditorWatch::heldStill (const juce::MemoryBlock& read)
{
    if (sameBytes (read, changingState))
        return true;
    changingState = juce::MemoryBlock (read);
    return false;
}

void PluginEditorWatch::forgetChange()
{
    changingState.reset();
}
