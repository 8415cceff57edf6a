#pragma once

#include "effects/Effect.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class PluginManager;
struct PluginRenderEntry;

/**
    While one lives, the render copies of plug-in effects that render on this thread do so
    through instances of their own, made for that render, rather than through the render
    instance they share with their document: a render whose result is kept as it comes out (the
    moment a snippet captured) then neither holds up the document's renders nor waits for them,
    and keeps its plug-ins when the document closed before its render instance came. A plug-in
    whose instance cannot be made is left out of the audio and named in leftOut(). Only on a
    worker thread, which waits for the message thread to make the instances.
*/
class ScopedOwnPluginInstances
{
public:
    ScopedOwnPluginInstances() noexcept;
    ~ScopedOwnPluginInstances();

    /** The names of the plug-ins this render left out, each once. */
    const juce::StringArray& leftOut() const noexcept { return pluginsLeftOut; }

    /** The calling thread's innermost scope, or nullptr. */
    static ScopedOwnPluginInstances* current() noexcept;

    /** Notes a plug-in the render left out. */
    void noteLeftOut (const juce::String& name);

private:
    ScopedOwnPluginInstances* previous;
    juce::StringArray pluginsLeftOut;

    JUCE_DECLARE_NON_COPYABLE (ScopedOwnPluginInstances)
};

/** The render copy of a plug-in effect: renders through entry with the given state and version
    on any thread (see PluginRenderEntry), or through an instance of its own that manager makes
    within ScopedOwnPluginInstances; without an entry, the plug-in is unavailable and the audio
    stays as it was.
*/
std::unique_ptr<Effect> makePluginRenderCopy (std::shared_ptr<PluginRenderEntry> entry, juce::MemoryBlock state,
                                              juce::int64 version, juce::PluginDescription description,
                                              juce::WeakReference<PluginManager> manager);
