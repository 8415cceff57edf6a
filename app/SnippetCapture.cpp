#include "app/SnippetCapture.h"

#include "effects/RenderGuards.h"

namespace
{
juce::AudioBuffer<float> rangeOf (const RenderedAudio& audio, Selection range)
{
    const auto count = (int) juce::jlimit<juce::int64> (0, audio.getNumSamples(), range.end - range.start);
    const auto start = (int) juce::jlimit<juce::int64> (0, audio.getNumSamples() - count, range.start);
    return audio.copyRange (start, count);
}
} // namespace

SnippetCapture::~SnippetCapture()
{
    // No timeout: JUCE kills a pool thread that outlasts one. A render gives up within a tenth
    // of a second of being asked.
    pool.removeAllJobs (true, -1);
    masterReference.clear();
}

void SnippetCapture::capture (AudioDocument& document, Selection range, Taken taken)
{
    if (document.isRenderCurrent())
    {
        taken (document.copyRenderedRange (range.start, range.end - range.start), document.sampleRate);
        return;
    }

    std::shared_ptr<AudioDocument::RenderSnapshot> kept = document.snapshotAsItIs();
    const auto generation = document.getRenderPipeline().getGeneration();
    document.whenRendered ([weak = juce::WeakReference<SnippetCapture> (this), docRef = juce::WeakReference<AudioDocument> (&document),
                            kept, generation, range, taken = std::move (taken)] (bool rendered)
                           {
                               auto* self = weak.get();
                               if (self == nullptr)
                                   return;
                               // Closed before its render landed: what was kept still holds the
                               // moment the user asked for.
                               auto* doc = docRef.get();
                               if (doc == nullptr || ! rendered)
                                   self->renderKept (kept, range, taken);
                               // Unchanged since the capture: the landed render is that moment's audio.
                               else if (doc->getRenderPipeline().getGeneration() == generation)
                                   taken (doc->copyRenderedRange (range.start, range.end - range.start), doc->sampleRate);
                               else
                                   self->renderKept (kept, range, taken); });
}

void SnippetCapture::renderKept (std::shared_ptr<AudioDocument::RenderSnapshot> kept, Selection range, Taken taken)
{
    pool.addJob ([weak = juce::WeakReference<SnippetCapture> (this), kept, range, taken]
                 {
                     renderguards::yieldToTheWindow(); // the pool's one thread renders nothing else
                     juce::Thread::setCurrentThreadName ("Snippet render");
                     auto clip = rangeOf (*AudioDocument::renderSnapshot (*kept), range);
                     if (renderguards::stopRequested())
                         return; // cut short: incomplete
                     const auto rate = kept->sampleRate;
                     juce::MessageManager::callAsync ([weak, clip = std::move (clip), rate, taken]() mutable
                                                      {
                                                          if (weak.get() != nullptr)
                                                              taken (std::move (clip), rate); }); });
}
