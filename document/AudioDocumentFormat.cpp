// Whole-document channel and sample-rate conversions of AudioDocument. Each undo step shares
// the source's versions before and after: undo and redo swap them in without a copy.
#include "document/AudioDocument.h"
#include "document/AudioStorage.h"
#include "document/DocumentCommands.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// The version as one buffer, for the converters that read contiguous audio.
SourceAudio::SharedBuffer contiguous (const SourceAudio::Version& version)
{
    if (auto whole = version.whole())
        return whole;
    return std::make_shared<const juce::AudioBuffer<float>> (version.toBuffer());
}

SourceAudio::SharedVersion asVersion (SourceAudio::SharedBuffer audio)
{
    return std::make_shared<const SourceAudio::Version> (std::move (audio));
}

juce::int64 scaled (juce::int64 position, double ratio)
{
    // Notes may lie far past the end of the audio; such a product stops at 2^62, well inside
    // the integer range.
    const auto value = std::min (ratio * (double) position, std::ldexp (1.0, 62));
    return (juce::int64) std::llround (value); // halves away from zero
}
}

void AudioDocument::setLayoutInternal (juce::AudioChannelSet layout, AudioConvert::DownmixMap map)
{
    {
        const juce::ScopedLock lock (audioLock);
        channelLayout = std::move (layout);
    }
    downmix = std::move (map);
    publishDownmix();
}

std::shared_ptr<const juce::AudioBuffer<float>> AudioDocument::convertedSource (int numChannels, int numSamples,
                                                                                const std::function<void (juce::AudioBuffer<float>&)>& write)
{
    // Storage a render or an edit left behind: a long file's fresh pages cost more than the
    // conversion's own work.
    auto storage = renderPipeline.takeStorage();
    if (storage == nullptr)
        storage = std::make_shared<juce::AudioBuffer<float>>();
    AudioStorage::prepareForOverwrite (*storage, numChannels, numSamples, AudioStorage::Pages::huge);
    write (*storage);
    return storage;
}

void AudioDocument::convertChannels (int numChannels)
{
    numChannels = std::max (numChannels, 1);
    if (numChannels == source.getNumChannels() || getLength() == 0)
        return;

    const auto before = source.share();
    const auto after = asVersion (convertedSource (numChannels, before->getNumSamples(), [&] (juce::AudioBuffer<float>& result)
                                                   { AudioConvert::convertChannelsInto (*contiguous (*before), getChannelLayout(), result); }));
    const auto layoutBefore = channelLayout;
    const auto downmixBefore = downmix;

    {
        const HistoryStack::ScopedTransaction transaction (history, "Convert Channels");
        for (auto& instance : effects)
        {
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
        history.push (std::make_unique<ReformatCommand> (before, after, sampleRate, sampleRate, "Convert Channels"));
        history.push (std::make_unique<ChannelLayoutCommand> (layoutBefore, downmixBefore, channelLayout, downmix, "Convert Channels"));
    }
    renderOrSchedule (false);
}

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

void AudioDocument::resampleTo (double newSampleRate)
{
    if (! (newSampleRate > 0.0) || std::abs (newSampleRate - sampleRate) < 1.0 || getLength() == 0)
        return;

    const auto ratio = newSampleRate / sampleRate;
    // Refused rather than overflowing the buffer's sample count.
    if (std::ceil ((double) getLength() * ratio) > (double) std::numeric_limits<int>::max())
        return;

    const auto before = source.share();
    const auto newLength = (int) AudioConvert::resampledLength (before->getNumSamples(), sampleRate, newSampleRate);
    const auto after = asVersion (convertedSource (before->getNumChannels(), newLength, [&] (juce::AudioBuffer<float>& result)
                                                   { AudioConvert::resampleInto (*contiguous (*before), sampleRate, newSampleRate, result); }));
    const auto oldRate = sampleRate;

    {
        const HistoryStack::ScopedTransaction transaction (history, "Resample");
        auto regionsBefore = snapshotRegions();
        auto notesBefore = committedAnnotations();
        rescalePositions (ratio);
        setSourceAndRate (after, newSampleRate);
        history.push (std::make_unique<ReformatCommand> (before, after, oldRate, newSampleRate, "Resample"));
        pushReconcile (std::move (regionsBefore), std::move (notesBefore), "Resample");

        // The anchor is a sample position: rescaled too, the grid stays on its beat.
        if (beatGrid.set)
        {
            auto grid = beatGrid;
            grid.anchor = scaled (grid.anchor, ratio);
            if (grid.anchor != beatGrid.anchor)
            {
                history.push (std::make_unique<SetBeatGridCommand> (beatGrid, grid));
                setBeatGridInternal (std::move (grid));
            }
        }
    }
    renderOrSchedule (false);
}
