#pragma once

#include "effects/Effect.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

// How a document's rendered audio is produced and handed to its readers: the generation that
// drops stale background results, the one-thread worker that renders snapshots for live
// adjustments, the atomically published buffer and the ring of retired buffers that keeps any
// buffer the audio thread may still hold from being released there. What to render (the source
// and the effect stack) stays with the document; the pipeline owns the buffers.
// Everything here runs on the message thread except what the worker is documented to touch.
class RenderPipeline
{
public:
    // What one background render works on; owned by the worker once it takes it.
    struct Snapshot
    {
        struct Item
        {
            std::unique_ptr<Effect> effect; // a render clone
            juce::int64 start = 0;
            juce::int64 end = 0;
            std::vector<int> channels;
        };

        // Shares the source as it was when the snapshot was made; never written.
        std::shared_ptr<const juce::AudioBuffer<float>> buffer;
        double sampleRate = 44100.0;
        juce::uint64 generation = 0;
        std::vector<Item> items;
        // Storage the render may overwrite (nothing else holds it), or null for fresh storage.
        std::shared_ptr<juce::AudioBuffer<float>> target;
    };

    // Told on the message thread.
    class Listener
    {
    public:
        virtual ~Listener() = default;
        // Another buffer has become the current rendered audio.
        virtual void renderedAudioPublished() = 0;
        // A background result was published or the busy flag changed.
        virtual void backgroundRenderChanged() = 0;
    };

    explicit RenderPipeline (Listener& listener);
    ~RenderPipeline();

    // Removes the worker's jobs, interrupting a running render, and waits for it to end. Results
    // already posted find the pipeline gone.
    void stop();

    // Raised before every synchronous render and with every snapshot: a background result is
    // published only while its generation is still the current one.
    juce::uint64 raiseGeneration() noexcept { return ++generation; }
    juce::uint64 getGeneration() const noexcept { return generation.load(); }

    // A copy of source to render into, in storage that nothing else holds: the retired buffer
    // that the next publication would release when no reader holds it any more, else a new one.
    std::shared_ptr<juce::AudioBuffer<float>> makeWorkingCopy (const juce::AudioBuffer<float>& source);

    // Full-length storage for the document to overwrite whole (an edit's new source): a spare
    // buffer, else one that makeWorkingCopy could take, else null.
    std::shared_ptr<juce::AudioBuffer<float>> takeStorage();
    // Keeps a buffer that nothing else holds (an edit's old source) as the spare, when there is
    // none yet, for the next render or edit to overwrite.
    void keepSpare (std::shared_ptr<juce::AudioBuffer<float>> storage);

    // Hands the snapshot to the worker, replacing one still waiting; sets the busy flag.
    void request (std::unique_ptr<Snapshot> snapshot);

    // Worker thread (or any thread): the snapshot's source with its items applied, written into
    // its target when it has one. Touches nothing but the snapshot.
    static juce::AudioBuffer<float> renderSnapshot (Snapshot& snapshot);

    // True from the first background request until the worker has drained every snapshot.
    bool isBusy() const noexcept { return busy; }
    // Takes the worker's lock: whether the worker is still taking snapshots.
    bool isWorkerRunning() const;

    // The current rendered audio; the plain reference stays valid on the message thread until
    // three further buffers have been published after its replacement.
    const juce::AudioBuffer<float>& current() const { return *std::atomic_load (&published); }
    std::shared_ptr<const juce::AudioBuffer<float>> share() const { return std::atomic_load (&published); }

    // Publishes buffer and parks the one it replaces in the ring.
    void publish (std::shared_ptr<const juce::AudioBuffer<float>> buffer);
    // As publish, for a buffer this pipeline rendered: its storage may be reused once it has
    // left the ring's protection and nothing else holds it.
    void publishRendered (std::shared_ptr<const juce::AudioBuffer<float>> buffer);

    // The ring slot the next publication fills.
    int getRetiredIndex() const noexcept { return retiredIndex; }

private:
    struct Retired
    {
        std::shared_ptr<const juce::AudioBuffer<float>> buffer;
        bool reusable = false;
    };

    void publishBuffer (std::shared_ptr<const juce::AudioBuffer<float>> buffer, bool reusable);
    std::shared_ptr<juce::AudioBuffer<float>> takeReusableBuffer();
    void runWorker();
    void postResult (std::shared_ptr<const juce::AudioBuffer<float>> buffer, juce::uint64 resultGeneration, bool rendered);
    void postSettled();
    void publishBackgroundResult (std::shared_ptr<const juce::AudioBuffer<float>> buffer, juce::uint64 resultGeneration, bool rendered);
    void settle();

    Listener& listener;
    std::shared_ptr<const juce::AudioBuffer<float>> published;
    std::array<Retired, 3> retired;
    int retiredIndex = 0;
    // The published buffer is one of ours to reuse later.
    bool publishedReusable = false;
    std::shared_ptr<juce::AudioBuffer<float>> spare;
    std::atomic<juce::uint64> generation { 0 };
    bool busy = false;
    mutable std::mutex mutex;
    std::unique_ptr<Snapshot> pendingSnapshot; // guarded by mutex
    bool workerRunning = false;                // guarded by mutex
    std::unique_ptr<juce::ThreadPool> pool;

    JUCE_DECLARE_WEAK_REFERENCEABLE (RenderPipeline)
    JUCE_DECLARE_NON_COPYABLE (RenderPipeline)
};
