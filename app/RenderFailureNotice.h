#pragma once

#include "document/AudioDocument.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Tells the user, once each, in a box over the window, why a document's audio did not become
// what its stack should make: an effect that could not render its range, a render or a
// conversion that found no room in memory or on disk. Nothing else shows these; the document
// only keeps why. Message thread only.
class RenderFailureNotice : private juce::ChangeListener
{
public:
    RenderFailureNotice (AudioDocument& document, juce::Component& window);
    ~RenderFailureNotice() override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void tellRenderFailure();
    void tellConversionFailure();

    AudioDocument& document;
    juce::Component& window;
    // The number of the render failure last told: the pipeline keeps a failure until a later
    // render lands, and a failure is told once.
    juce::uint64 toldFailure = 0;

    JUCE_DECLARE_NON_COPYABLE (RenderFailureNotice)
};
