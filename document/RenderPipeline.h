#pragma once

#include "effects/Effect.h"
#include "storage/AudioRelease.h"
#include "storage/PlaybackFeed.h"
#include "storage/SourceAudio.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <limits>
#include <memory>

namespace renderguards
{
class ScopedRenderFailures;
}
#include <mutex>
#include <vector>

// The rendered audio follows the source's rule one level up: it is a SourceAudio::Version too,
// the source's own pieces where no effect applies and rendered pieces over the ranges where one
// does, so a document without effects holds its source and nothing more, and an effect over a
// region adds that region's audio, not a copy of the file. Every reader reads a range of it
// through Version::read (a block at a time where it needs contiguous samples); it never changes,
// so any thread may read a version it holds a share of.
using RenderedAudio = SourceAudio::Version;

// How a document's rendered audio is produced and handed to its readers: the generation that
// drops stale background results, the one-thread worker that renders snapshots for live
// adjustments, the published version and the ones it replaced. What to render (the source and
// the effect stack) stays with the document.
//
// What is kept: the published version, and a replaced one only while a reader may still hold
// it. The playback blocks read the version through the document's playback record, which keeps
// it until every block that may have begun with it has ended; a plain reference taken here on
// the message thread stays valid until this thread returns to its event loop or until the next
// publication after its replacement, whichever comes first; a reader that holds a share (a
// view's cache, an export, a snippet) keeps it as long as it holds that share.
// Then it goes at once, away from the window, without waiting for a later change: a document
// holds its source and the render of its current stack, or only its source with no effect left.
// Of the results of a background render only the latest generation's is published; an older one
// is dropped as it lands, and a render that a newer change overtook gives up unfinished. While a
// render runs, the version it will replace stays published until it lands.
//
// The bound this gives, resident on 180 minutes of 48 kHz stereo (release build), after any
// sequence of edits, effect placements, parameter changes, undos and redos, at rest: with
// effects, the source plus one render of the stack plus a quarter of the audio (what edits and
// the history add); with none, 1.25 times the audio. While a render runs, at most one more
// render on top of that.
//
// A render that cannot get storage for its stretches (AudioStorage::NoRoom: neither memory nor
// the disk cache has room, checked for all of them before the first is made) is not published:
// the version before it stays. One whose effect
// could not render its range is published to show what it can, and is not current. Either way
// the waiters are told that it did not render, and getFailure() says what failed and why until
// a later render lands.
//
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

    // Hands the snapshot to the worker, replacing one still waiting; sets the busy flag. A render
    // still running gives up at its next stop check: its result is of an older generation and
    // could never be published, so no change waits behind it. (A drag shows results by
    // rendering its newest snapshot once it pauses.)
    void request (std::unique_ptr<Snapshot> snapshot);

    // For a change that needs no background render (nothing left to apply, a synchronous render):
    // drops a waiting snapshot and makes a running render give up, since neither result could be
    // published any more.
    void cancelRenders();

    // One effect to apply over a range of the rendered audio.
    struct Application
    {
        Effect* effect = nullptr;
        juce::Range<juce::int64> range;
        const std::vector<int>* channels = nullptr;
    };
    // Any thread: source with the applications laid over it in order. Only the ranges they
    // cover are copied and rendered, each stretch where they meet or overlap as one buffer; the
    // rest stays the source's own pieces. Gives up between applications (and inside the effects
    // that ask) when renderguards::stopRequested() says so, and reports how far it is to progress
    // when given. Throws AudioStorage::NoRoom when the stretches cannot be stored.
    static SourceAudio::SharedVersion renderOver (const SourceAudio::SharedVersion& source, const std::vector<Application>& applications,
                                                  double sampleRate, std::atomic<float>* progress = nullptr);
    // The bytes of the buffers a render over audio of numChannels by length makes for effects
    // over these ranges, one per stretch (renderOver): its whole need of storage, which it has
    // before it writes anything (AudioStorage::requireRoomFor).
    static std::vector<size_t> bytesToRender (int numChannels, juce::int64 length, std::vector<juce::Range<juce::int64>> ranges);
    // Worker thread (or any thread): the snapshot's source with its items applied (renderOver).
    // Touches nothing but the snapshot.
    static SourceAudio::SharedVersion renderSnapshot (Snapshot& snapshot, std::atomic<float>* progress = nullptr);
    // Why a render is not the stack's, in the user's words: what its effects that could not
    // render said (empty when none failed).
    static juce::String failureOf (const renderguards::ScopedRenderFailures& failures);

    // True from the first background request until the worker has drained every snapshot.
    bool isBusy() const noexcept { return busy; }

    // Whether the published buffer is the render of the current generation (not an older
    // render, nor the source standing in while the render runs).
    bool isCurrent() const noexcept { return publishedGeneration.load() == generation.load(); }
    // Message thread: whether the current generation's render failed, so none will come for it.
    bool hasFailedCurrent() const noexcept { return failedGeneration == generation.load(); }
    // How far the running background render is, 0 to 1.
    float getProgress() const noexcept { return progress.load (std::memory_order_relaxed); }
    // Message thread: whenCurrent (true) once the published buffer is current (at once when it
    // is); whenCurrent (false) when the pipeline stops first or the render fails.
    void whenCurrent (std::function<void (bool rendered)> callback);

    // Why the last render did not become the published render of the stack.
    struct Failure
    {
        enum class Cause
        {
            none,
            // An effect could not render its range: what it could is published, not current.
            effect,
            // Neither memory nor the disk cache had room: the version before it stays.
            noRoom
        };
        Cause cause = Cause::none;
        // In the user's words: the effect's own, or AudioStorage's.
        juce::String why;
        // Counts the failures, so that a reader tells one from the next of the same words.
        juce::uint64 number = 0;

        bool isEmpty() const noexcept { return cause == Cause::none; }
    };
    // Message thread: the last render's failure, until a later render is published.
    const Failure& getFailure() const noexcept { return failure; }
    // Takes the worker's lock: whether the worker is still taking snapshots.
    bool isWorkerRunning() const;

    // Message thread: the current rendered audio. The plain reference stays valid until this
    // thread returns to its event loop or the next change after its replacement.
    const RenderedAudio& current() const { return *published; }
    SourceAudio::SharedVersion share() const { return published; }

    // Publishes audio, the render of the current generation, and retires the version it replaces.
    void publish (SourceAudio::SharedVersion audio);
    // As publish, for audio that only stands in until the current render lands (the source,
    // when the last render no longer has the document's length or channels).
    void publishStandIn (SourceAudio::SharedVersion audio);

    // Message thread: a render of the current generation could not be stored; what stays
    // published is not current, the waiters are told it did not render, and getFailure() holds
    // why until the next publication.
    void fail (const juce::String& why);

    // Versions replaced and not let go of yet: none once this thread has returned to its event
    // loop for a moment (while no playback block runs).
    size_t getNumRetired() const noexcept { return retired.size(); }

    // Message thread, once the pipeline has stopped: hands the published version and the
    // replaced ones to batch, leaving an empty version published.
    void releaseAllInto (AudioRelease::Batch& batch);

private:
    void publishVersion (SourceAudio::SharedVersion audio, juce::uint64 matchesGeneration);
    void tellWaiters (bool rendered);
    void runWorker();
    void postResult (SourceAudio::SharedVersion audio, juce::uint64 resultGeneration, bool complete, juce::String effectFailure);
    void postSettled();
    void postFailure (juce::String why, juce::uint64 resultGeneration);
    void publishBackgroundResult (SourceAudio::SharedVersion&& audio, juce::uint64 resultGeneration, bool complete,
                                  const juce::String& effectFailure);
    void settle();
    // Records the current generation's failure and tells the waiters that no render comes.
    void recordFailure (Failure::Cause cause, const juce::String& why);

    Listener& listener;
    SourceAudio::SharedVersion published;
    RetiredShares retired;
    std::atomic<juce::uint64> generation { 0 };
    // The generation whose render failed (an effect could not finish, or no room): none will
    // come for it, so a reader asking for it is told at once. Message thread.
    juce::uint64 failedGeneration = std::numeric_limits<juce::uint64>::max();
    // The generation the published buffer renders; behind generation while a render is pending.
    std::atomic<juce::uint64> publishedGeneration { 0 };
    std::atomic<float> progress { 0.0f };
    std::vector<std::function<void (bool)>> currentWaiters;
    Failure failure;
    bool busy = false;
    mutable std::mutex mutex;
    std::unique_ptr<Snapshot> pendingSnapshot; // guarded by mutex
    bool workerRunning = false;                // guarded by mutex
    // Set to make the render in progress give up; cleared when the worker takes a snapshot.
    std::atomic<bool> interruptRender { false };
    std::unique_ptr<juce::ThreadPool> pool;

    JUCE_DECLARE_WEAK_REFERENCEABLE (RenderPipeline)
    JUCE_DECLARE_NON_COPYABLE (RenderPipeline)
};
