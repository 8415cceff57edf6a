#pragma once

#include "document/AudioDocument.h"
#include "document/Selection.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <functional>

// Takes the audio of a selection as the document holds it when the user captures it. With the
// render current that is the rendered range, at once. While a render is pending, the document
// as it is then (its source, shared, and a copy of its stack) is kept: once the render lands,
// the range comes from it when nothing changed meanwhile, else from a render of what was kept
// on this object's worker. Message thread only, except that worker.
class SnippetCapture
{
public:
    // Message thread: the clip and its rate.
    using Taken = std::function<void (juce::AudioBuffer<float> clip, double sampleRate)>;

    SnippetCapture() = default;
    // A render of a kept moment still running gives up; its clip is dropped.
    ~SnippetCapture();

    // range is within the document. A document that closes before its render lands has its
    // kept moment rendered on the worker.
    void capture (AudioDocument& document, Selection range, Taken taken);

    // Whether a kept moment is being rendered.
    bool isRendering() const { return pool.getNumJobs() > 0; }

private:
    void renderKept (std::shared_ptr<AudioDocument::RenderSnapshot> kept, Selection range, Taken taken);

    juce::ThreadPool pool { 1 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (SnippetCapture)
    JUCE_DECLARE_NON_COPYABLE (SnippetCapture)
};
