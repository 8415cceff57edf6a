#pragma once

#include <juce_events/juce_events.h>

#include <type_traits>

// Moves listener from the broadcaster observed points at to next (either may be null, so
// passing nullptr stops listening): it stops hearing the old one before it hears the new, and
// nothing changes when they are the same.
template <typename Broadcaster>
void retargetChangeListener (Broadcaster*& observed, std::remove_reference_t<Broadcaster>* next, juce::ChangeListener& listener)
{
    if (next == observed)
        return;
    if (observed != nullptr)
        observed->removeChangeListener (&listener);
    observed = next;
    if (observed != nullptr)
        observed->addChangeListener (&listener);
}
