#pragma once

#include "document/AudioConvert.h"
#include "document/AudioExport.h"
#include "document/ClipAdaptations.h"
#include "document/DocumentRecords.h"
#include "document/FormatConversions.h"
#include "document/GrowingAudio.h"
#include "document/HistoryStack.h"
#include "document/RenderPipeline.h"
#include "document/Selection.h"
#include "effects/Effect.h"
#include "storage/PlaybackFeed.h"
#include "storage/SourceAudio.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

class GestureRecorder;
struct PluginRenderEntry;
namespace AudioFileReading
{
struct Audio;
}
namespace juce
{
class AudioPluginInstance;
}

// One open audio file or project: the untouched source audio, the non-destructive effect
// stack, notes, beat grid, undo history and the rendered audio that playback, export and
// views read. Members are public; everything runs on the message thread except what the
// render worker and the audio thread are documented to touch.
//
// When the audio is rendered: every change (an edit, a placement, a parameter, an undo, a
// loaded project) takes effect in the model at once, in the order made, and the render of the
// stack over the source follows on the render worker, so the message thread never waits for
// an effect. A newer change makes a render still running give up; the rendered audio is then
// the render of the latest generation only. Until it lands the previous render stays published
// (or the source stands in, when the change altered the length or channels) and
// isRenderCurrent() is false. Whatever must hold the document as it is now (an export, a
// measurement, a clip taken from the rendered audio, the assistant's next tool) waits for it
// through whenRendered, or says that it waits; the views show that a render is pending.
// A render that has to leave an effect out (a plug-in whose render-only instance has not come
// yet) is shown meanwhile but is not current either. With nothing to apply the source's own
// version is published at once (see SourceAudio for how edits share the audio between versions,
// and RenderedAudio for what a render adds), and a render still running stops. A replaced
// render goes once its readers let go; RenderPipeline states that rule and the memory bound it
// gives. A closing document's audio is freed away from the window.
class AudioDocument : public juce::ChangeBroadcaster
{
public:
    // Everything that restores a document; moved in by loadState.
    struct DocumentState
    {
        juce::AudioBuffer<float> audio;
        // The audio as the budgeted storage holds it (a project's, decoded there); where set, it
        // is the document's audio in place of audio.
        SourceAudio::SharedBuffer storedAudio;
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
    using RenderSnapshot = RenderPipeline::Snapshot;

    AudioDocument();
    ~AudioDocument() override;

    // Loading and whole-document state
    bool loadWav (const juce::File& audioFile);
    // As above; on failure error says why ("Could not read: " + the file's path ...).
    bool loadWav (const juce::File& audioFile, juce::String& error);
    // The second half of loadWav, for audio a worker read with AudioFileReading::readFile: it
    // becomes the whole document, which has no file, effects or history afterwards.
    void adoptAudio (AudioFileReading::Audio&& audio);
    void setAudio (juce::AudioBuffer<float> buffer, double newSampleRate, int newBitsPerSample);
    void loadState (DocumentState&& state);
    void markClean();

    // Saving the rendered audio to an audio file, in the format its extension names
    bool save (const juce::File& file, const AudioExport::ExportOptions& options, juce::String& error) const;
    bool save (const juce::File& file, double targetSampleRate, int bitDepth, int oggQuality) const;
    // The first half of save, for an export written on another thread: the same checks with
    // the same errors (nothing, with error set, while the document cannot be exported), and
    // the rendered audio shared with the options, rate and depth it is written with.
    // AudioExport::writePrepared writes it.
    std::optional<AudioExport::PreparedExport> prepareExport (const juce::File& file, const AudioExport::ExportOptions& options,
                                                              juce::String& error) const;

    // Rendered and source audio
    // A plain reference to the current rendered audio (see RenderedAudio), for short uses on the
    // message thread: it stays valid until that thread returns to its event loop or the next
    // change after its replacement.
    const RenderedAudio& getRendered() const;
    // Message thread: a share of the current rendered audio, for readers that span edits or
    // threads.
    SourceAudio::SharedVersion getRenderedShare() const;
    juce::AudioChannelSet getChannelLayout() const;
    juce::AudioBuffer<float> copyRange (juce::int64 start, juce::int64 count) const;
    juce::AudioBuffer<float> copyRenderedRange (juce::int64 start, juce::int64 count) const;
    juce::int64 getLength() const { return source.getNumSamples(); }

    // Stereo downmix
    void setDownmixMap (AudioConvert::DownmixMap map);

    // Render pipeline: a synchronous render on this thread (immediate timing only), a background
    // request, and publication of a buffer made elsewhere.
    void render();
    void startAsyncRender();
    // Any thread: the snapshot's render. failure, when given, says why it is not the stack's
    // render (no room for it, an effect that could not render), else is left empty; a render
    // that found no room is empty.
    static SourceAudio::SharedVersion renderSnapshot (RenderSnapshot& snapshot, juce::String* failure = nullptr);
    // What a render of the document as it is now works on (the source shared, the stack cloned),
    // for a reader that must keep this moment's audio while later changes render.
    std::unique_ptr<RenderSnapshot> snapshotAsItIs() const;
    void publishRendered (SourceAudio::SharedVersion audio);
    void requestClipStrip();
    // Where renders run: on the worker (the program), or within the change that asks for them,
    // live adjustments excepted (tools and tests that read the rendered audio right after a
    // change). A document takes the default when it is made.
    enum class RenderTiming
    {
        background,
        immediate
    };
    static void setDefaultRenderTiming (RenderTiming timing);
    static RenderTiming getDefaultRenderTiming();
    void setRenderTiming (RenderTiming timing) { renderTiming = timing; }
    // Whether the published audio is the render of the document as it is now.
    bool isRenderCurrent() const noexcept { return renderPipeline.isCurrent(); }
    // How far the pending render is, 0 to 1.
    float getRenderProgress() const noexcept { return renderPipeline.getProgress(); }
    // Message thread: callback (true) once the published audio is the render of the document as
    // it then is (at once when it already is); callback (false) when the document closes first.
    void whenRendered (std::function<void (bool rendered)> callback);
    // True while a render is pending; the shell shows its render indicator meanwhile. A render
    // that failed (no room, an effect that could not finish) is not pending: none will come.
    bool isRenderBusy() const noexcept
    {
        return renderPipeline.isBusy() || (! renderPipeline.isCurrent() && ! renderPipeline.hasFailedCurrent());
    }
    const RenderPipeline& getRenderPipeline() const noexcept { return renderPipeline; }

    // Effect stack: lookup
    EffectInstance* find (int id);
    const EffectInstance* find (int id) const;
    int indexOfEffect (int id) const;
    // One parameter of an effect on the stack as its parameter table reports it now; none when
    // the effect or the parameter is gone.
    std::optional<Effect::Param> findEffectParameter (int effectId, const juce::String& paramId) const;

    // Effect stack: placing and removing. A stack holds at most ProjectBounds::maxEffects, so
    // that every project the program saves opens again; placing past that places nothing. A
    // placement whose render would find no room in memory or on disk places nothing either,
    // leaves the document as it was and why in storageFailure; those return -1 or nothing.
    bool hasRoomForEffects (size_t count) const noexcept;
    static juce::String stackFullMessage();
    int applyEffect (Effect& effect, Selection selection, std::vector<int> channels);
    std::vector<int> applyEffects (std::vector<std::unique_ptr<Effect>> effectList, Selection selection, std::vector<int> channels);
    void removeEffect (int id);
    void removeEffects (const std::vector<int>& ids);
    // Effect stack: switching, settings, channels, regions, order
    void setEffectEnabled (int id, bool enabled, bool async);
    void setAllEffectsEnabled (bool enabled, bool async);
    void setEffectParameter (int id, const juce::String& paramId, float value, bool recordUndo, float previousValue, bool async);
    void replaceEffect (int id, std::unique_ptr<Effect> effect, const juce::String& undoName, bool async);
    void setEffectChannels (int id, std::vector<int> channels, bool recordUndo, std::vector<int> previousChannels, bool async);
    void setEffectRegion (int id, juce::int64 start, juce::int64 end, bool recordUndo, EffectRegion previous, bool async);
    void moveEffect (int id, int toIndex, bool recordUndo, int fromIndex, bool async);
    std::vector<EffectRegionState> snapshotRegions() const;
    // The effect whose change could not render for want of room in memory or on disk (its lane
    // says so; the render before the change stays); -1 when the last change rendered, is still
    // rendering, or was not the change of one effect.
    int effectLeftUnrendered() const noexcept;

    // Hosted plug-ins: render entries, the editor's callbacks, retries and undoable states.
    void retryUnavailablePlugin (int id);
    void onPluginRenderInstanceReady (int id, std::shared_ptr<PluginRenderEntry> entry,
                                      std::unique_ptr<juce::AudioPluginInstance> renderInstance);
    void commitPluginState (int id, juce::MemoryBlock before, juce::MemoryBlock after);
    // Whether a plug-in that the next render applies is still waiting for its render instance:
    // a background render meanwhile leaves it out, so its result is not current.
    bool pluginAwaitsRenderInstance() const;
    // Why the document cannot be rendered as it is, in the program's words (a plug-in that
    // cannot render off the message thread, which the render leaves out); empty when it can.
    juce::String renderProblem() const;

    // History. A live gesture still running (a knob turn, a drag, a burst of wheel steps) and
    // what the open plug-in editors hold are recorded as steps of their own first, so an undo
    // takes them back rather than the step before them.
    void undo();
    void redo();
    // Records every live gesture's changes so far as its own step; the gestures run on.
    void recordLiveGestures();
    // Set by whoever shows the plug-ins' editors: takes what they show and have not yet handed
    // to the document (an LV2 editor's edit that waits for a block, a burst not yet committed),
    // each edit an undo step.
    std::function<void()> editorsTakeEdits;
    // What a save, an export and a snippet do first: the open editors' edits become the
    // document's.
    void takeOpenEditorsEdits();
    // What an undo and a redo do first: the live gestures and the open editors' edits become
    // steps of their own.
    void recordEditsUnderWay();

    // Recording: the source grows block by block while the take runs; the effect stack and
    // history start empty and the full render happens once, at the end.
    void beginRecording (int numChannels, double newSampleRate, int newBitsPerSample);
    // False once the take can grow no more (it reached the longest a document holds, or
    // neither memory nor disk has room for more of it): what fits is kept, the rest dropped, and
    // recordingStopped says why. The caller then ends the take.
    bool appendRecorded (const juce::AudioBuffer<float>& block);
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
    void deleteSelection (Selection selection);
    // An insertion told through inserted (the range the clip took) adapts a clip of another rate
    // or channel count on a worker and lands later as the same one undo step, the window free
    // meanwhile (ClipAdaptations); it returns an empty range at position then. Without it the
    // adaptation runs here and the range is returned. A clip whose copy or adaptation finds no
    // room in memory or on disk changes nothing and leaves why in storageFailure (inserted is
    // not told).
    Selection insertBuffer (juce::int64 position, const juce::AudioBuffer<float>& clip, double clipSampleRate, Selection selection,
                            std::function<void (Selection)> inserted = {});
    void insertSilence (juce::int64 position, juce::int64 count);

    // The process-wide audio clipboard.
    static bool hasClipboard();
    void copySelection (Selection selection);
    void cutSelection (Selection selection);
    // As insertBuffer, for audio nobody writes any more (a snippet read on a worker), which the
    // document then shares rather than copies.
    Selection insertAudio (juce::int64 position, SourceAudio::SharedVersion clip, double clipSampleRate, Selection selection,
                           std::function<void (Selection)> inserted = {});
    // As insertBuffer, for the clipboard's audio.
    Selection pasteAt (juce::int64 position, Selection selection, std::function<void (Selection)> pasted = {});
    // As pasteAt with pasted, for a caller that waits for the paste however long its clip takes
    // to adapt (the assistant): closed is told in place of pasted when the document closes
    // first, noRoom with why when the adapted clip finds no room in memory or on disk (the
    // document as it was), and the number returned withdraws the paste (withdrawPaste) until it
    // has landed; 0 when it landed at once.
    juce::uint64 pasteWhenAdapted (juce::int64 position, Selection selection, std::function<void (Selection)> pasted,
                                   std::function<void()> closed, std::function<void (const juce::String&)> noRoom);
    bool withdrawPaste (juce::uint64 ticket) { return clipAdaptations.withdraw (ticket); }
    // Whether a paste or insertion waits for its clip to be adapted.
    bool isAdaptingClip() const noexcept { return clipAdaptations.isPending(); }

    // Whole-document channel and sample-rate conversions; one undo step each. One whose result
    // has no room in memory or on disk changes nothing and leaves why in storageFailure.
    void convertChannels (int numChannels);
    void resampleTo (double newSampleRate);
    // The same computed on a worker and adopted later on the message thread, in the order asked
    // and from the source as it then is (see FormatConversions), so the window keeps answering
    // through a long file. Closing the document abandons them.
    void convertChannelsInBackground (int numChannels);
    void resampleInBackground (double newSampleRate);
    // Any background conversion (an assistant's, adopted within its request's open step, with
    // what to tell once it is done); the number it returns withdraws it until it has applied.
    juce::uint64 convertFormatInBackground (FormatConversions::Request request);
    bool withdrawFormatConversion (juce::uint64 ticket) { return formatConversions.withdraw (ticket); }
    // Whether a background conversion was asked and has not applied yet.
    bool isConvertingFormat() const noexcept { return formatConversions.isPending(); }
    // Whether the conversion would change the document as it is now.
    bool channelConversionChanges (int numChannels) const;
    bool resampleChanges (double newSampleRate) const;
    // Why the document cannot take newSampleRate, in the user's words (longer than a document
    // holds at that rate); empty when it can, or when the rate changes nothing. A refused
    // conversion leaves why in storageFailure.
    juce::String resampleRefusal (double newSampleRate) const;
    // The second half of a conversion: takes after, computed by SourceConversion from before
    // (which must still be the source), as the new source, with the conversion's undo step,
    // and renders. Message thread.
    void adoptConvertedChannels (SourceAudio::SharedVersion before, SourceAudio::SharedBuffer after);
    void adoptResampled (SourceAudio::SharedVersion before, SourceAudio::SharedBuffer after, double newSampleRate);

    // Internal: the plain changes the history's commands replay. Each changes only what it
    // names: no history step, no render, no change message (the notes' changes mark the
    // document dirty). Nothing but the history and its commands calls them.
    void replaceRange (juce::int64 start, const juce::AudioBuffer<float>& audio);
    void removeRange (juce::int64 start, juce::int64 count);
    void insertRange (juce::int64 position, const juce::AudioBuffer<float>& samples);
    // Puts in audio that exists (what an edit removed, a clip, silence), sharing its pieces.
    void insertRange (juce::int64 position, const SourceAudio::Version& samples);
    void setSourceAndRate (SourceAudio::SharedVersion audio, double newSampleRate);
    void setLayoutInternal (juce::AudioChannelSet layout, AudioConvert::DownmixMap map);
    void insertEffectAt (int index, EffectInstance instance);
    EffectInstance takeEffectAt (int index);
    void setEnabledInternal (int id, bool enabled);
    void setParamInternal (int id, const juce::String& paramId, float value);
    void setEffectInternal (int id, std::unique_ptr<Effect> effect);
    void setChannelsInternal (int id, std::vector<int> channels);
    void moveEffectInternal (int fromIndex, int toIndex);
    void applyRegionStates (const std::vector<EffectRegionState>& states);
    void applyPluginState (int id, const juce::MemoryBlock& state);
    void addAnnotationInternal (Annotation note);
    void removeAnnotationInternal (int id);
    void setAnnotationTextInternal (int id, juce::String text);
    void setAnnotationRangeInternal (int id, juce::int64 start, juce::int64 end);
    void setAnnotationLaneInternal (int id, int lane);
    void restoreAnnotations (std::vector<Annotation> notes);
    void setBeatGridInternal (BeatGrid grid);

    SourceAudio source;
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
    // Whether the document holds changes that no file does. Every setting counts as a change,
    // so a save that ran meanwhile can tell whether what it wrote is still the document.
    class ChangeFlag
    {
    public:
        ChangeFlag& operator= (bool changed) noexcept
        {
            changes += changed ? 1u : 0u;
            value = changed;
            return *this;
        }
        operator bool() const noexcept { return value; }
        juce::uint64 getChangeCount() const noexcept { return changes; }

    private:
        bool value = false;
        juce::uint64 changes = 0;
    };
    ChangeFlag dirty;
    // Why the last conversion or render failed for want of room for its audio (AudioStorage's
    // words), or why a conversion was refused, empty when none did; a change message follows.
    // Message thread.
    juce::String storageFailure;
    // What storageFailure tells of: no room, or a rate the document would be longer at than a
    // document holds.
    enum class FailureCause
    {
        noRoom,
        tooLongToConvert
    };
    FailureCause storageFailureCause = FailureCause::noRoom;
    // Why the take stopped growing before it was ended, in the user's words; empty while it
    // grows. Cleared when the next take begins. Message thread.
    juce::String recordingStopped;
    juce::CriticalSection audioLock;
    HistoryStack history;
    juce::AudioFormatManager formatManager;
    // What the playback engine reads, republished with every rendered buffer or downmix.
    PlaybackFeed playbackFeed;

private:
    // The pipeline's news: publications go on to the playback feed, busy changes and
    // background results to the document's listeners.
    struct RenderEvents : RenderPipeline::Listener
    {
        explicit RenderEvents (AudioDocument& d) : doc (d) {}
        void renderedAudioPublished() override { doc.publishPlayback(); }
        void backgroundRenderChanged() override { doc.sendChangeMessage(); }
        AudioDocument& doc;
    };

    RenderEvents renderEvents { *this };
    // The source with the stack applied (the source itself, shared, while no effect changes
    // it), the background worker and the retired buffers.
    RenderPipeline renderPipeline { renderEvents };
    RenderTiming renderTiming = getDefaultRenderTiming();
    // Conversions running in the background.
    friend class FormatConversions;
    FormatConversions formatConversions { *this };
    friend class ClipAdaptations;
    ClipAdaptations clipAdaptations { *this };
    // The latest render requested leaves out a plug-in still waiting for its render instance.
    bool renderLeavesPluginOut = false;
    // The effect whose change the next render follows, and the one the latest render followed.
    int effectChanged = -1;
    int effectOfRender = -1;

    // Lets go of every share of audio the document holds, away from the window; it is closing.
    void releaseAudioAway();
    void resetDownmixToDefault();
    void publishDownmix();
    void publishPlayback();
    // The ending of every content operation: a render of the new generation (see the class
    // comment), dirty and a change message. live marks a live adjustment, which renders on the
    // worker even under immediate timing.
    void renderOrSchedule (bool live);
    // renderOrSchedule for a change of the one effect id.
    void renderChangeOf (int id, bool live);
    void scheduleRender (bool live);
    juce::Range<juce::int64> resolveRegion (const EffectInstance& instance) const;
    // Hosted plug-ins hook in here when an instance enters the stack.
    void attachPluginIfNeeded (EffectInstance& instance);
    // Removes count samples from start and puts insertion in their place, in one pass: a copy
    // of a buffer, or a version's pieces shared.
    void spliceSource (juce::int64 start, juce::int64 count, const juce::AudioBuffer<float>& insertion);
    void spliceSource (juce::int64 start, juce::int64 count, const SourceAudio::Version& insertion);
    void reconcileForDelete (juce::int64 start, juce::int64 end);
    void reconcileForInsert (juce::int64 position, juce::int64 count);
    void resetStackAndHistory();
    std::unique_ptr<RenderSnapshot> makeSnapshot();
    // Publishes the source as the rendered audio (or as the stand-in until the render lands).
    void publishSource (bool standIn);
    // Leaves why and its cause in storageFailure and tells the listeners.
    void failForStorage (const juce::String& why, FailureCause cause = FailureCause::noRoom);
    // Whether the render of the stack with effects added over range would have room; when not,
    // fails for storage.
    bool hasRoomToRenderWith (juce::Range<juce::int64> added);
    bool resampleWouldChange (double newSampleRate) const;
    juce::int64 lengthAtRate (double newSampleRate) const;
    EffectInstance makeInstance (std::unique_ptr<Effect> effect, const Selection& range, std::vector<int> channels);
    void placeInstance (EffectInstance instance);
    Annotation* findAnnotation (int id);
    int placeNewNote (juce::int64 start, juce::int64 end, juce::String text, juce::String author);
    // The notes without those still being written, which no history step holds.
    std::vector<Annotation> committedAnnotations() const;
    void forgetProvisional (int id);

    // The gesture recorders working on this document, which add and remove themselves.
    friend class GestureRecorder;
    std::vector<GestureRecorder*> liveGestures;

    GrowingAudio recordingAudio;
    bool recording = false;
    // Ids of notes added provisionally and neither committed nor discarded yet.
    std::vector<int> provisionalNotes;

    // Edit helpers
    bool hasPlacementsOrNotes() const { return ! effects.empty() || ! annotations.empty(); }
    void removeForEdit (const Selection& range, const SourceAudio::Version& insertion);
    void pushReconcile (std::vector<EffectRegionState> regionsBefore, std::vector<Annotation> notesBefore, const juce::String& name);
    // Inserts the clip's pieces as they are when it has the document's channels and rate, else
    // a copy adapted to them.
    Selection insertClip (juce::int64 position, SourceAudio::SharedVersion clip, double clipSampleRate,
                          Selection selection, const juce::String& name, std::function<void (Selection)> inserted);
    // The same for a request as ClipAdaptations takes it; ticket is its number there when it
    // went to be adapted, else left as it is.
    Selection insertClip (ClipAdaptations::Request request, juce::uint64& ticket);
    // The insertion itself: the range taken, or nothing when the request went with its clip to
    // be adapted on a worker.
    std::optional<Selection> insertClipNow (ClipAdaptations::Request& request, juce::uint64& ticket);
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
