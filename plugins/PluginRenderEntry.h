#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

struct PreparedPluginRegion;

/**
    The render-only instance of one plug-in effect on a document, shared by the effect and all
    its render copies (a snippet's among them, which may outlive the document, and renders
    through an instance of its own: see ScopedOwnPluginInstances).

    A render takes the instance for a turn of its own: its state is loaded and the instance
    prepared for it on the message thread (JUCE's LV2 and VST3 hosts take those calls nowhere
    else), it processes its region on its worker, and the release is posted before the next turn
    can begin. A render that waits for a turn, or for the message thread, gives up once its
    worker is asked to stop; the message thread never waits for a turn, and the entry's lock is
    never held across a region.
*/
struct PluginRenderEntry : std::enable_shared_from_this<PluginRenderEntry>
{
    PluginRenderEntry() = default;

    /** Plug-in instances are deleted on the message thread, also when the last share goes on
        a render worker.
    */
    ~PluginRenderEntry();

    /** Installs a delivered render instance; the next turn loads its state into it. During a
        turn, the instance waits until that turn has ended. nullptr is ignored. Message thread.
    */
    void install (std::unique_ptr<juce::AudioPluginInstance> renderInstance);

    /** Notes that no render instance can be made. */
    void markRenderInstanceFailed();

    /** Installs a delivered instance, or notes that none could be made when it is nullptr. */
    void deliver (std::unique_ptr<juce::AudioPluginInstance> renderInstance);

    /** True once a render instance is installed; any thread. */
    bool hasRenderInstance() const noexcept { return instanceInstalled.load(); }

    /** True once making the render instance failed. */
    bool hasRenderInstanceFailed() const noexcept { return renderInstanceFailed.load(); }

    /** Whether a render left the plug-in out since the last call. */
    bool takeMissedRender() noexcept { return missedRender.exchange (false); }

    /** Renders range of buffer through the render instance in a turn of its own, loading the
        given state first unless version is the one the instance holds.

        Leaves the buffer as it was when there is no render instance, when the calling worker is
        asked to stop meanwhile, or on the message thread while another render has its turn.
    */
    void render (const juce::MemoryBlock& blob, juce::int64 version, juce::AudioBuffer<float>& buffer,
                 juce::Range<juce::int64> range, double sampleRate);

    /** The render instance the next turn uses, unless one arrives meanwhile; nullptr before
        the first delivery.
    */
    const juce::AudioPluginInstance* installedInstance();

    /** How often a render waiting for its turn looks whether it was asked to stop. */
    static constexpr int turnPollMs = 5;

private:
    // Held only for short steps, never across a region.
    std::mutex mutex;
    std::condition_variable turnEnded;
    // A render has the instance: its state, preparation and processing are that render's.
    bool turnTaken = false;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    // Delivered during a turn; takes the instance's place once no render uses it.
    std::unique_ptr<juce::AudioPluginInstance> arriving;
    // The state version last loaded into the instance; -1 for none.
    juce::int64 appliedVersion = -1;
    // The instance is prepared and its release has not come yet.
    bool instancePrepared = false;

    std::atomic<bool> renderInstanceFailed { false };
    std::atomic<bool> instanceInstalled { false };
    std::atomic<bool> missedRender { false };

    bool takeTurn();
    void endTurn (bool prepared);
    juce::AudioPluginInstance* prepareForTurn (const juce::MemoryBlock& blob, juce::int64 version,
                                               const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range,
                                               double sampleRate, PreparedPluginRegion& prepared);
    std::unique_ptr<juce::AudioPluginInstance> takeArrivingLocked();
    void releasePrepared();

    JUCE_DECLARE_NON_COPYABLE (PluginRenderEntry)
};
