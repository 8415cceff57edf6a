#pragma once

#include "document/AudioDocument.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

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
    void tellEffectFailure();
    void tellStorageFailures();

    AudioDocument& document;
    juce::Component& window;
    // The failed render last told: a failure stays readable until the next render lands, and
    // that failed render stays published until then.
    std::weak_ptr<const SourceAudio::Version> toldRender;
    // The pipeline keeps its failure until the next publication: told while it lasts.
    bool renderRoomTold = false;

    JUCE_DECLARE_NON_COPYABLE (RenderFailureNotice)
};
