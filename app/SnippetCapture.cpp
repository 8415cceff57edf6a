#include "app/SnippetCapture.h"

#include "effects/RenderGuards.h"
#include "plugins/PluginRenderCopy.h"

namespace
{
// The range's pieces, shared: a clip is kept without a copy of it in memory.
SourceAudio::SharedVersion rangeOf (const RenderedAudio& audio, Selection range)
{
    const auto count = (int) juce::jlimit<juce::int64> (0, audio.getNumSamples(), range.end - range.start);
    const auto start = (int) juce::jlimit<juce::int64> (0, audio.getNumSamples() - count, range.start);
    return audio.slice (start, count);
}

// Keeps clip on the worker, unless its render failed, then tells the message thread while the
// capture still exists.
void keepAndTell (const juce::WeakReference<SnippetCapture>& weak, const SourceAudio::Version& clip, double sampleRate,
                  const SnippetCapture::Keep& keep, const SnippetCapture::Kept& kept,
                  const juce::StringArray& pluginsLeftOut = {}, const juce::String& failure = {})
{
    if (renderguards::stopRequested())
        return; // cut short: incomplete
    const auto ok = failure.isEmpty() && clip.getNumSamples() > 0 && keep (clip, sampleRate);
    if (renderguards::stopRequested())
        return;
    juce::MessageManager::callAsync ([weak, ok, kept, pluginsLeftOut, failure]
                                     {
                                         if (weak.get() != nullptr)
                                             kept (ok, pluginsLeftOut, failure); });
}
} // namespace

SnippetCapture::~SnippetCapture()
{
    // No timeout: JUCE kills a pool thread that outlasts one. A render or a write gives up within
    // a tenth of a second of being asked.
    pool.removeAllJobs (true, -1);
    masterReference.clear();
}

bool SnippetCapture::capture (AudioDocument& document, Selection range, Keep keep, Kept told)
{
    // Counted until told, so that a quit waits for it as it waits for a save.
    ++capturesUnderway;
    Kept kept = [weak = juce::WeakReference<SnippetCapture> (this), told = std::move (told)] (bool ok, const juce::StringArray& pluginsLeftOut,
                                                                                              const juce::String& failure)
    {
        if (auto* self = weak.get())
            --self->capturesUnderway;
        told (ok, pluginsLeftOut, failure);
    };
    if (document.isRenderCurrent())
    {
        keepRange (document.getRenderedShare(), document.sampleRate, range, std::move (keep), std::move (kept));
        return true;
    }

    std::shared_ptr<AudioDocument::RenderSnapshot> snapshot = document.snapshotAsItIs();
    const auto generation = document.getRenderPipeline().getGeneration();
    document.whenRendered ([weak = juce::WeakReference<SnippetCapture> (this), docRef = juce::WeakReference<AudioDocument> (&document),
                            snapshot, generation, range, keep = std::move (keep), kept = std::move (kept)] (bool rendered)
                           {
                               auto* self = weak.get();
                               if (self == nullptr)
                                   return;
                               // Closed before its render landed: what was kept still holds the
                               // moment the user asked for.
                               auto* doc = docRef.get();
                               if (doc == nullptr || ! rendered)
                                   self->renderKept (snapshot, range, keep, kept);
                               // Unchanged since the capture: the landed render is that moment's audio.
                               else if (doc->getRenderPipeline().getGeneration() == generation)
                                   self->keepRange (doc->getRenderedShare(), doc->sampleRate, range, keep, kept);
                               else
                                   self->renderKept (snapshot, range, keep, kept); });
    return false;
}

void SnippetCapture::keepRange (SourceAudio::SharedVersion audio, double sampleRate, Selection range, Keep keep, Kept kept)
{
    // The job holds the range's pieces only, not the rest of the rendered audio.
    pool.addJob ([weak = juce::WeakReference<SnippetCapture> (this), clip = rangeOf (*audio, range), sampleRate, keep, kept]
                 {
                     juce::Thread::setCurrentThreadName ("Snippet store");
                     keepAndTell (weak, *clip, sampleRate, keep, kept); });
}

void SnippetCapture::renderKept (std::shared_ptr<AudioDocument::RenderSnapshot> snapshot, Selection range, Keep keep, Kept told)
{
    ++renderingKept;
    pool.addJob ([this, weak = juce::WeakReference<SnippetCapture> (this), snapshot, range, keep, told]
                 {
                     renderguards::yieldToTheWindow(); // the pool's one thread renders nothing else
                     juce::Thread::setCurrentThreadName ("Snippet render");
                     // Instances of its own: the document's render never waits for this one,
                     // and a document closed before its plug-in's render instance came leaves
                     // the plug-in in all the same.
                     const ScopedOwnPluginInstances ownInstances;
                     // A render that found no room, or that an effect could not render, is not
                     // the moment captured: nothing is kept, and the user is told why.
                     juce::String failure;
                     const auto clip = rangeOf (*AudioDocument::renderSnapshot (*snapshot, &failure), range);
                     // The pool ends its jobs before this object goes.
                     --renderingKept;
                     keepAndTell (weak, *clip, snapshot->sampleRate, keep, told, ownInstances.leftOut(), failure); });
}
