/*
 * Holds the document's audio state together: loading and replacing the source, editing it by
 * ranges, and handing renders and the stereo downmix to playback. A source change swaps in a new
 * version under audioLock and lets the old one go after the lock is released. Whole-document loads
 * go on to settle the downmix, the effect stack and the history before they schedule a render and
 * send a change message. Range edits stop after the swap. Downmix changes go out through
 * publishDownmix, which ends in a fresh playback record.
 */
#include "document/AudioDocument.h"
#include "document/AudioFileReading.h"
#include "document/ClipRelease.h"
#include "document/PlatformAudioFormat.h"
#include "storage/AudioRelease.h"
#include "storage/AudioStorage.h"

#include <algorithm>

AudioDocument::AudioDocument()
{
    registerAudioFormats (formatManager);
}

AudioDocument::~AudioDocument()
{
    // Whatever the stops tell finds the document gone, not a failure of its own.
    masterReference.clear();
    // These stops come before releaseAudioAway, which takes the pipeline's renders and empties the
    // source.
    clipAdaptations.stop();
    formatConversions.stop();
    renderPipeline.stop();
    releaseAudioAway();
}

void AudioDocument::releaseAudioAway()
{
    // Closing a long recording must not hold the window for as long as its pages take to give
    // back: its source, every render and the history's audio go on one thread together. The
    // playback engine has let go of the document by now; a block still running is waited out.
    AudioRelease::Batch batch;
    playbackFeed.releaseAllInto (batch);
    renderPipeline.releaseAllInto (batch);
    history.clear();
    ClipRelease::releaseAway (effects);
    {
        const juce::ScopedLock lock (audioLock);
        // An empty version takes the source's place, so source still answers with zero channels
        // and samples. The batch is declared outside this scope and therefore outlives the lock.
        batch.add (source.replace (std::make_shared<const SourceAudio::Version>()));
    }
}

// Loading and whole-document state ---------------------------------------------------------

bool AudioDocument::loadWav (const juce::File& audioFile)
{
    juce::String error;
    return loadWav (audioFile, error);
}

bool AudioDocument::loadWav (const juce::File& audioFile, juce::String& error)
{
    JUCE_ASSERT_MESSAGE_THREAD
    AudioFileReading::Audio audio;
    // A file that cannot be read leaves the document as it was: adoptAudio makes the first change,
    // and it runs only after a complete read.
    if (! AudioFileReading::readFile (formatManager, audioFile, audio, error))
        return false;
    adoptAudio (std::move (audio));
    return true;
}

// Takes over decoded audio as a new, clean document with default downmix, no effects and no
// history. Only the samples are moved out of audio; its rate, depth and layout are read
// afterwards.
void AudioDocument::adoptAudio (AudioFileReading::Audio&& audio)
{
    JUCE_ASSERT_MESSAGE_THREAD
    SourceAudio::SharedVersion previous;
    {
        const juce::ScopedLock lock (audioLock);
        previous = source.replace (SourceAudio::SharedBuffer (std::move (audio.samples)));
        sampleRate = audio.sampleRate;
        // A reader that reports no usable depth gives 16 bits: 0 becomes 16, while 24 stays 24.
        bitsPerSample = audio.bitsPerSample < 1 ? 16 : audio.bitsPerSample;
        channelLayout = audio.layout;
    }
    // Dropped only after the lock is released: if this was the last share, freeing a long
    // recording would otherwise keep whoever waits for audioLock waiting too.
    previous.reset();

    // Has to follow the swap, because the default map is derived from the new channel count and
    // layout.
    resetDownmixToDefault();
    resetStackAndHistory();
    scheduleRender (false);
    // The message is delivered later from the message loop, so listeners already see file and
    // dirty as they are set below.
    sendChangeMessage();
    file = juce::File();
    dirty = false;
}

void AudioDocument::setAudio (juce::AudioBuffer<float> buffer, double newSampleRate, int newBitsPerSample)
{
    JUCE_ASSERT_MESSAGE_THREAD
    SourceAudio::SharedVersion previous;
    {
        const juce::ScopedLock lock (audioLock);
        previous = source.replace (std::move (buffer));
        sampleRate = newSampleRate;
        bitsPerSample = newBitsPerSample;
        // An empty layout matches no channel count above zero, so getChannelLayout falls back to
        // the canonical set for the buffer's channels.
        channelLayout = juce::AudioChannelSet();
    }
    previous.reset();

    resetDownmixToDefault();
    resetStackAndHistory();
    scheduleRender (false);
    // Unlike adoptAudio, this leaves the document with unsaved changes.
    dirty = true;
    sendChangeMessage();
}

void AudioDocument::loadState (DocumentState&& state)
{
    JUCE_ASSERT_MESSAGE_THREAD
    SourceAudio::SharedVersion previous;
    {
        const juce::ScopedLock lock (audioLock);
        // Stored audio takes precedence; the plain buffer is used only when there is none.
        previous = state.storedAudio != nullptr ? source.replace (std::move (state.storedAudio))
                                                : source.replace (std::move (state.audio));
        sampleRate = state.sampleRate;
        bitsPerSample = state.bitsPerSample;
        channelLayout = state.channelLayout;
    }
    previous.reset();

    // The map needs one entry per source channel, so this check must come after the swap. A map of
    // 2 entries for a source of 6 channels is replaced by the default.
    if (state.downmix.empty() || (int) state.downmix.size() != source.getNumChannels())
    {
        resetDownmixToDefault();
    }
    else
    {
        downmix = std::move (state.downmix);
        publishDownmix();
    }

    renderEntries.clear();
    ClipRelease::releaseAway (effects);
    int largestId = 0;
    for (auto& instance : state.effects)
    {
        largestId = std::max (largestId, instance.id);
        effects.push_back (std::move (instance));
        // Attached only once the instance sits in the stack, since the loop variable has been
        // moved from.
        attachPluginIfNeeded (effects.back());
    }
    // Keeps new ids clear of loaded ones even when the stored counter lags: ids 3 and 7 with a
    // stored 5 give max (5, 8, 1) = 8. With no effects and a stored 0 the result is 1.
    nextEffectId = std::max ({ state.nextEffectId, largestId + 1, 1 });

    annotations = std::move (state.annotations);
    provisionalNotes.clear();
    nextAnnotationId = state.nextAnnotationId < 1 ? 1 : state.nextAnnotationId;
    sortAnnotationsAndRaiseNextId();
    beatGrid = std::move (state.beatGrid);

    history.clear();
    scheduleRender (false);
    dirty = false;
    sendChangeMessage();
}

void AudioDocument::markClean()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (! dirty)
        return;
    dirty = false;
    sendChangeMessage();
}

// Effect ids can start again at 1 because the stack and the history are emptied together.
void AudioDocument::resetStackAndHistory()
{
    ClipRelease::releaseAway (effects);
    renderEntries.clear();
    nextEffectId = 1;
    history.clear();
}

// Rendered and source audio ----------------------------------------------------------------

const RenderedAudio& AudioDocument::getRendered() const
{
    return renderPipeline.current();
}

SourceAudio::SharedVersion AudioDocument::getRenderedShare() const
{
    return renderPipeline.share();
}

juce::AudioChannelSet AudioDocument::getChannelLayout() const
{
    const auto numChannels = source.getNumChannels();
    // A layout whose size differs from the source's channel count is ignored, not an error: after
    // setAudio with two channels the stored size is 0, so the canonical stereo set is returned.
    if (numChannels > 0 && channelLayout.size() == numChannels)
        return channelLayout;
    return juce::AudioChannelSet::canonicalChannelSet (numChannels);
}

// A negative count gives an empty buffer, but start and the end of the range are not clamped to
// the source here, unlike the start in copyRenderedRange.
juce::AudioBuffer<float> AudioDocument::copyRange (juce::int64 start, juce::int64 count) const
{
    const auto numSamples = (int) std::max<juce::int64> (0, count);
    // Every sample is written below, except in the one channel of a document without any.
    auto copy = AudioStorage::makeUninitialised (std::max (1, source.getNumChannels()), numSamples, AudioStorage::Pages::huge);
    if (source.getNumChannels() == 0)
        copy.clear();
    source.version().read (copy, 0, (int) start, numSamples);
    return copy;
}

juce::AudioBuffer<float> AudioDocument::copyRenderedRange (juce::int64 start, juce::int64 count) const
{
    // Holding a share keeps this render alive and unchanged for the whole copy, even if a newer
    // one lands meanwhile.
    const auto current = getRenderedShare();
    return current->copyRange ((int) std::clamp<juce::int64> (start, 0, current->getNumSamples()), (int) std::max<juce::int64> (0, count));
}

// Changes the source alone: scheduling a render, setting dirty and sending the change message are
// left to the caller, as they are for the splices and setSourceAndRate.
void AudioDocument::replaceRange (juce::int64 start, const juce::AudioBuffer<float>& audio)
{
    SourceAudio::SharedVersion previous;
    {
        const juce::ScopedLock lock (audioLock);
        previous = source.overwrite ((int) std::clamp<juce::int64> (start, 0, getLength()), audio);
    }
    // The old version goes outside the lock, and away from the window when it was the last share.
    AudioRelease::releaseAway (std::move (previous));
}

void AudioDocument::removeRange (juce::int64 start, juce::int64 count)
{
    spliceSource (start, count, SourceAudio::Version());
}

void AudioDocument::insertRange (juce::int64 position, const juce::AudioBuffer<float>& samples)
{
    spliceSource (position, 0, samples);
}

void AudioDocument::insertRange (juce::int64 position, const SourceAudio::Version& samples)
{
    spliceSource (position, 0, samples);
}

void AudioDocument::spliceSource (juce::int64 start, juce::int64 count, const juce::AudioBuffer<float>& insertion)
{
    const auto length = (juce::int64) source.getNumSamples();
    start = std::clamp<juce::int64> (start, 0, length);
    // Relies on start being clamped first. With 100 samples, start 90 and count 50 remove 10;
    // start 120 becomes 100 and count 0, so the insertion is appended.
    count = std::clamp<juce::int64> (count, 0, length - start);
    SourceAudio::SharedVersion previous;
    {
        const juce::ScopedLock lock (audioLock);
        previous = source.splice ((int) start, (int) count, insertion);
    }
    // The old version goes outside the lock, and away from the window when it was the last share.
    AudioRelease::releaseAway (std::move (previous));
}

void AudioDocument::spliceSource (juce::int64 start, juce::int64 count, const SourceAudio::Version& insertion)
{
    const auto length = (juce::int64) source.getNumSamples();
    start = std::clamp<juce::int64> (start, 0, length);
    count = std::clamp<juce::int64> (count, 0, length - start);
    SourceAudio::SharedVersion previous;
    {
        const juce::ScopedLock lock (audioLock);
        previous = source.spliceShared ((int) start, (int) count, insertion);
    }
    // The old version goes outside the lock, and away from the window when it was the last share.
    AudioRelease::releaseAway (std::move (previous));
}

// Audio and rate change under one lock, so a reader holding it never sees new samples with the old
// rate. Bit depth, channel layout and downmix stay as they are.
void AudioDocument::setSourceAndRate (SourceAudio::SharedVersion audio, double newSampleRate)
{
    SourceAudio::SharedVersion previous;
    {
        const juce::ScopedLock lock (audioLock);
        previous = source.replace (std::move (audio));
        sampleRate = newSampleRate;
    }
    // The old version goes outside the lock, and away from the window when it was the last share.
    AudioRelease::releaseAway (std::move (previous));
}

// Stereo downmix ---------------------------------------------------------------------------

void AudioDocument::resetDownmixToDefault()
{
    downmix = AudioConvert::defaultStereoDownmix (getChannelLayout());
    publishDownmix();
}

void AudioDocument::publishDownmix()
{
    // Publishes a copy that is not modified afterwards, so another thread can load the pointer
    // atomically and keep reading its map while downmix is edited here.
    std::atomic_store (&publishedDownmix, std::shared_ptr<const AudioConvert::DownmixMap> (std::make_shared<AudioConvert::DownmixMap> (downmix)));
    // Raised after the map is stored, so whoever sees the new number also finds a map at least
    // that new, and before publishPlayback, which puts the number in its record.
    downmixVersion.fetch_add (1);
    publishPlayback();
}

void AudioDocument::publishPlayback()
{
    PlaybackRecord record;
    // This is the pipeline's present render, while the channel count and length below describe the
    // source; after a load the two can differ until the scheduled render lands.
    record.audio = renderPipeline.share();
    record.sampleRate = sampleRate;
    record.sourceChannels = source.getNumChannels();
    record.sourceLength = source.getNumSamples();
    record.layout = getChannelLayout();
    record.downmix = downmix;
    record.downmixVersion = (std::uint32_t) downmixVersion.load();
    playbackFeed.publish (std::move (record));
}

// A map without exactly one entry per source channel is ignored and leaves the document clean. An
// accepted one reaches playback through publishDownmix, with no new render scheduled.
void AudioDocument::setDownmixMap (AudioConvert::DownmixMap map)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if ((int) map.size() != source.getNumChannels())
        return;
    downmix = std::move (map);
    publishDownmix();
    dirty = true;
    sendChangeMessage();
}
