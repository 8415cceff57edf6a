#pragma once

#include "effects/Effect.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class PluginManager;

// The render-only instance of one plug-in effect on a document, shared by the effect and all
// its render copies. The instance is used only under the mutex, and its state, prepare and
// release calls are made on the message thread (JUCE's LV2 and VST3 hosts take them nowhere
// else): a render copy on the worker has the instance prepared there, and only processes it.
struct PluginRenderEntry : std::enable_shared_from_this<PluginRenderEntry>
{
    std::mutex mutex;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::int64 appliedVersion = -1;
    // The render instance could not be made: background renders cannot apply this plug-in,
    // so its document renders it through the editing instance instead.
    std::atomic<bool> renderInstanceFailed { false };
    // Whether instance is set. The message thread asks this without the mutex, which a
    // background render holds for as long as it runs.
    std::atomic<bool> instanceInstalled { false };
    // A background render ran before the render instance was there and left the plug-in out.
    std::atomic<bool> missedRender { false };

    PluginRenderEntry() = default;
    // Plug-in instances are deleted on the message thread, also when the last share goes on
    // the render worker.
    ~PluginRenderEntry();

    // Installs a delivered render instance; the next render loads its state into it.
    void install (std::unique_ptr<juce::AudioPluginInstance> renderInstance);
    void markRenderInstanceFailed();
    bool hasRenderInstance() const noexcept { return instanceInstalled.load(); }
    bool hasRenderInstanceFailed() const noexcept { return renderInstanceFailed.load(); }
    // Whether a render left the plug-in out since the last call.
    bool takeMissedRender() noexcept { return missedRender.exchange (false); }

    // Renders range of buffer through the render instance with the given state, loading the
    // state only when version is not the one last applied. Leaves the buffer as it was when
    // there is no render instance, or when the calling worker is asked to stop meanwhile.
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

// A hosted plug-in on an effect stack. It keeps which plug-in it is and its settings as an
// opaque state blob with a version; it owns the editing instance (the one whose editor the user
// sees) and shares a render entry with its render copies. Edits made in the plug-in's own
// editor are gathered into one commit 150 ms after the last of a burst.
class PluginEffect : public Effect,
                     public juce::AudioProcessorListener,
                     public juce::Timer
{
public:
    std::function<void()> onChange;
    std::function<void (juce::MemoryBlock before, juce::MemoryBlock after)> onCommit;
    PluginManager* manager = nullptr;
    juce::PluginDescription description;
    juce::MemoryBlock stateBlob;
    juce::MemoryBlock committedBlob;
    std::atomic<juce::int64> stateVersion { 1 };
    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::shared_ptr<PluginRenderEntry> renderEntry;
    bool unavailable = false;
    bool listening = false;
    bool applyingState = false;

    PluginEffect (PluginManager& manager, juce::PluginDescription description);
    ~PluginEffect() override;

    juce::String getName() const override { return description.name; }
    void apply (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate) override;
    std::unique_ptr<Effect> clone() const override;
    std::unique_ptr<Effect> cloneForRender() const override;
    std::vector<Param> getParameters() const override;
    void setParameter (const juce::String& id, float value) override;

    // How warnings, lanes and the inspector name the plug-in.
    juce::String identityString() const;

    // Whether two state blobs hold the same bytes. (JUCE 7.0.5's MemoryBlock comparison hands
    // memcmp null pointers when both are empty.)
    static bool sameState (const juce::MemoryBlock& a, const juce::MemoryBlock& b);

    bool ensureInstance (double sampleRate, int blockSize);
    void adoptInstance (std::unique_ptr<juce::AudioPluginInstance> newInstance);
    void captureBlobFromInstance();
    void setStateBlob (const juce::MemoryBlock& blob);

    // Background renders can apply this plug-in: a render instance is installed in the entry.
    bool rendersInBackground() const;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float newValue) override;
    void audioProcessorChanged (juce::AudioProcessor*, const juce::AudioProcessorListener::ChangeDetails&) override;
    void timerCallback() override;

    static constexpr int commitDelayMs = 150;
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
