// The effect stack operations of AudioDocument and its undo and redo.
#include "document/AudioDocument.h"
#include "document/DocumentCommands.h"
#include "document/EffectRendering.h"
#include "document/GestureRecorder.h"
#include "document/ProjectBounds.h"
#include "storage/AudioStorage.h"

#include <algorithm>

namespace
{
// An instance without an effect gives an empty name, so the undo names built from it keep just
// their prefix, such as "Remove ".
juce::String displayNameOf (const EffectInstance& instance)
{
    return instance.effect != nullptr ? instance.effect->getName() : juce::String();
}

// A full-file region and a plain one with the same ends count as different, because edits of the
// audio treat them differently.
bool sameRegion (const EffectRegion& a, const EffectRegion& b)
{
    return a.fullFile == b.fullFile && a.start == b.start && a.end == b.end;
}

// Covers just what a region edit can change. The effect itself and its channels are not compared.
bool sameState (const EffectRegionState& a, const EffectRegionState& b)
{
    return a.id == b.id && sameRegion (a.region, b.region) && a.enabled == b.enabled && a.orphaned == b.orphaned;
}

EffectRegionState stateOf (const EffectInstance& instance)
{
    return { instance.id, instance.region, instance.enabled, instance.orphaned };
}
}

// Lookup -----------------------------------------------------------------------------------

EffectInstance* AudioDocument::find (int id)
{
    // The result points into effects, so adding, removing or reordering instances can leave it
    // dangling. Look the id up again after such a change.
    auto it = std::find_if (effects.begin(), effects.end(), [id] (const EffectInstance& e)
                            { return e.id == id; });
    return it != effects.end() ? &*it : nullptr;
}

const EffectInstance* AudioDocument::find (int id) const
{
    // The other overload only reads, so casting constness away changes nothing here, and the
    // result is const again for the caller.
    return const_cast<AudioDocument*> (this)->find (id);
}

// Gives -1 for an unknown id. An index holds only until the stack is next changed, while the id
// stays with its instance.
int AudioDocument::indexOfEffect (int id) const
{
    for (size_t i = 0; i < effects.size(); ++i)
        if (effects[i].id == id)
            return (int) i;
    return -1;
}

juce::Range<juce::int64> AudioDocument::resolveRegion (const EffectInstance& instance) const
{
    return EffectRendering::resolveRange (instance.region, source.getNumSamples());
}

// Placing and removing ---------------------------------------------------------------------

EffectInstance AudioDocument::makeInstance (std::unique_ptr<Effect> effect, const Selection& range, std::vector<int> channels)
{
    EffectInstance instance;
    // The id is used up even if the instance is never placed, so callers make their checks first.
    instance.id = nextEffectId++;
    instance.effect = std::move (effect);
    // Only a range that covers the whole document becomes a full-file region: with 1000 samples, 0
    // to 1000 does and 0 to 999 does not. Deletes and inserts leave a full-file region alone,
    // while the others are shifted, stretched or shrunk.
    instance.region = { range.start == 0 && range.end == getLength(), range.start, range.end };
    instance.channels = std::move (channels);
    return instance;
}

// Appends the instance and pushes its undo step. It neither checks for room nor renders: the
// callers check before and render once after, however many instances they place.
void AudioDocument::placeInstance (EffectInstance instance)
{
    // Index and name are read before the push: the old size is the slot the instance will get, and
    // the name is out of reach once the instance has been moved.
    const auto index = (int) effects.size();
    const auto name = displayNameOf (instance);
    effects.push_back (std::move (instance));
    attachPluginIfNeeded (effects.back());
    history.push (std::make_unique<AddEffectCommand> (index, name));
}

// An unknown effect, an instance without an effect object and an unknown parameter all give the
// same empty result.
std::optional<Effect::Param> AudioDocument::findEffectParameter (int effectId, const juce::String& paramId) const
{
    const auto* instance = find (effectId);
    if (instance == nullptr || instance->effect == nullptr)
        return std::nullopt;
    for (auto& param : instance->effect->getParameters())
        if (param.id == paramId)
            return std::move (param);
    return std::nullopt;
}

bool AudioDocument::hasRoomForEffects (size_t count) const noexcept
{
    // The limit itself is allowed: one below it, one more effect fits and two do not.
    return effects.size() + count <= (size_t) ProjectBounds::maxEffects;
}

juce::String AudioDocument::stackFullMessage()
{
    return "The effect stack is full: a document holds at most " + juce::String (ProjectBounds::maxEffects) + " effects. Remove some before adding more.";
}

// Returns the id of the new instance, or -1 when it is refused. The effect is cloned, so the
// caller keeps its own. Each refusal comes before anything is placed or pushed to the history.
int AudioDocument::applyEffect (Effect& effect, Selection selection, std::vector<int> channels)
{
    if (! hasRoomForEffects (1))
        return -1;
    selection.clampTo (getLength());
    // No selection, or one that clamping emptied, means the whole document. It is still empty
    // after this only when the document has no samples.
    if (selection.isEmpty())
        selection = { 0, getLength() };
    if (selection.isEmpty())
        return -1;

    if (! hasRoomToRenderWith ({ selection.start, selection.end }))
        return -1;

    auto instance = makeInstance (effect.clone(), selection, std::move (channels));
    const auto id = instance.id;
    placeInstance (std::move (instance));
    renderOrSchedule (false);
    return id;
}

// Takes over the effects and places them in list order on one shared range. Room is checked for
// the whole list up front, so either all of them get past the checks or the result is empty.
std::vector<int> AudioDocument::applyEffects (std::vector<std::unique_ptr<Effect>> effectList, Selection selection, std::vector<int> channels)
{
    selection.clampTo (getLength());
    if (selection.isEmpty())
        selection = { 0, getLength() };
    if (selection.isEmpty() || ! hasRoomForEffects (effectList.size()) || ! hasRoomToRenderWith ({ selection.start, selection.end }))
        return {};

    std::vector<int> ids;
    {
        // One transaction makes the whole list a single undo step. The block closes it before the
        // render below.
        const HistoryStack::ScopedTransaction transaction (history, effectList.size() == 1 ? "Apply Effect" : "Apply Snippet");
        for (auto& effect : effectList)
        {
            // Null entries are skipped but were counted for the room check and the step's name, so
            // ids can be shorter than the list and does not match it by index.
            if (effect == nullptr)
                continue;
            // The channels are copied for each instance, as the next one needs them too.
            auto instance = makeInstance (std::move (effect), selection, channels);
            ids.push_back (instance.id);
            placeInstance (std::move (instance));
        }
    }
    renderOrSchedule (false);
    return ids;
}

bool AudioDocument::hasRoomToRenderWith (juce::Range<juce::int64> added)
{
    const auto length = getLength();
    // The new range is counted together with those of the effects already in the stack, since the
    // estimate is for rendering all of them.
    std::vector<juce::Range<juce::int64>> ranges { added };
    for (const auto& instance : effects)
        ranges.push_back (EffectRendering::renderedRange (instance, length));
    try
    {
        // Throws when the storage has no room. That becomes a reported failure and false, so
        // callers just return without reporting it again.
        AudioStorage::requireRoomFor (RenderPipeline::bytesToRender (source.getNumChannels(), length, std::move (ranges)));
        return true;
    }
    catch (const AudioStorage::NoRoom& noRoom)
    {
        failForStorage (noRoom.what());
        return false;
    }
}

void AudioDocument::insertEffectAt (int index, EffectInstance instance)
{
    // An index past the end appends. The call itself pushes no undo step and does not render.
    index = std::clamp (index, 0, (int) effects.size());
    auto inserted = effects.insert (effects.begin() + index, std::move (instance));
    attachPluginIfNeeded (*inserted);
}

// Moves the whole instance out, effect object included, so that a RemoveEffectCommand can own it.
// An index out of range gives a default instance and changes nothing.
EffectInstance AudioDocument::takeEffectAt (int index)
{
    if (index < 0 || index >= (int) effects.size())
        return {};

    auto instance = std::move (effects[(size_t) index]);
    effects.erase (effects.begin() + index);
    // The render entry is keyed by id and would otherwise outlive its effect. The id is read from
    // the local instance, because the slot is already erased.
    renderEntries.erase (instance.id);
    return instance;
}

void AudioDocument::removeEffect (int id)
{
    const auto index = indexOfEffect (id);
    if (index < 0)
        return;

    // The name has to be read first: takeEffectAt empties the slot while the command is being
    // built.
    const auto name = "Remove " + displayNameOf (effects[(size_t) index]);
    history.push (std::make_unique<RemoveEffectCommand> (index, takeEffectAt (index), name));
    renderOrSchedule (false);
}

void AudioDocument::removeEffects (const std::vector<int>& ids)
{
    if (ids.empty())
        return;

    {
        const HistoryStack::ScopedTransaction transaction (history, ids.size() == 1 ? "Remove Effect" : "Remove Effects");
        for (auto id : ids)
        {
            // Looked up afresh for each id, because a removal shifts the ones behind it: after
            // taking index 1, the effect that was at 3 is at 2. Unknown ids, and the second of a
            // duplicate, are skipped.
            const auto index = indexOfEffect (id);
            if (index < 0)
                continue;
            const auto name = "Remove " + displayNameOf (effects[(size_t) index]);
            history.push (std::make_unique<RemoveEffectCommand> (index, takeEffectAt (index), name));
        }
    }
    renderOrSchedule (false);
}

// Switching ----------------------------------------------------------------------------------

void AudioDocument::setEffectEnabled (int id, bool enabled, bool async)
{
    auto* instance = find (id);
    // An orphaned effect has an empty region and cannot be switched on here; giving it a region
    // with some width in setEffectRegion does that. Switching pushes no undo step.
    if (instance == nullptr || instance->enabled == enabled || (enabled && instance->orphaned))
        return;
    instance->enabled = enabled;
    renderChangeOf (id, async);
}

void AudioDocument::setAllEffectsEnabled (bool enabled, bool async)
{
    // Tracks whether anything was switched, so that the whole stack costs one render at most and
    // none when nothing changed.
    bool changed = false;
    for (auto& instance : effects)
    {
        if (instance.orphaned || instance.enabled == enabled)
            continue;
        instance.enabled = enabled;
        changed = true;
    }
    if (changed)
        renderOrSchedule (async);
}

// Sets the flag as given, without the orphan check and without rendering.
void AudioDocument::setEnabledInternal (int id, bool enabled)
{
    if (auto* instance = find (id))
        instance->enabled = enabled;
}

// Parameters and effect objects --------------------------------------------------------------

void AudioDocument::setEffectParameter (int id, const juce::String& paramId, float value, bool recordUndo, float previousValue, bool async)
{
    auto* instance = find (id);
    if (instance == nullptr)
        return;

    if (instance->effect != nullptr)
        instance->effect->setParameter (paramId, value);
    // The caller supplies the old value, so a slider drag can be one step: moving from 0.2 through
    // 0.5 unrecorded and ending at 0.8 with previousValue 0.2 records 0.2 to 0.8.
    if (recordUndo)
        history.push (std::make_unique<ParamChangeCommand> (id, paramId, previousValue, value, displayNameOf (*instance)));
    renderChangeOf (id, async);
}

void AudioDocument::setParamInternal (int id, const juce::String& paramId, float value)
{
    if (auto* instance = find (id); instance != nullptr && instance->effect != nullptr)
        instance->effect->setParameter (paramId, value);
}

void AudioDocument::replaceEffect (int id, std::unique_ptr<Effect> effect, const juce::String& undoName, bool async)
{
    auto* instance = find (id);
    if (instance == nullptr || instance->effect == nullptr || effect == nullptr)
        return;

    // The history gets clones of both effects, so later parameter changes to the live one do not
    // alter what undo and redo restore. The new effect must be cloned before it is moved into the
    // instance.
    auto before = instance->effect->clone();
    auto after = effect->clone();
    instance->effect = std::move (effect);
    history.push (std::make_unique<ReplaceEffectCommand> (id, std::move (before), std::move (after), undoName));
    renderChangeOf (id, async);
}

void AudioDocument::setEffectInternal (int id, std::unique_ptr<Effect> effect)
{
    // Unlike replaceEffect, this also fills an instance that has no effect yet, and it records and
    // renders nothing.
    if (auto* instance = find (id); instance != nullptr && effect != nullptr)
        instance->effect = std::move (effect);
}

// Channels, regions and order ----------------------------------------------------------------

void AudioDocument::setEffectChannels (int id, std::vector<int> channels, bool recordUndo, std::vector<int> previousChannels, bool async)
{
    auto* instance = find (id);
    if (instance == nullptr)
        return;

    // Copied, not moved, because the undo command below still needs the list.
    instance->channels = channels;
    if (recordUndo)
        history.push (std::make_unique<SetChannelsCommand> (id, std::move (previousChannels), std::move (channels),
                                                            "Channels " + displayNameOf (*instance)));
    renderChangeOf (id, async);
}

void AudioDocument::setChannelsInternal (int id, std::vector<int> channels)
{
    if (auto* instance = find (id))
        instance->channels = std::move (channels);
}

void AudioDocument::setEffectRegion (int id, juce::int64 start, juce::int64 end, bool recordUndo, EffectRegion previous, bool async)
{
    auto* instance = find (id);
    if (instance == nullptr)
        return;

    const auto length = getLength();
    // The ends may come in either order and lie outside the audio: 900 and 200 in a document of
    // 600 samples become 200 to 600.
    const auto s = std::clamp<juce::int64> (std::min (start, end), 0, length);
    auto e = std::clamp<juce::int64> (std::max (start, end), 0, length);
    // A negative limit means none. Otherwise the end gives way and the start stays: with a limit
    // of 100, 200 to 600 becomes 200 to 300.
    if (instance->effect != nullptr)
        if (const auto limit = instance->effect->maxRegionSamples (sampleRate); limit >= 0)
            e = std::min (s + limit, e);

    // Must run before the region is overwritten, as it compares the instance with the state the
    // last drag call left.
    const auto before = regionGestureStart (*instance, previous);
    // The result is a plain region even when it spans the whole document, so it no longer follows
    // the length as a full-file one does.
    instance->region = { false, s, e };
    if (e > s)
    {
        // Only an orphan is switched back on when it gains width. An effect that was merely
        // disabled stays disabled.
        if (instance->orphaned)
        {
            instance->orphaned = false;
            instance->enabled = true;
        }
    }
    else
    {
        // An empty region orphans and disables the effect, the same state a delete of all its
        // audio leaves.
        instance->orphaned = true;
        instance->enabled = false;
    }

    const auto after = stateOf (*instance);
    // An unrecorded call keeps the drag's start and latest state for the next call; a recorded one
    // ends the drag as a single step. Dragging 100 to 200 through zero width to 100 to 150 records
    // just the first and last, with the effect enabled in both if it was at the start. A drag that
    // ends where it began records nothing.
    regionGesture.reset();
    if (! recordUndo)
        regionGesture = RegionGesture { before, after };
    else if (! sameState (before, after))
        history.push (std::make_unique<SetRegionCommand> (before, after, "Region " + displayNameOf (*instance)));
    renderChangeOf (id, async);
}

EffectRegionState AudioDocument::regionGestureStart (const EffectInstance& instance, const EffectRegion& previous) const
{
    // A call continues the drag in progress when it starts from the same region and nothing
    // else changed the instance since the drag's last call; the drag's flags from before its
    // first call then still hold, even where a zero-width moment on the way changed them.
    if (regionGesture.has_value() && regionGesture->start.id == instance.id && sameRegion (regionGesture->start.region, previous) && sameState (regionGesture->left, stateOf (instance)))
        return regionGesture->start;
    // A fresh gesture: the region comes from the caller, the flags from the instance as it is now.
    return { instance.id, previous, instance.enabled, instance.orphaned };
}

void AudioDocument::moveEffect (int id, int toIndex, bool recordUndo, int fromIndex, bool async)
{
    const auto currentIndex = indexOfEffect (id);
    if (currentIndex < 0)
        return;

    // The move starts from where the effect is now. The caller's fromIndex serves only the
    // history, so a drag from 0 through 1 to 2 can be recorded at its end as one step from 0 to 2.
    moveEffectInternal (currentIndex, toIndex);
    // Looked up again because the move clamps its target, and the step has to hold the index
    // really reached.
    const auto newIndex = indexOfEffect (id);
    if (recordUndo && fromIndex != newIndex)
        history.push (std::make_unique<MoveEffectCommand> (fromIndex, newIndex, "Reorder " + displayNameOf (effects[(size_t) newIndex])));
    renderChangeOf (id, async);
}

void AudioDocument::moveEffectInternal (int fromIndex, int toIndex)
{
    if (fromIndex < 0 || fromIndex >= (int) effects.size())
        return;

    auto instance = std::move (effects[(size_t) fromIndex]);
    effects.erase (effects.begin() + fromIndex);
    // Clamped after the erase, so the target is the final index: moving A from 0 to 2 in A, B, C
    // gives B, C, A.
    toIndex = std::clamp (toIndex, 0, (int) effects.size());
    effects.insert (effects.begin() + toIndex, std::move (instance));
}

void AudioDocument::applyRegionStates (const std::vector<EffectRegionState>& states)
{
    // Matched by id, so the order of the stack does not matter. States whose effect is gone are
    // skipped, and effects without a state keep theirs.
    for (const auto& state : states)
    {
        if (auto* instance = find (state.id))
        {
            instance->region = state.region;
            instance->enabled = state.enabled;
            instance->orphaned = state.orphaned;
        }
    }
}

// Taken before and after a delete or insertion, so that its undo step can restore the placements
// with the audio. Effect objects and channels are not part of it.
std::vector<EffectRegionState> AudioDocument::snapshotRegions() const
{
    std::vector<EffectRegionState> states;
    states.reserve (effects.size());
    for (const auto& instance : effects)
        states.push_back ({ instance.id, instance.region, instance.enabled, instance.orphaned });
    return states;
}

// History ----------------------------------------------------------------------------------

void AudioDocument::recordLiveGestures()
{
    // Recording a step may end or start other gestures through listeners: look again each time.
    for (;;)
    {
        // The loop ends only when no gesture is active, so it relies on end() making the gesture
        // inactive.
        auto live = std::find_if (liveGestures.begin(), liveGestures.end(), [] (const GestureRecorder* gesture)
                                  { return gesture->isActive(); });
        if (live == liveGestures.end())
            return;
        // A step still being collected (an assistant's request) ends first, as an undo would end
        // it: the user's gesture is a step of its own.
        history.closeOpenTransaction();
        (*live)->end();
    }
}

void AudioDocument::takeOpenEditorsEdits()
{
    // The callback is optional; without one there is nothing to collect.
    if (editorsTakeEdits)
        editorsTakeEdits();
}

void AudioDocument::recordEditsUnderWay()
{
    // Gestures go first, so each becomes its own step before the editors hand over theirs.
    recordLiveGestures();
    // A step still being collected (an assistant's request) ends first, as an undo would end it:
    // what the editors hold is the user's own step.
    history.closeOpenTransaction();
    takeOpenEditorsEdits();
}

void AudioDocument::undo()
{
    // What is still under way becomes a step first, so undo takes that back and not the finished
    // step before it.
    recordEditsUnderWay();
    history.undo (*this);
    renderOrSchedule (false);
}

void AudioDocument::redo()
{
    // As in undo, edits under way are recorded first, so redo acts on a history that already
    // includes them.
    recordEditsUnderWay();
    history.redo (*this);
    renderOrSchedule (false);
}
