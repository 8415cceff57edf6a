#pragma once

#include "document/DocumentRecords.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <utility>
#include <vector>

class AudioDocument;

// One live gesture on a document (a knob turn, a handle or region drag, a lane drag that may also
// move an effect to other channels or stack position, or a note to another lane): takes the
// values from before the gesture when it starts, moves the document live without history while
// it runs (background renders), and records one undo step when it ends. A gesture that changed
// one value records that value's own step; one that changed several records them as one step
// under the gesture's name; one that changed nothing records nothing. A gesture still running
// when the recorder goes ends there, so a live change never escapes the history; one running
// when the document undoes or redoes ends there too, and what it moves later is a new gesture.
// Message thread only.
class GestureRecorder
{
public:
    GestureRecorder (AudioDocument& doc, juce::String name);
    ~GestureRecorder();

    // Start of the gesture: the values it may move, as they are now.
    void captureParameter (int effectId, const juce::String& paramId);
    void captureRegion (int effectId);
    void captureNoteRange (int noteId);
    void captureChannels (int effectId);
    void captureEffectPosition (int effectId);
    // The lanes of every note: a reorder moves the others too.
    void captureNoteLanes();

    // During the gesture: live changes, no history.
    void setParameter (int effectId, const juce::String& paramId, float value);
    void setRegion (int effectId, juce::int64 start, juce::int64 end);
    void setNoteRange (int noteId, juce::int64 start, juce::int64 end);
    void setChannels (int effectId, std::vector<int> channels);
    void moveEffect (int effectId, int toIndex);
    void moveNoteToLane (int noteId, int lane);

    // End of the gesture: records what changed and forgets the captured values.
    void end();
    // Forgets the captured values without recording anything: for a gesture whose values no
    // longer name what they named (the effect's bands were added or removed under it), where a
    // recorded step would write them into whatever took their place.
    void abandon();

    bool isActive() const noexcept
    {
        return ! parameters.empty() || ! regions.empty() || ! notes.empty() || ! channelLists.empty() || ! positions.empty() || noteLanes.has_value();
    }

private:
    struct ParameterBefore
    {
        int effectId;
        juce::String paramId;
        float value;
    };
    struct RegionBefore
    {
        int effectId;
        EffectRegion region;
    };
    struct NoteBefore
    {
        int noteId;
        juce::int64 start, end;
    };
    struct ChannelsBefore
    {
        int effectId;
        std::vector<int> channels;
    };
    struct PositionBefore
    {
        int effectId;
        int index;
    };
    using NoteLanes = std::vector<std::pair<int, int>>; // (note id, lane), in document order

    bool changed (const ParameterBefore& before) const;
    bool changed (const RegionBefore& before) const;
    bool changed (const NoteBefore& before) const;
    bool changed (const ChannelsBefore& before) const;
    bool changed (const PositionBefore& before) const;
    bool noteLanesChanged() const;
    NoteLanes currentNoteLanes() const;
    int countChanges() const;
    void recordChanges();

    AudioDocument& doc;
    juce::String name;
    std::vector<ParameterBefore> parameters;
    std::vector<RegionBefore> regions;
    std::vector<NoteBefore> notes;
    std::vector<ChannelsBefore> channelLists;
    std::vector<PositionBefore> positions;
    std::optional<NoteLanes> noteLanes;

    JUCE_DECLARE_NON_COPYABLE (GestureRecorder)
};
