#pragma once

#include "document/AudioDocument.h"
#include "document/Selection.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>

// Takes the audio of a selection as the document holds it when the user captures it, and keeps
// it on this object's worker, so that a long selection is neither copied nor written on the
// message thread; what it holds meanwhile is a share of the selection's pieces, never a copy. With the render current that is the rendered range, shared at once. While a
// render is pending, the document as it is then (its source, shared, and a copy of its stack)
// is kept: once the render lands, the range comes from it when nothing changed meanwhile, else
// from a render of what was kept, on the worker, through plug-in instances of that render's own.
class SnippetCapture
{
public:
    // Worker: keeps the clip (writes it); whether that worked.
    using Keep = std::function<bool (const SourceAudio::Version& clip, double sampleRate)>;
    // Message thread: told once the clip was kept, or could not be, with the names of the
    // plug-ins its render had to leave out (their instances could not be made), and why its
    // audio could not be had (no room for its render, an effect that could not render; empty
    // when it was: then kept says whether it was kept).
    using Kept = std::function<void (bool kept, const juce::StringArray& pluginsLeftOut, const juce::String& failure)>;

    SnippetCapture() = default;
    // A render or a keep still running gives up; its clip is dropped.
    ~SnippetCapture();

    // range is within the document. A document that closes before its render lands has its
    // kept moment rendered on the worker. True when the clip comes from the current render, so
    // that the user is still where they asked for it once it is kept.
    bool capture (AudioDocument& document, Selection range, Keep keep, Kept kept);

    // Whether a kept moment is being rendered.
    bool isRendering() const { return renderingKept.load() > 0; }
    // Message thread: whether a clip captured has not yet been told kept (or not), also while
    // it waits for its document's render.
    bool isBusy() const noexcept { return capturesUnderway > 0; }

private:
    void keepRange (SourceAudio::SharedVersion audio, double sampleRate, Selection range, Keep keep, Kept kept);
    void renderKept (std::shared_ptr<AudioDocument::RenderSnapshot> kept, Selection range, Keep keep, Kept told);

    juce::ThreadPool pool { 1 };
    std::atomic<int> renderingKept { 0 };
    int capturesUnderway = 0; // message thread

    JUCE_DECLARE_WEAK_REFERENCEABLE (SnippetCapture)
    JUCE_DECLARE_NON_COPYABLE (SnippetCapture)
};
