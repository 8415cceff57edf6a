#pragma once

#include "effects/Effect.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class PluginManager;

/**
    The render-only instance of one plug-in effect on a document, shared by the effect and all
    its render copies.

    The instance is used only under the mutex, and its state, prepare and release calls are made
    on the message thread (JUCE's LV2 and VST3 hosts take them nowhere else): a render copy on
    the worker has the instance prepared there, and only processes it.
*/
struct PluginRenderEntry : std::enable_shared_from_this<PluginRenderEntry>
{
    /** Held for as long as a render uses the instance. */
    std::mutex mutex;

    /** The render instance; nullptr until one is delivered. Under the mutex. */
    std::unique_ptr<juce::AudioPluginInstance> instance;

    /** The state version last loaded into the instance; -1 for none. Under the mutex. */
    juce::int64 appliedVersion = -1;

    /** The render instance could not be made: background renders cannot apply this plug-in,
        so they leave it out and its document says so.
    */
    std::atomic<bool> renderInstanceFailed { false };

    /** Whether instance is set. The message thread asks this without the mutex, which a
        background render holds for as long as it runs.
    */
    std::atomic<bool> instanceInstalled { false };

    /** A background render ran before the render instance was there and left the plug-in out. */
    std::atomic<bool> missedRender { false };

    PluginRenderEntry() = default;

    /** Plug-in instances are deleted on the message thread, also when the last share goes on
        the render worker.
    */
    ~PluginRenderEntry();

    /** Installs a delivered render instance; the next render loads its state into it. */
    void install (std::unique_ptr<juce::AudioPluginInstance> renderInstance);

    /** Notes that no render instance can be made. */
    void markRenderInstanceFailed();

    /** True once a render instance is installed; any thread, without the mutex. */
    bool hasRenderInstance() const noexcept { return instanceInstalled.load(); }

    /** True once making the render instance failed. */
    bool hasRenderInstanceFailed() const noexcept { return renderInstanceFailed.load(); }

    /** Whether a render left the plug-in out since the last call. */
    bool takeMissedRender() noexcept { return missedRender.exchange (false); }

    /** Renders range of buffer through the render instance with the given state, loading the
        state only when version is not the one last applied.

        Leaves the buffer as it was when there is no render instance, or when the calling worker
        is asked to stop meanwhile.
    */
    void render (const juce::MemoryBlock& blob, juce::int64 version, juce::AudioBuffer<float>& buffer,
                 juce::Range<juce::int64> range, double sampleRate);

private:
    // Counts installed instances, so that a render prepared for one never processes the next.
    juce::uint64 installs = 0;
    // The instance is prepared and its release has not come yet.
    bool instancePrepared = false;

    void releaseOnMessageThread (juce::uint64 preparedInstall);

    JUCE_DECLARE_NON_COPYABLE (PluginRenderEntry)
};

/**
    A hosted plug-in on an effect stack.

    It keeps which plug-in it is and its settings as an opaque state blob with a version; it owns
    the editing instance (the one whose editor the user sees) and shares a render entry with its
    render copies. Edits made in the plug-in's own editor are gathered into one commit 150 ms
    after the last of a burst. Message thread, apart from what its render copies do.
*/
class PluginEffect : public Effect,
                     public juce::AudioProcessorListener,
                     public juce::Timer
{
public:
    /** Called on the message thread whenever the plug-in's state changed (live, for views). */
    std::function<void()> onChange;

    /** Called once a burst of edits in the plug-in's editor has settled, with the state
        before the burst and after it, for one undoable step.
    */
    std::function<void (juce::MemoryBlock before, juce::MemoryBlock after)> onCommit;

    /** Makes instances of this plug-in; outlives the effect. */
    PluginManager* manager = nullptr;

    /** Which plug-in this is. */
    juce::PluginDescription description;

    /** The plug-in's current settings as its own opaque state. */
    juce::MemoryBlock stateBlob;

    /** The state as of the last commit: what an undo of the next commit returns to. */
    juce::MemoryBlock committedBlob;

    /** Rises with every change of stateBlob, so a render loads a state only once. */
    std::atomic<juce::int64> stateVersion { 1 };

    /** The editing instance; nullptr until made, or while the plug-in is unavailable. */
    std::unique_ptr<juce::AudioPluginInstance> instance;

    /** The render instance this effect's render copies share. */
    std::shared_ptr<PluginRenderEntry> renderEntry;

    /** The plug-in could not be loaded on this machine; its state is kept as it was. */
    bool unavailable = false;

    /** True while the effect listens to the editing instance's changes. */
    bool listening = false;

    /** True while the effect itself changes the instance, so its reports are no user edit. */
    bool applyingState = false;

    /** An effect for the described plug-in, without an instance yet. Message thread. */
    PluginEffect (PluginManager& manager, juce::PluginDescription description);

    /** Stops listening and releases the instance. Message thread. */
    ~PluginEffect() override;

    /** The plug-in's own name. */
    juce::String getName() const override { return description.name; }

    /** Renders through the editing instance; leaves the audio as it was without one, or while
        unavailable. Message thread.
    */
    void apply (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate) override;

    /** A new effect for the same plug-in with the same state, without an instance. */
    std::unique_ptr<Effect> clone() const override;

    /** A copy that renders through the shared render instance with the current state, on any
        thread; a pass-through while unavailable.
    */
    std::unique_ptr<Effect> cloneForRender() const override;

    /** The editing instance's first maxListedParameters parameters as "p<index>", normalised
        0..1; none without an instance.
    */
    std::vector<Param> getParameters() const override;

    /** Sets parameter "p<index>" (normalised 0..1) on the editing instance and captures the new
        state; other ids, and any id without an instance, are ignored.
    */
    void setParameter (const juce::String& id, float value) override;

    /** How warnings, lanes and the inspector name the plug-in: name, version, maker and format. */
    juce::String identityString() const;

    /** Whether two state blobs hold the same bytes. (JUCE 7.0.5's MemoryBlock comparison hands
        memcmp null pointers when both are empty.)
    */
    static bool sameState (const juce::MemoryBlock& a, const juce::MemoryBlock& b);

    /** Makes the editing instance when there is none and loads the state into it; false when
        the plug-in cannot be made. Message thread.
    */
    bool ensureInstance (double sampleRate, int blockSize);

    /** Takes an instance made elsewhere as the editing instance and loads the state into it
        (or takes the instance's state when there is none yet). nullptr is ignored.
    */
    void adoptInstance (std::unique_ptr<juce::AudioPluginInstance> newInstance);

    /** Reads the editing instance's state into stateBlob and raises the version. */
    void captureBlobFromInstance();

    /** Replaces the state (as an undo or a loaded project does), without a commit, and loads it
        into the editing instance.
    */
    void setStateBlob (const juce::MemoryBlock& blob);

    /** Background renders can apply this plug-in: a render instance is installed in the entry. */
    bool rendersInBackground() const;

    /** The editing instance works but no render instance could be made: renders leave the
        plug-in out (it is marked unavailable), and whoever needs it is told why.
    */
    bool rendersOnlyInItsEditor() const;

    /** What follows the plug-in's name when rendersOnlyInItsEditor(). */
    static constexpr const char* noBackgroundRenderReason =
        "could not be loaded a second time to render in the background, so the audio leaves it out. "
        "Remove it, or click Rescan in its inspector to try again.";

    /** A parameter changed in the plug-in; reports from other threads are posted to the
        message thread.
    */
    void audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float newValue) override;

    /** The plug-in changed otherwise (a preset, its latency); handled as a parameter change. */
    void audioProcessorChanged (juce::AudioProcessor*, const juce::AudioProcessorListener::ChangeDetails&) override;

    /** Ends a burst of edits: settles the instance and commits the state if it changed. */
    void timerCallback() override;

    /** How long after the last edit of a burst the burst is committed. */
    static constexpr int commitDelayMs = 150;

    /** The most parameters getParameters lists: the inspector and the agent need no more. */
    static constexpr int maxListedParameters = 64;

private:
    juce::WeakReference<PluginEffect> weakThis;
    double instanceSampleRate = 48000.0;
    // The editing instance is still prepared from settling its parameters, so settling again
    // need not prepare it (which rebuilds an LV2 plug-in and its open editor view).
    bool preparedBySettling = false;

    void takeInstance (std::unique_ptr<juce::AudioPluginInstance> newInstance);
    void stopListening();
    void handleReportedChange();
    void onReportedChange();
    bool settleInstanceState();
    void settleParameters();
    void releaseSettledInstance();

    JUCE_DECLARE_WEAK_REFERENCEABLE (PluginEffect)
};
