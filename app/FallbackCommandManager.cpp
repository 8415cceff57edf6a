/*
 * Searches from the focused component up through its parents for a command target, and returns
 * fallbackTarget, null until set, when none is found.
 */
#include "app/FallbackCommandManager.h"

juce::ApplicationCommandTarget* FallbackCommandManager::getFirstCommandTarget (juce::CommandID)
{
    for (auto* component = juce::Component::getCurrentlyFocusedComponent(); component != nullptr;
         component = component->getParentComponent())
        if (auto* target = dynamic_cast<juce::ApplicationCommandTarget*> (component))
            return target;

    return fallbackTarget;
}
