#pragma once

#include "document/AudioConvert.h"
#include "document/AudioExport.h"
#include "document/DocumentRecords.h"
#include "document/GrowingAudio.h"
#include "document/HistoryStack.h"
#include "document/PlaybackFeed.h"
#include "document/Selection.h"
#include "document/SourceAudio.h"
#include "effects/Effect.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

struct PluginRenderEntry;
namespace juce { class AudioPluginInstance; }

// One open audio file or project: the untouched source audio, the non-destructive effect
// stack, notes, beat grid, undo history and the rendered audio that playback, export and
// views read. Members are public; everything runs on the message thread except what the
// render worker and the audio thread are documented to touch.
class AudioDocument : public juce::ChangeBroadcaster
{
public:
    // Everything that restores a document; moved in by loadState.
    struct DocumentState
    {
        juce::AudioBuffer<float> audio;
        double sampleRate = 44100.0;
        int bitsPerSample = 16;
        juce::AudioChannelSet channelLayout;
        AudioConvert::DownmixMap downmix;
        std::vector<EffectInstance> effects;
        int nextEffectId = 1;
        std::vector<Annotation> annotations;
        int nextAnnotationId = 1;
        BeatGrid beatGrid;

        DocumentState() = default;
        DocumentState (DocumentState&&) = default;
        DocumentState& operator= (DocumentState&&) = default;
    };

    // What one background render works on; owned by the worker once it takes it.
    struct RenderSnapshot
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
    };

    AudioDocument();
    ~AudioDocument() override;

    // Loading and whole-document state
    bool loadWav (const juce::File& audioFile);
    // As above; on failure error says why ("Could not read: " + the file's path ...).
    bool loadWav (const juce::File& audioFile, juce::String& error);
    void setAudio (juce::AudioBuffer<float> buffer, double newSampleRate, int newBitsPerSample);
    void loadState (DocumentState&& state);
    void markClean();

    // Saving the rendered audio to an audio file, in the format its extension names
    bool save (const juce::File& file, const AudioExport::ExportOptions& options, juce::String& error) const;
    bool save (const juce::File& file, double targetSampleRate, int bitDepth, int oggQuality) const;

    // Rendered and source audio
    // A plain reference to the current rendered audio, for short uses on the message thread:
    // it stays valid until three further buffers have been published after its replacement.
    const juce::AudioBuffer<float>& getBuffer() const;
    // A share of the current rendered audio for readers that span edits or threads.
    std::shared_ptr<const juce::AudioBuffer<float>> getBufferShare() const;
    juce::AudioChannelSet getChannelLayout() const;
    juce::AudioBuffer<float> copyRange (juce::int64 start, juce::int64 count) const;
    juce::AudioBuffer<float> copyRenderedRange (juce::int64 start, juce::int64 count) const;
    juce::int64 getLength() const { return source.getNumSamples(); }

    // Source primitives used by the history; no render, no message.
    void replaceRange (juce::int64 start, const juce::AudioBuffer<float>& audio);
    void removeRange (juce::int64 start, juce::int64 count);
    void insertRange (juce::int64 position, const juce::AudioBuffer<float>& samples);
    void setSourceAndRate (juce::AudioBuffer<float> audio, double newSampleRate);

    // Stereo downmix
    void resetDownmixToDefault();
    void publishDownmix();
    void setDownmixMap (AudioConvert::DownmixMap map);

    // Render pipeline
    void render();
    void renderOrSchedule (bool async);
    void startAsyncRender();
    void renderWorker();
    static juce::AudioBuffer<float> renderSnapshot (RenderSnapshot& snapshot);
    void publishAsyncRender (std::shared_ptr<const juce::AudioBuffer<float>> buffer, juce::uint64 generation);
    void asyncRenderSettled();
    void publishRendered (std::shared_ptr<const juce::AudioBuffer<float>> buffer);
    void requestClipStrip();

    // Effect stack: lookup
    EffectInstance* find (int id);
    const EffectInstance* find (int id) const;
    int indexOfEffect (int id) const;
    juce::Range<juce::int64> resolveRegion (const EffectInstance& instance) const;

    // Effect stack: placing and removing
    int applyEffect (Effect& effect, Selection selection, std::vector<int> channels);
    std::vector<int> applyEffects (std::vector<std::unique_ptr<Effect>> effectList, Selection selection, std::vector<int> channels);
    void insertEffectAt (int index, EffectInstance instance);
    void removeEffect (int id);
    void removeEffects (const std::vector<int>& ids);
    EffectInstance takeEffectAt (int index);

    // Effect stack: switching, settings, channels, regions, order
    void setEffectEnabled (int id, bool enabled, bool async);
    void setAllEffectsEnabled (bool enabled, bool async);
    void setEnabledInternal (int id, bool enabled);
    void setEffectParameter (int id, const juce::String& paramId, float value, bool recordUndo, float previousValue, bool async);
    void setParamInternal (int id, const juce::String& paramId, float value);
    void replaceEffect (int id, std::unique_ptr<Effect> effect, const juce::String& undoName, bool async);
    void setEffectInternal (int id, std::unique_ptr<Effect> effect);
    void setEffectChannels (int id, std::vector<int> channels, bool recordUndo, std::vector<int> previousChannels, bool async);
    void setChannelsInternal (int id, std::vector<int> channels);
    void setEffectRegion (int id, juce::int64 start, juce::int64 end, bool recordUndo, EffectRegion previous, bool async);
    void moveEffect (int id, int toIndex, bool recordUndo, int fromIndex, bool async);
    void moveEffectInternal (int fromIndex, int toIndex);
    void applyRegionStates (const std::vector<EffectRegionState>& states);
    std::vector<EffectRegionState> snapshotRegions() const;

    // Hosted plug-ins hook in here when an instance enters the stack.
    void attachPluginIfNeeded (EffectInstance& instance);

    // Hosted plug-ins: render entries, the editor's callbacks, retries and undoable states.
    void retryUnavailablePlugin (int id);
    void onPluginRenderInstanceReady (int id, std::shared_ptr<PluginRenderEntry> entry,
                                      std::unique_ptr<juce::AudioPluginInstance> renderInstance);
    void commitPluginState (int id, juce::MemoryBlock before, juce::MemoryBlock after);
    void applyPluginState (int id, const juce::MemoryBlock& state);
    // Whether a plug-in that the next render applies has no usable render instance while its
    // editing instance works: background renders would leave it out, so it renders here.
    bool pluginsNeedSynchronousRender() const;

    // Notes and beat grid: the plain changes the history replays; no history, no message.
    void addAnnotationInternal (Annotation note);
    void removeAnnotationInternal (int id);
    void setAnnotationTextInternal (int id, juce::String text);
    void setAnnotationRangeInternal (int id, juce::int64 start, juce::int64 end);
    void setAnnotationLaneInternal (int id, int lane);
    void restoreAnnotations (std::vector<Annotation> notes);
    void setBeatGridInternal (BeatGrid grid);

    // History
    void undo();
    void redo();

    // Recording: the source grows block by block while the take runs; the effect stack and
    // history start empty and the full render happens once, at the end.
    void beginRecording (int numChannels, double newSampleRate, int newBitsPerSample);
    void appendRecorded (const juce::AudioBuffer<float>& block);
    void endRecording();
    // Views hold off background reads of the audio while this is true.
    bool isRecording() const noexcept { return recording; }

    // Notes and beat grid: the user's and the agent's changes, each with its history step.
    // None of them renders: notes and the grid do not touch the audio.
    int addAnnotation (juce::int64 start, juce::int64 end, juce::String text, juce::String author);
    int addAnnotationProvisional (juce::int64 start, juce::int64 end, juce::String author);
    void commitNewAnnotation (int id, juce::String text);
    void discardAnnotation (int id);
    int nextAnnotationRow() const;
    void setAnnotationText (int id, juce::String text);
    void setAnnotationRange (int id, juce::int64 start, juce::int64 end, bool commit, juce::int64 previousStart, juce::int64 previousEnd);
    void moveAnnotation (int id, int row);
    void commitAnnotationOrder (std::vector<std::pair<int, int>> before);
    void deleteAnnotation (int id);
    void deleteAnnotations (const std::vector<int>& ids);
    void setBeatGrid (BeatGrid grid, juce::String author);
    void clearBeatGrid();

    // Destructive edits: effect regions and notes follow the audio; one undo step each.
    void reconcileForDelete (juce::int64 start, juce::int64 end);
    void reconcileForInsert (juce::int64 position, juce::int64 count);
    void deleteSelection (Selection selection);
    Selection insertBuffer (juce::int64 position, const juce::AudioBuffer<float>& clip, double clipSampleRate, Selection selection);
    void insertSilence (juce::int64 position, juce::int64 count);

    // The process-wide audio clipboard.
    static bool hasClipboard();
    void copySelection (Selection selection);
    void cutSelection (Selection selection);
    Selection pasteAt (juce::int64 position, Selection selection);

    // Whole-document channel and sample-rate conversions; one undo step each.
    void convertChannels (int numChannels);
    void resampleTo (double newSampleRate);
    void setLayoutInternal (juce::AudioChannelSet layout, AudioConvert::DownmixMap map);

    SourceAudio source;
    // The source with the stack applied; the source itself, shared, while no effect changes it.
    std::shared_ptr<const juce::AudioBuffer<float>> rendered;
    std::array<std::shared_ptr<const juce::AudioBuffer<float>>, 3> retiredBuffers;
    int retiredIndex = 0;
    std::vector<EffectInstance> effects;
    int nextEffectId = 1;
    std::map<int, std::shared_ptr<PluginRenderEntry>> renderEntries;
    std::vector<Annotation> annotations;
    int nextAnnotationId = 1;
    BeatGrid beatGrid;
    int clipStripRequests = 0;
    double sampleRate = 44100.0;
    int bitsPerSample = 16;
    juce::AudioChannelSet channelLayout;
    AudioConvert::DownmixMap downmix;
    std::shared_ptr<const AudioConvert::DownmixMap> publishedDownmix;
    std::atomic<int> downmixVersion { 0 };
    juce::File file;
    juce::String displayName; // set by the shell; the core never reads it
    bool dirty = false;
    juce::CriticalSection audioLock;
    HistoryStack history;
    juce::AudioFormatManager formatManager;
    std::atomic<juce::uint64> renderGeneration { 0 };
    bool renderBusy = false;
    std::mutex renderMutex;
    std::unique_ptr<RenderSnapshot> pendingSnapshot;
    bool workerRunning = false;
    std::unique_ptr<juce::ThreadPool> renderPool;
    // What the playback engine reads, republished with every rendered buffer or downmix.
    PlaybackFeed playbackFeed;

private:
    void publishPlayback();
    void renderSynchronously();
    void resetStackAndHistory();
    std::unique_ptr<RenderSnapshot> makeSnapshot();
    void postRenderResult (std::shared_ptr<const juce::AudioBuffer<float>> buffer, juce::uint64 generation);
    void postSettled();
    EffectInstance makeInstance (std::unique_ptr<Effect> effect, const Selection& range, std::vector<int> channels);
    void placeInstance (EffectInstance instance);
    Annotation* findAnnotation (int id);
    int placeNewNote (juce::int64 start, juce::int64 end, juce::String text, juce::String author);
    // The notes without those still being written, which no history step holds.
    std::vector<Annotation> committedAnnotations() const;
    void forgetProvisional (int id);

    GrowingAudio recordingAudio;
    bool recording = false;
    // Ids of notes added provisionally and neither committed nor discarded yet.
    std::vector<int> provisionalNotes;

    // Edit helpers
    bool hasPlacementsOrNotes() const { return ! effects.empty() || ! annotations.empty(); }
    void removeForEdit (const Selection& range);
    void pushReconcile (std::vector<EffectRegionState> regionsBefore, std::vector<Annotation> notesBefore, const juce::String& name);
    Selection insertClip (juce::int64 position, const juce::AudioBuffer<float>& clip, double clipSampleRate,
                          Selection selection, const juce::String& name);
    void rescalePositions (double ratio);
    void sortAnnotationsAndRaiseNextId();

    // A region drag in progress: the state from before its first call and the state its last
    // call left.
    struct RegionGesture
    {
        EffectRegionState start;
        EffectRegionState left;
    };
    std::optional<RegionGesture> regionGesture;
    EffectRegionState regionGestureStart (const EffectInstance& instance, const EffectRegion& previous) const;

    JUCE_DECLARE_WEAK_REFERENCEABLE (AudioDocument)
    JUCE_DECLARE_NON_COPYABLE (AudioDocument)
};
