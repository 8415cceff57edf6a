#pragma once

#include "effects/Effect.h"
#include "plugins/PluginEditorWatch.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>

class PluginManager;
struct PluginRenderEntry;

/**
    A hosted plug-in on an effect stack.

    It keeps which plug-in it is and its settings as an opaque state blob with a version; it owns
    the editing instance (the one whose editor the user sees) and shares a render entry with its
    render copies. Edits made in the plug-in's own editor are gathered into one commit 150 ms
    after the last of a burst; what the plug-in changes by itself is kept without a commit.
    Message thread, apart from what its render copies do.
*/
class PluginEffect : public Effect,
                     public juce::AudioProcessorListener,
                     public juce::Timer
{
public:
    /** Called on the message thread whenever an edit changed the plug-in's state (live, for
        views and the render); not for the plug-in's own changes.
    */
    std::function<void()> onChange;

    /** Called once a burst of edits in the plug-in's editor has settled, with the state
        before the burst and after it, for one undoable step.
    */
    std::function<void (juce::MemoryBlock before, juce::MemoryBlock after)> onCommit;

    /** Called on the message thread first whenever the effect looks at what the plug-in
        reported: the owner of the editor's window hands over input under way that only its
        poll sees (a press in a native editor, which the plug-in reports before the poll comes).
    */
    std::function<void()> pollEditorInput;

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

    /** True while the effect itself changes the instance, so its reports are left alone. */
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
    static bool sameState (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
    {
        return PluginEditorWatch::sameState (a, b);
    }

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
        into the editing instance: a burst still waiting is dropped, and the looks at the editor
        wait for the instance to show the state rather than take what it showed before
        (PluginEditorWatch::noteRestored).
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

    /** A parameter changed in the plug-in; the instance is looked at from the message thread
        (PluginEditorWatch tells whose change it is). A report that changes nothing does nothing.
    */
    void audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float newValue) override;

    /** The plug-in changed otherwise (a preset, its latency); handled as a parameter change. */
    void audioProcessorChanged (juce::AudioProcessor*, const juce::AudioProcessorListener::ChangeDetails&) override;

    /** Whether edits in the plug-in's own editor wait for its next block before the plug-in,
        and so the effect, hears of them (JUCE's LV2 host hands an editor's writes over only
        while processing): while its editor is open, takeEditorEdits must run now and then.
    */
    bool editorEditsWaitForABlock() const;

    /** When a look at the plug-in's editor is made. */
    enum class EditorLook
    {
        whileOpen,     /**< now and then while the editor is open */
        beforeLeaving, /**< before a save, a close of the document or a quit */
        asItCloses     /**< as the editor's window goes */
    };

    /** Input reached the plug-in's editor window (a press inside it, a key while it is
        active): the next change a look finds is the user's. Message thread.
    */
    void noteEditorInput();

    /** Runs the editing instance over a moment of silence, which hands it what its editor
        wrote meanwhile, and takes what changed. The user's edit is taken at once, restarting
        a render under way, and committed with its burst as one undo step; the plug-in's own
        change is kept in the state without a step and without a render. While the editor is
        open the whole state is read only now and then (PluginEditorWatch). Message thread.
    */
    void takeEditorEdits (EditorLook look = EditorLook::whileOpen);

    /** What a save, a close of the document or a quit does first: takes what the open editor
        shows (an LV2 editor's edits through a look) and commits a burst still waiting, so the
        document holds every edit as one undo step. Message thread.
    */
    void takeEditsBeforeLeaving();

    /** Whether input reached the editor whose edit has not reached the plug-in yet, as far as
        the looks tell (a native editor handles its input a moment later): a close or a quit
        asks as it does for an unsaved edit. Message thread.
    */
    bool editorEditMayBeOnItsWay() const { return editorWatch.awaitsInputsChange(); }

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
    PluginEditorWatch editorWatch;
    // A look after reports is on its way to the message thread.
    std::atomic<bool> reportLookPosted { false };

    void takeInstance (std::unique_ptr<juce::AudioPluginInstance> newInstance);
    void stopListening();
    void handleReportedChange();
    void lookAfterReports();
    bool settleInstanceState();
    void noteParameterValues();
    void take (PluginEditorWatch::Found found);
    void settleParameters();
    void releaseSettledInstance();

    JUCE_DECLARE_WEAK_REFERENCEABLE (PluginEffect)
};
