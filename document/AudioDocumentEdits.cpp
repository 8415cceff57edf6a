// Destructive edits of AudioDocument: delete, clip insertion and silence. Effect regions and
// notes follow the audio by one position map per direction, and each edit is one undo step
// that restores audio, placements and notes together.
#include "analysis/Resampling.h"
#include "document/AudioDocument.h"
#include "document/DocumentCommands.h"
#include "document/SourceConversion.h"
#include "storage/AudioStorage.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr juce::int64 maxBufferLength = std::numeric_limits<int>::max();

juce::int64 positionAfterDelete (juce::int64 position, juce::int64 start, juce::int64 end)
{
    if (position <= start)
        return position;
    if (position < end)
        return start;
    return position - (end - start);
}

// How many samples a clip has at the target rate, as the resampler rounds it (at most one
// sample more where the rates count as equal and nothing is resampled).
double adaptedLength (int numSamples, double clipRate, double targetRate)
{
    if (clipRate <= 0.0 || targetRate <= 0.0)
        return numSamples;
    return std::ceil ((double) numSamples * targetRate / clipRate);
}

bool needsAdapting (const SourceAudio::Version& clip, double clipRate, int channels, double rate)
{
    const auto sameRate = clipRate <= 0.0 || rate <= 0.0 || Resampling::ratesAreEffectivelyEqual (clipRate, rate);
    return clip.getNumChannels() != channels || ! sameRate;
}

// The clip as the document takes it: its own pieces, shared, when it has the document's channels
// and rate; otherwise the adaptation, the one copy the insertion makes, in the budgeted storage.
// Null, with why, when neither memory nor the disk cache has room for that.
SourceAudio::SharedVersion adaptClip (SourceAudio::SharedVersion clip, double clipRate, int channels, double rate, juce::String& why)
{
    try
    {
        return SourceConversion::adapt (clip, clipRate, channels, rate);
    }
    catch (const AudioStorage::NoRoom& noRoom)
    {
        why = noRoom.what();
        return nullptr;
    }
}

// The caller's buffer copied into the budgeted storage; null, with why, when there is no room.
SourceAudio::SharedVersion storedCopy (const juce::AudioBuffer<float>& clip, juce::String& why)
{
    AudioStorage::Buffer copy;
    try
    {
        copy = AudioStorage::allocate (clip.getNumChannels(), clip.getNumSamples());
    }
    catch (const AudioStorage::NoRoom& noRoom)
    {
        why = noRoom.what();
        return nullptr;
    }
    for (int channel = 0; channel < clip.getNumChannels(); ++channel)
        copy->copyFrom (channel, 0, clip, channel, 0, clip.getNumSamples());
    return std::make_shared<const SourceAudio::Version> (std::move (copy));
}

// Notes may lie far past the end of the audio; they stop at the largest position.
juce::int64 movedBy (juce::int64 position, juce::int64 count)
{
    return position > std::numeric_limits<juce::int64>::max() - count ? std::numeric_limits<juce::int64>::max()
                                                                      : position + count;
}

// Moves a range that starts at or after the insertion point; stretches one that spans it.
template <typename Range>
void shiftForInsert (Range& range, juce::int64 position, juce::int64 count)
{
    if (range.start >= position)
    {
        range.start = movedBy (range.start, count);
        range.end = movedBy (range.end, count);
    }
    else if (position < range.end)
    {
        range.end = movedBy (range.end, count);
    }
}
}

// Reconciliation -------------------------------------------------------------------------------

void AudioDocument::reconcileForDelete (juce::int64 start, juce::int64 end)
{
    for (auto& instance : effects)
    {
        auto& region = instance.region;
        if (region.fullFile)
            continue;
        region.start = positionAfterDelete (region.start, start, end);
        region.end = std::max (positionAfterDelete (region.end, start, end), region.start);
        if (region.end <= region.start)
        {
            instance.enabled = false;
            instance.orphaned = true;
        }
    }

    // Notes are never dropped: one inside the range collapses to its start.
    for (auto& note : annotations)
    {
        note.start = positionAfterDelete (note.start, start, end);
        note.end = std::max (positionAfterDelete (note.end, start, end), note.start);
    }
}

void AudioDocument::reconcileForInsert (juce::int64 position, juce::int64 count)
{
    for (auto& instance : effects)
        if (! instance.region.fullFile)
            shiftForInsert (instance.region, position, count);
    for (auto& note : annotations)
        shiftForInsert (note, position, count);
}

void AudioDocument::pushReconcile (std::vector<EffectRegionState> regionsBefore, std::vector<Annotation> notesBefore,
                                   const juce::String& name)
{
    if (! hasPlacementsOrNotes())
        return;
    history.push (std::make_unique<ReconcileCommand> (std::move (regionsBefore), snapshotRegions(),
                                                      std::move (notesBefore), committedAnnotations(), name));
}

// Edits ------------------------------------------------------------------------------------------

// Removes the range and puts insertion (possibly empty) in its place in one pass over the
// source; the history and the reconciliation still see a removal, then an insertion.
void AudioDocument::removeForEdit (const Selection& range, const SourceAudio::Version& insertion)
{
    auto removed = source.version().slice ((int) range.start, (int) (range.end - range.start));
    spliceSource (range.start, range.end - range.start, insertion);
    reconcileForDelete (range.start, range.end);
    history.pushRemove (range.start, std::move (removed), "Delete");
}

void AudioDocument::deleteSelection (Selection selection)
{
    selection.clampTo (getLength());
    if (selection.start >= selection.end)
        return;

    {
        const HistoryStack::ScopedTransaction transaction (history, "Delete");
        auto regionsBefore = snapshotRegions();
        auto notesBefore = committedAnnotations();
        removeForEdit (selection, {});
        pushReconcile (std::move (regionsBefore), std::move (notesBefore), "Delete");
    }
    renderOrSchedule (false);
}

Selection AudioDocument::insertBuffer (juce::int64 position, const juce::AudioBuffer<float>& clip, double clipSampleRate, Selection selection,
                                       std::function<void (Selection)> inserted)
{
    if (clip.getNumSamples() == 0 || clip.getNumChannels() == 0)
    {
        if (inserted != nullptr)
            inserted ({ position, position });
        return { position, position };
    }
    // A clip read from a file: the copy made here is the one the document keeps, unless it is
    // adapted.
    juce::String noRoom;
    auto copy = storedCopy (clip, noRoom);
    if (copy == nullptr)
    {
        failForStorage (noRoom);
        return { position, position };
    }
    return insertClip (position, std::move (copy), clipSampleRate, selection, "Insert Clip", std::move (inserted));
}

Selection AudioDocument::insertAudio (juce::int64 position, SourceAudio::SharedVersion clip, double clipSampleRate, Selection selection,
                                      std::function<void (Selection)> inserted)
{
    return insertClip (position, std::move (clip), clipSampleRate, selection, "Insert Clip", std::move (inserted));
}

Selection AudioDocument::insertClip (juce::int64 position, SourceAudio::SharedVersion clip, double clipSampleRate,
                                     Selection selection, const juce::String& name, std::function<void (Selection)> inserted)
{
    juce::uint64 ticket = 0;
    return insertClip ({ position, selection, std::move (clip), clipSampleRate, name, std::move (inserted), {}, {} }, ticket);
}

Selection AudioDocument::insertClip (ClipAdaptations::Request request, juce::uint64& ticket)
{
    // Empty once the clip waits for its adaptation, which tells it then.
    const auto position = request.position;
    const auto range = insertClipNow (request, ticket);
    if (request.done != nullptr && range.has_value())
        request.done (*range);
    return range.value_or (Selection { position, position });
}

std::optional<Selection> AudioDocument::insertClipNow (ClipAdaptations::Request& request, juce::uint64& ticket)
{
    const auto position = request.position;
    const auto clipSampleRate = request.clipRate;
    auto& clip = request.clip;
    if (clip == nullptr || clip->getNumSamples() == 0 || clip->getNumChannels() == 0)
        return Selection { position, position };

    auto selection = request.selection;
    selection.clampTo (getLength());
    auto point = std::clamp<juce::int64> (position, 0, getLength());

    // A document without audio takes the clip's format; that is not part of the history.
    const auto targetChannels = source.getNumChannels() > 0 ? source.getNumChannels() : clip->getNumChannels();
    const auto targetRate = source.getNumChannels() > 0 || clipSampleRate <= 0.0 ? sampleRate : clipSampleRate;

    // An insertion that cannot fit in one buffer is refused before anything changes, and
    // before the resampler is asked for more samples than a buffer holds.
    const auto remaining = getLength() - (selection.end - selection.start);
    if ((double) remaining + adaptedLength (clip->getNumSamples(), clipSampleRate, targetRate) > (double) maxBufferLength)
        return Selection { position, position };

    // Adapting takes as long as the clip: the caller that can wait for it is told when it lands.
    if (request.done != nullptr && needsAdapting (*clip, clipSampleRate, targetChannels, targetRate))
    {
        ticket = clipAdaptations.add (std::move (request));
        return std::nullopt;
    }

    const auto& name = request.name;
    juce::String noRoom;
    auto adapted = adaptClip (std::move (clip), clipSampleRate, targetChannels, targetRate, noRoom);
    if (adapted == nullptr)
    {
        failForStorage (noRoom);
        return Selection { position, position };
    }
    const auto count = (juce::int64) adapted->getNumSamples();
    if (count == 0 || remaining + count > maxBufferLength)
        return Selection { position, position };

    if (source.getNumChannels() == 0)
    {
        const juce::ScopedLock lock (audioLock);
        sampleRate = targetRate;
    }

    {
        const HistoryStack::ScopedTransaction transaction (history, name);
        auto regionsBefore = snapshotRegions();
        auto notesBefore = committedAnnotations();
        if (! selection.isEmpty())
        {
            removeForEdit (selection, *adapted);
            point = selection.start;
        }
        else
        {
            insertRange (point, *adapted);
        }
        reconcileForInsert (point, count);
        // The step holds the pieces inserted, which the source shares.
        history.pushInsert (point, std::move (adapted), name);
        pushReconcile (std::move (regionsBefore), std::move (notesBefore), name);
    }
    renderOrSchedule (false);
    return Selection { point, point + count };
}

void AudioDocument::insertSilence (juce::int64 position, juce::int64 count)
{
    if (count < 1 || getLength() + count > maxBufferLength)
        return;

    auto silence = SourceAudio::Version::silence (std::max (source.getNumChannels(), 1), (int) count);

    {
        const HistoryStack::ScopedTransaction transaction (history, "Insert Silence");
        auto regionsBefore = snapshotRegions();
        auto notesBefore = committedAnnotations();
        position = std::clamp<juce::int64> (position, 0, getLength());
        insertRange (position, *silence);
        reconcileForInsert (position, count);
        history.pushInsert (position, std::move (silence), "Insert Silence");
        pushReconcile (std::move (regionsBefore), std::move (notesBefore), "Insert Silence");
    }
    renderOrSchedule (false);
}
