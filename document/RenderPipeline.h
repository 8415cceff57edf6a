#pragma once

#include "document/SourceAudio.h"
#include "effects/Effect.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// How a document's rendered audio is produced and handed to its readers: the generation that
// drops stale background results, the one-thread worker that renders snapshots for live
// adjustments, the atomically published buffer and the retired buffers, each kept until no
// playback block that began before its replacement can still read it, so that the audio
// thread never releases one and never reads one released. What to render (the source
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

        // The source's version when the snapshot was made.
        SourceAudio::SharedVersion buffer;
        double sampleRate = 44100.0;
        juce::uint64 generation = 0;
        std::vector<Item> items;
        // Storage the render may overwrite (nothing else holds it), or null for fresh storage.
        std::shared_ptr<juce::AudioBuffer<float>> target;
        // False when an item cannot render yet and will leave its effect out (a plug-in whose
        // render instance has not arrived): the result then only stands in, and is not current.
        bool complete = true;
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

    // Drops a waiting snapshot, makes a running render give up at its next stop check and waits
    // for the worker to end, however long that takes: a render thread is never killed, for its
    // stack may still be in use (work it handed to other threads). Results already posted find
    // the pipeline gone.
    void stop();

    // Raised before every synchronous render and with every snapshot: a background result is
    // published only while its generation is still the current one.
    juce::uint64 raiseGeneration() noexcept { return ++generation; }
    juce::uint64 getGeneration() const noexcept { return generation.load(); }

    // A contiguous copy of source to render into, in storage that nothing else holds (see
    // takeStorage), else a new one.
    std::shared_ptr<juce::AudioBuffer<float>> makeWorkingCopy (const SourceAudio::Version& source);

    // Full-length storage for the document to overwrite whole: the spare, else a retired buffer
    // of ours that no reader can hold any more, else null.
    std::shared_ptr<juce::AudioBuffer<float>> takeStorage();

    // Hands the snapshot to the worker, replacing one still waiting; sets the busy flag. A render
    // still running gives up at its next stop check: its result is of an older generation and
    // could never be published, so no change waits behind it. (A drag shows results by
    // rendering its newest snapshot once it pauses.)
    void request (std::unique_ptr<Snapshot> snapshot);

    // For a change that needs no background render (nothing left to apply, a synchronous render):
    // drops a waiting snapshot and makes a running render give up, since neither result could be
    // published any more.
    void cancelRenders();

    // Worker thread (or any thread): the snapshot's source with its items applied, written into
    // its target when it has one. Touches nothing but the snapshot; gives up between items (and
    // inside the effects that ask) when renderguards::stopRequested() says so, and reports how
    // far it is to progress when given.
    static juce::AudioBuffer<float> renderSnapshot (Snapshot& snapshot, std::atomic<float>* progress = nullptr);

    // True from the first background request until the worker has drained every snapshot.
    bool isBusy() const noexcept { return busy; }

    // Whether the published buffer is the render of the current generation (not an older
    // render, nor the source standing in while the render runs).
    bool isCurrent() const noexcept { return publishedGeneration.load() == generation.load(); }
    // How far the running background render is, 0 to 1.
    float getProgress() const noexcept { return progress.load (std::memory_order_relaxed); }
    // Message thread: whenCurrent (true) once the published buffer is current (at once when it
    // is); whenCurrent (false) when the pipeline stops first.
    void whenCurrent (std::function<void (bool rendered)> callback);
    // Takes the worker's lock: whether the worker is still taking snapshots.
    bool isWorkerRunning() const;

    // The current rendered audio; the plain reference stays valid on the message thread until
    // the next change after its replacement (the next render or publication).
    const juce::AudioBuffer<float>& current() const { return *std::atomic_load (&published); }
    std::shared_ptr<const juce::AudioBuffer<float>> share() const { return std::atomic_load (&published); }

    // Publishes buffer, the render of the current generation, and retires the one it replaces.
    void publish (std::shared_ptr<const juce::AudioBuffer<float>> buffer);
    // As publish, for a buffer that only stands in until the current render lands (the source,
    // when the last render no longer has the document's length or channels).
    // A stand-in this pipeline copied is reusable like a render.
    void publishStandIn (std::shared_ptr<const juce::AudioBuffer<float>> buffer, bool reusable = false);
    // As publish, for a buffer this pipeline rendered: its storage may be reused once no
    // reader can hold it any more.
    void publishRendered (std::shared_ptr<const juce::AudioBuffer<float>> buffer);

    // Buffers replaced and not yet released, and the spare. Once playback blocks have passed,
    // these are the buffer the latest publication replaced, any a reader still shares, and a
    // spare only while no reusable buffer waits.
    size_t getNumRetired() const noexcept { return retired.size() + (spare != nullptr ? 1 : 0); }
    // Whether the next render has storage whose pages are already mapped: the spare, or a
    // replaced render of ours that will become it.
    bool hasStorageReady() const noexcept { return spare != nullptr || hasReusableRetired(); }

private:
    struct Retired
    {
        std::shared_ptr<const juce::AudioBuffer<float>> buffer;
        bool reusable = false;
        std::uint64_t stamp = 0; // the playback clock when it was replaced
    };

    // Releases what no reader can hold any more among the first count retired buffers; keeps one
    // reusable buffer as the spare.
    void reclaimRetired (size_t count);
    bool hasReusableRetired() const noexcept;
    // When the next render of long audio would have to take fresh pages (no spare, and no
    // reusable buffer waiting to become one), makes a spare of the published size ready on a
    // thread of its own: fresh pages of an hour take seconds to touch, which no edit may spend
    // on the message thread.
    void prepareSpareIfNeeded();
    static void makeSpareReady (juce::WeakReference<RenderPipeline> pipeline, int numChannels, int numSamples);

    void publishBuffer (std::shared_ptr<const juce::AudioBuffer<float>> buffer, bool reusable, juce::uint64 matchesGeneration);
    void tellWaiters (bool rendered);
    void runWorker();
    void postResult (std::shared_ptr<const juce::AudioBuffer<float>> buffer, juce::uint64 resultGeneration, bool rendered,
                     bool complete);
    void postSettled();
    void publishBackgroundResult (std::shared_ptr<const juce::AudioBuffer<float>> buffer, juce::uint64 resultGeneration,
                                  bool rendered, bool complete);
    void settle();

    Listener& listener;
    std::shared_ptr<const juce::AudioBuffer<float>> published;
    std::vector<Retired> retired;
    // The published buffer is one of ours to reuse later.
    bool publishedReusable = false;
    std::shared_ptr<juce::AudioBuffer<float>> spare;
    std::atomic<juce::uint64> generation { 0 };
    // The generation the published buffer renders; behind generation while a render is pending.
    std::atomic<juce::uint64> publishedGeneration { 0 };
    std::atomic<float> progress { 0.0f };
    std::vector<std::function<void (bool)>> currentWaiters;
    bool busy = false;
    mutable std::mutex mutex;
    std::unique_ptr<Snapshot> pendingSnapshot; // guarded by mutex
    bool workerRunning = false;                // guarded by mutex
    // Set to make the render in progress give up; cleared when the worker takes a snapshot.
    std::atomic<bool> interruptRender { false };
    std::unique_ptr<juce::ThreadPool> pool;
    std::unique_ptr<juce::ThreadPool> sparePool;
    bool sparePending = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (RenderPipeline)
    JUCE_DECLARE_NON_COPYABLE (RenderPipeline)
};
