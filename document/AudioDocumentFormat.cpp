// Whole-document channel and sample-rate conversions of AudioDocument. Each undo step shares
// the source's versions before and after: undo and redo swap them in without a copy.
#include "document/AudioDocument.h"
#include "document/AudioFileReading.h"
#include "document/DocumentCommands.h"
#include "document/SourceConversion.h"
#include "storage/AudioStorage.h"

#include <algorithm>
#include <cmath>

namespace
{
SourceAudio::SharedVersion asVersion (SourceAudio::SharedBuffer audio)
{
    return std::make_shared<const SourceAudio::Version> (std::move (audio));
}

// At ratio 0.5 a position of 3 gives 1.5 and becomes 2. The result never falls as the position
// rises, so positions in order stay in order, though neighbours may land on the same sample.
juce::int64 scaled (juce::int64 position, double ratio)
{
    // Notes may lie far past the end of the audio; such a product stops at 2^62, well inside
    // the integer range.
    const auto value = std::min (ratio * (double) position, std::ldexp (1.0, 62));
    return (juce::int64) std::llround (value); // halves away from zero
}
}

// Records no history step: a caller that wants undo pushes its own. Only the layout is written
// under audioLock; the downmix reaches its readers through publishDownmix, so that call has to
// follow the assignment.
void AudioDocument::setLayoutInternal (juce::AudioChannelSet layout, AudioConvert::DownmixMap map)
{
    {
        const juce::ScopedLock lock (audioLock);
        channelLayout = std::move (layout);
    }
    downmix = std::move (map);
    publishDownmix();
}

// Callers return straight after this and have changed nothing by then, so the document keeps its
// audio, rate and history.
void AudioDocument::failForStorage (const juce::String& why, FailureCause cause)
{
    storageFailure = why;
    storageFailureCause = cause;
    sendChangeMessage();
}

// A count below 1 is taken as 1, so asking a mono source for 0 channels changes nothing. A
// document without audio never converts.
bool AudioDocument::channelConversionChanges (int numChannels) const
{
    return std::max (numChannels, 1) != source.getNumChannels() && getLength() > 0;
}

// Converts on the calling thread. The document is touched only in adoptConvertedChannels, once the
// whole result exists, so running out of room leaves it as it was.
void AudioDocument::convertChannels (int numChannels)
{
    if (! channelConversionChanges (numChannels))
        return;

    auto before = source.share();
    SourceConversion::Storage after;
    try
    {
        after = SourceConversion::convertChannels (*before, getChannelLayout(), numChannels);
    }
    catch (const AudioStorage::NoRoom& noRoom)
    {
        return failForStorage (noRoom.what());
    }
    adoptConvertedChannels (std::move (before), std::move (after));
}

// The 0.0 stands where resampleInBackground puts its rate, and that method puts 0 where the
// channel count goes: each request asks for one kind of conversion.
void AudioDocument::convertChannelsInBackground (int numChannels)
{
    formatConversions.add ({ numChannels, 0.0, false, {} });
}

juce::uint64 AudioDocument::convertFormatInBackground (FormatConversions::Request request)
{
    return formatConversions.add (std::move (request));
}

// The version converted from must still be the source, because undo brings back exactly that
// version. Pruned effect channels, audio and layout go into one transaction, so a single undo
// reverts them together.
void AudioDocument::adoptConvertedChannels (SourceAudio::SharedVersion before, SourceAudio::SharedBuffer converted)
{
    JUCE_ASSERT_MESSAGE_THREAD
    jassert (before == source.share());
    // Read first, since the next line moves converted away.
    const auto numChannels = converted->getNumChannels();
    const auto after = asVersion (std::move (converted));
    const auto layoutBefore = channelLayout;
    const auto downmixBefore = downmix;

    {
        const HistoryStack::ScopedTransaction transaction (history, "Convert Channels");
        for (auto& instance : effects)
        {
            // Going to 2 channels, a list of 0, 1 and 3 keeps 0 and 1. A list that loses nothing,
            // an empty one included, gets no step.
            std::vector<int> pruned;
            std::copy_if (instance.channels.begin(), instance.channels.end(), std::back_inserter (pruned),
                          [numChannels] (int channel)
                          { return channel < numChannels; });
            if (pruned == instance.channels)
                continue;
            // A list that loses every entry becomes empty: the effect then covers every channel.
            history.push (std::make_unique<SetChannelsCommand> (instance.id, instance.channels, pruned, "Convert Channels"));
            setChannelsInternal (instance.id, std::move (pruned));
        }

        setSourceAndRate (after, sampleRate);
        {
            const juce::ScopedLock lock (audioLock);
            channelLayout = juce::AudioChannelSet();
        }
        resetDownmixToDefault();
        history.push (std::make_unique<ReformatCommand> (std::move (before), after, sampleRate, sampleRate, "Convert Channels"));
        // Pushed after the layout and downmix are reset, because it reads both members as the
        // state that redo restores.
        history.push (std::make_unique<ChannelLayoutCommand> (layoutBefore, downmixBefore, channelLayout, downmix, "Convert Channels"));
    }
    renderOrSchedule (false);
}

// Notes need no new sort, as scaling keeps their order. The beat grid's anchor is left to
// adoptResampled, which gives it a step of its own.
void AudioDocument::rescalePositions (double ratio)
{
    for (auto& instance : effects)
    {
        if (instance.region.fullFile)
            continue;
        instance.region.start = scaled (instance.region.start, ratio);
        instance.region.end = scaled (instance.region.end, ratio);
    }
    for (auto& note : annotations)
    {
        note.start = scaled (note.start, ratio);
        note.end = scaled (note.end, ratio);
    }
}

// A difference under 1 Hz counts as the same rate: 44100 to 44100.5 does nothing. Length is not
// judged here, so that resampleRefusal can tell "too long" from "nothing to do".
bool AudioDocument::resampleWouldChange (double newSampleRate) const
{
    return std::isfinite (newSampleRate) && newSampleRate > 0.0 && std::abs (newSampleRate - sampleRate) >= 1.0 && getLength() > 0;
}

// Rounded up so that a partial last frame still counts: 3 frames at half the rate are 1.5, hence
// 2. The bound also keeps the cast within the integer range.
juce::int64 AudioDocument::lengthAtRate (double newSampleRate) const
{
    // Bounded so that any finite rate converts.
    return (juce::int64) std::min (std::ceil ((double) getLength() * (newSampleRate / sampleRate)), 1.0e18);
}

bool AudioDocument::resampleChanges (double newSampleRate) const
{
    // Refused rather than overflowing the buffer's sample count.
    return resampleWouldChange (newSampleRate) && lengthAtRate (newSampleRate) <= AudioFileReading::maxFrames;
}

juce::String AudioDocument::resampleRefusal (double newSampleRate) const
{
    if (! resampleWouldChange (newSampleRate) || lengthAtRate (newSampleRate) <= AudioFileReading::maxFrames)
        return {};
    return AudioFileReading::tooLongToResample (lengthAtRate (newSampleRate), newSampleRate);
}

void AudioDocument::resampleTo (double newSampleRate)
{
    // Asked first, because resampleChanges is false both for a result that is too long and for a
    // rate that changes nothing; only the former is reported.
    if (const auto refusal = resampleRefusal (newSampleRate); refusal.isNotEmpty())
        return failForStorage (refusal, FailureCause::tooLongToConvert);
    if (! resampleChanges (newSampleRate))
        return;

    auto before = source.share();
    SourceConversion::Storage after;
    try
    {
        after = SourceConversion::resample (*before, sampleRate, newSampleRate);
    }
    catch (const AudioStorage::NoRoom& noRoom)
    {
        return failForStorage (noRoom.what());
    }
    adoptResampled (std::move (before), std::move (after), newSampleRate);
}

void AudioDocument::resampleInBackground (double newSampleRate)
{
    formatConversions.add ({ 0, newSampleRate, false, {} });
}

void AudioDocument::adoptResampled (SourceAudio::SharedVersion before, SourceAudio::SharedBuffer resampled, double newSampleRate)
{
    JUCE_ASSERT_MESSAGE_THREAD
    jassert (before == source.share());
    const auto after = asVersion (std::move (resampled));
    // Both values are taken before setSourceAndRate puts the new rate in place.
    const auto ratio = newSampleRate / sampleRate;
    const auto oldRate = sampleRate;

    {
        const HistoryStack::ScopedTransaction transaction (history, "Resample");
        // Taken before rescalePositions, so that the step holds the old positions. Notes still
        // being written are rescaled too but stay out of the snapshot.
        auto regionsBefore = snapshotRegions();
        auto notesBefore = committedAnnotations();
        rescalePositions (ratio);
        setSourceAndRate (after, newSampleRate);
        history.push (std::make_unique<ReformatCommand> (std::move (before), after, oldRate, newSampleRate, "Resample"));
        pushReconcile (std::move (regionsBefore), std::move (notesBefore), "Resample");

        // The anchor is a sample position: rescaled too, the grid stays on its beat.
        if (beatGrid.set)
        {
            auto grid = beatGrid;
            grid.anchor = scaled (grid.anchor, ratio);
            // An anchor that does not move, such as one at 0, adds no step.
            if (grid.anchor != beatGrid.anchor)
            {
                history.push (std::make_unique<SetBeatGridCommand> (beatGrid, grid));
                setBeatGridInternal (std::move (grid));
            }
        }
    }
    renderOrSchedule (false);
}
