/*
 * Resamples the active document's published audio to the device rate, mixes at most one preview on
 * top and meters the sum. The message thread sets atomics and publishes records; each audio block
 * reads them, renders the document, adds the preview, then writes the new playheads back by
 * compare-and-exchange so that a seek made meanwhile is kept. Audio on disk is played from what
 * the read-ahead threads hold in memory, and a block they have not reached passes as silence while
 * its playhead advances. Swapping the feed waits for the running block to end, so the previous
 * document can then be destroyed.
 */
#include "document/AudioEngine.h"

#include "analysis/NonFiniteSamples.h"
#include "document/AudioDocument.h"

#include <cmath>
#include <limits>
#include <utility>

AudioEngine::AudioEngine()
    : readAhead ([this]
                 {
                     // setFeed swaps the pointer under this same mutex, so the feed cannot be
                     // replaced, and its document destroyed, halfway through taking the share.
                     const std::lock_guard<std::mutex> lock (feedMutex);
                     auto* f = feed.load();
                     return f != nullptr ? f->shareForReadAhead() : nullptr; },
                 [this]
                 { return PlaybackReadAhead::Playhead { position.load(), looping.load(), loopStart.load(), loopEnd.load() }; }),
      previewReadAhead ([this]
                        { return previewFeed.shareForReadAhead(); },
                        [this]
                        { return PlaybackReadAhead::Playhead { (juce::int64) previewPosition.load(), false, 0, 0 }; })
{
    // Without a device the engine stays silent; every control call still works.
    deviceManager.initialiseWithDefaultDevices (0, 2);
    // The source is set before the callback is added: with a device open, adding it makes the
    // player call prepareToPlay, which sets deviceRate before the first block.
    player.setSource (this);
    deviceManager.addAudioCallback (&deviceCallback);
    setReadAheadRunning (true);
}

AudioEngine::~AudioEngine()
{
    // The read-ahead threads stop first because they call back into the feed and the playheads.
    // The recording ends while the device manager can still restore its set-up, and the callback
    // is removed before the player loses its source.
    setReadAheadRunning (false);
    stopRecording();
    deviceManager.removeAudioCallback (&deviceCallback);
    player.setSource (nullptr);
    deviceManager.closeAudioDevice();
}

//==============================================================================
void AudioEngine::setDocument (AudioDocument* document)
{
    setFeed (document != nullptr ? &document->playbackFeed : nullptr);
}

// Halts the transport first, swaps the pointer under the mutex for the read-ahead thread, then
// waits out the audio thread, which takes no lock.
void AudioEngine::setFeed (PlaybackFeed* newFeed)
{
    playing = false;
    position = 0;
    looping = false;
    // foldFor recognises a record by address, version and channel count. A record of the new feed
    // could match all three by landing at a freed address, so the cached fold is dropped outright.
    matrixStale = true;
    {
        const std::lock_guard<std::mutex> lock (feedMutex);
        feed = newFeed;
    }
    // A block that loaded the previous feed may still run: wait it out, so the caller may
    // destroy the previous document as soon as this returns.
    AudioBlockClock::waitUntilPassed (AudioBlockClock::now());
    sendChangeMessage();
}

// Gives 0 without a feed or a published record, so callers that clamp to it end up at position 0.
juce::int64 AudioEngine::documentLength() const noexcept
{
    if (auto* f = feed.load())
        if (const auto record = f->current())
            return record->sourceLength;
    return 0;
}

void AudioEngine::play()
{
    if (feed.load() == nullptr)
        return;
    // Playback that ran out leaves the position at the length or beyond, and setPosition may also
    // park it exactly there; either way play begins again from 0.
    if (position >= documentLength())
        position = 0;
    playing = true;
    sendChangeMessage();
}

void AudioEngine::pause()
{
    playing = false;
    sendChangeMessage();
}

void AudioEngine::stop()
{
    playing = false;
    position = looping ? loopStart.load() : 0;
    sendChangeMessage();
}

void AudioEngine::setPosition (juce::int64 newPosition)
{
    // The length itself is allowed, one past the last sample: with 1000 samples, 5000 becomes
    // 1000, from where play starts over.
    position = juce::jlimit ((juce::int64) 0, documentLength(), newPosition);
    sendChangeMessage();
}

void AudioEngine::setLoop (bool enabled, Selection range)
{
    if (feed.load() != nullptr)
        range.clampTo (documentLength());
    // Both bounds are stored before the flag, so a block that sees looping switched on by this
    // call reads the new range. A range such as 500 to 500 leaves the flag false.
    loopStart = range.start;
    loopEnd = range.end;
    looping = enabled && range.start < range.end;
    sendChangeMessage();
}

//==============================================================================
AudioEngine::PreviewVoice AudioEngine::previewSource (std::shared_ptr<const juce::AudioBuffer<float>> buffer, double sampleRate, double startSeconds)
{
    // Tested here because the Version built below is itself a non-null pointer and would get past
    // the other overload's null test.
    if (buffer == nullptr)
        return 0;
    return previewSource (std::make_shared<const SourceAudio::Version> (std::move (buffer)), sampleRate, startSeconds);
}

AudioEngine::PreviewVoice AudioEngine::previewSource (SourceAudio::SharedVersion buffer, double sampleRate, double startSeconds)
{
    if (buffer == nullptr || buffer->getNumSamples() == 0)
        return 0;
    // The fallback goes into the record and previewRate alike, so playback speed and later seeks
    // in seconds agree on one rate.
    const double rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    // Clamped to the last sample rather than the length, so at least one sample plays. With 88200
    // samples at 44100 Hz, 1.5 s gives 66150 and 5 s gives 88199.
    const auto start = juce::jlimit (0.0, (double) (buffer->getNumSamples() - 1), startSeconds * rate);
    PlaybackRecord record;
    record.sampleRate = rate;
    record.sourceChannels = buffer->getNumChannels();
    record.sourceLength = buffer->getNumSamples();
    // Moved last: the start, channel count and length above are read through this pointer.
    record.audio = std::move (buffer);
    // The record goes before the position that belongs to it (see mixPreview).
    previewFeed.publish (std::move (record));
    previewRate = rate;
    previewPosition = start;
    previewPlaying = true;
    // Incremented before it is returned, so the first preview is 1 and 0 stays free to mean none.
    // Any voice handed out earlier stops matching here.
    return ++currentPreviewVoice;
}

juce::int64 AudioEngine::previewLength() const
{
    const auto record = previewFeed.current();
    return record != nullptr ? record->sourceLength : 0;
}

void AudioEngine::stopPreview (PreviewVoice voice)
{
    // A previewer whose preview was replaced still holds its old number; the comparison keeps it
    // from silencing somebody else's preview.
    if (voice != 0 && voice == currentPreviewVoice)
        previewPlaying = false;
}

void AudioEngine::seekPreview (PreviewVoice voice, double seconds)
{
    if (voice == 0 || voice != currentPreviewVoice)
        return;
    if (const auto length = previewLength(); length > 0)
        previewPosition = juce::jlimit (0.0, (double) (length - 1), seconds * previewRate.load());
}

bool AudioEngine::resumePreview (PreviewVoice voice)
{
    if (voice == 0 || voice != currentPreviewVoice)
        return false;
    const auto length = previewLength();
    if (length == 0)
        return false;
    // seekPreview can go no further than the last sample, so that already counts as the end: with
    // 1000 samples, a preview left at 999 restarts at 0 instead of playing a single sample.
    if (previewPosition >= length - 1)
        previewPosition = 0.0;
    previewPlaying = true;
    return true;
}

bool AudioEngine::isPreviewPlaying (PreviewVoice voice) const noexcept
{
    return voice != 0 && voice == currentPreviewVoice && previewPlaying.load();
}

//==============================================================================
juce::StringArray AudioEngine::getOutputDeviceNames() const
{
    if (auto* type = deviceManager.getCurrentDeviceTypeObject())
        return type->getDeviceNames (false);
    return {};
}

juce::StringArray AudioEngine::getInputDeviceNames() const
{
    if (auto* type = deviceManager.getCurrentDeviceTypeObject())
        return type->getDeviceNames (true);
    return {};
}

juce::String AudioEngine::getDefaultInputDeviceName() const
{
    // JUCE's StringArray returns an empty string for an index out of range, so having no device
    // needs no test.
    return getInputDeviceNames()[0];
}

juce::String AudioEngine::getCurrentOutputDeviceName() const
{
    if (auto* device = deviceManager.getCurrentAudioDevice())
        return device->getName();
    return {};
}

bool AudioEngine::setOutputDevice (const juce::String& name)
{
    auto setup = deviceManager.getAudioDeviceSetup();
    setup.outputDeviceName = name;
    // JUCE returns an error text here, empty on success.
    return deviceManager.setAudioDeviceSetup (setup, true).isEmpty();
}

// Reopens the device with inputs, then judges success by what actually opened rather than by the
// request.
bool AudioEngine::startRecording (const RecordSettings& settings, double& actualRate, int& actualChannels)
{
    if (recorder.armed)
        return false;

    // Copied before any change, since both the failure path below and stopRecording go back to it.
    savedSetup = deviceManager.getAudioDeviceSetup();
    auto setup = savedSetup;
    if (settings.inputDevice.isNotEmpty())
        setup.inputDeviceName = settings.inputDevice;
    setup.sampleRate = settings.sampleRate;
    // The constructor initialised the manager with 0 default inputs, so the defaults would open
    // none. The bits are set by hand instead: 2 channels set bits 0 and 1, and a request for 0 is
    // raised to 1.
    setup.useDefaultInputChannels = false;
    setup.inputChannels.clear();
    setup.inputChannels.setRange (0, std::max (1, settings.numChannels), true);

    const auto error = deviceManager.setAudioDeviceSetup (setup, true);
    auto* device = deviceManager.getCurrentAudioDevice();
    // An empty error is not enough: the device can open with its outputs alone, and a recording
    // needs at least one active input.
    if (error.isEmpty() && device != nullptr && device->getActiveInputChannels().countNumberOfSetBits() > 0)
    {
        const double rate = device->getCurrentSampleRate();
        actualRate = rate > 0.0 ? rate : settings.sampleRate;
        actualChannels = std::max (1, device->getActiveInputChannels().countNumberOfSetBits());
        // Prepared before it is registered, because the device may call it as soon as it is added.
        recorder.prepare (actualChannels);
        deviceManager.addAudioCallback (&recorder);
        sendChangeMessage();
        return true;
    }

    deviceManager.setAudioDeviceSetup (savedSetup, true);
    return false;
}

void AudioEngine::stopRecording()
{
    // The destructor calls this whether or not anything was recorded; without the test it would
    // apply a savedSetup that no recording had filled.
    if (! recorder.armed)
        return;
    recorder.armed = false;
    deviceManager.removeAudioCallback (&recorder);
    deviceManager.setAudioDeviceSetup (savedSetup, true);
    sendChangeMessage();
}

//==============================================================================
void AudioEngine::prepareToPlay (int, double sampleRate)
{
    // Kept above zero because every resampling step is divided by it.
    deviceRate = sampleRate > 0.0 ? sampleRate : 44100.0;
}

void AudioEngine::DeviceCallback::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                                                    float* const* outputs, int numOutputs, int numSamples,
                                                                    const juce::AudioIODeviceCallbackContext& context)
{
    int active = 0;
    for (int i = 0; i < numOutputs; ++i)
        if (outputs[i] != nullptr)
            ++active;
    // Unused outputs may arrive as null, and the player packs the others together, so the non-null
    // ones are counted. With 4 inputs and 2 outputs the player's buffer has 4 channels, and this 2
    // tells getNextAudioBlock where to cut it.
    engine.deviceOutputs = active;
    engine.player.audioDeviceIOCallbackWithContext (inputs, numInputs, outputs, numOutputs, numSamples, context);
    // Back to 0, so a block requested directly, outside the device callback, is rendered across
    // its whole buffer.
    engine.deviceOutputs = 0;
}

void AudioEngine::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    // Opens the span that setFeed waits out. Every feed and record pointer the block uses must be
    // loaded between here and endBlock.
    AudioBlockClock::beginBlock();
    const int outputs = deviceOutputs;
    if (outputs > 0 && outputs < info.buffer->getNumChannels())
    {
        // The channels past the outputs carry the inputs the player copied in; playing,
        // folding and metering concern the outputs alone. (A view of fewer than 32 channels
        // allocates nothing.)
        juce::AudioBuffer<float> outputsOnly (info.buffer->getArrayOfWritePointers(), outputs,
                                              info.startSample, info.numSamples);
        // The start is 0 because the view already begins at info.startSample; passing that offset
        // again would apply it twice.
        renderBlock (juce::AudioSourceChannelInfo (&outputsOnly, 0, info.numSamples));
    }
    else
    {
        renderBlock (info);
    }
    AudioBlockClock::endBlock();
}

// The order matters: the document overwrites samples while the preview adds to them, so the
// reverse order would erase the preview. The region is cleared first because either may write
// nothing or stop partway, and metering comes last to measure the sum.
void AudioEngine::renderBlock (const juce::AudioSourceChannelInfo& info)
{
    if (! info.buffer->hasBeenCleared())
        info.clearActiveBufferRegion();

    if (playing)
        playDocument (info);
    if (previewPlaying)
        mixPreview (info);
    meterOutput (info);
}

void AudioEngine::playDocument (const juce::AudioSourceChannelInfo& info)
{
    // Loaded once, so the whole block works on one feed even if setFeed swaps it meanwhile.
    auto* f = feed.load();
    if (f == nullptr)
        return;
    // Plain pointers, valid for this block: the feed keeps what it replaces until the block ends.
    const auto* record = f->forBlock();
    const auto* audio = record != nullptr ? record->audio.get() : nullptr;
    if (audio == nullptr || audio->getNumSamples() == 0)
    {
        playing = false;
        return;
    }

    const double length = (double) audio->getNumSamples();
    double end = length, from = 0.0;
    bool loop = looping;
    if (loop)
    {
        // The loop was clamped to the length known when it was set, and a later render may be
        // shorter. With a loop of 8000 to 9000 over audio now 6000 long, end becomes 6000, which
        // lies before from, and the loop is ignored.
        end = std::min (length, (double) loopEnd.load());
        from = (double) loopStart.load();
        // The document shrank under the loop: play to the end instead of looping outside it.
        if (from >= end)
        {
            loop = false;
            end = length;
        }
    }

    const double rate = record->sampleRate > 0.0 ? record->sampleRate : deviceRate.load();
    // Source samples per output sample: 22050 Hz audio on a 44100 Hz device steps by 0.5, so 512
    // output samples use up 256 source samples.
    const double step = rate / deviceRate.load();
    const auto* fold = foldFor (*record, info.buffer->getNumChannels());

    // Remembered for the compare-and-exchange below, which stores the new position only if this
    // value is still in place.
    const auto startPosition = position.load();
    double pos = (double) startPosition;
    // The samples the block reads, the next one for interpolation included.
    const auto span = info.numSamples * step + 2.0;
    bool carryOn = true;
    const auto* source = record->readsFromDisk ? blockSource (*record, pos, from, end, loop, span) : audio;
    if (source == nullptr)
    {
        // Never waited for: silence, and the playhead keeps time.
        ++lateBlocks;
        carryOn = skipBlock (pos, from, end, loop, info.numSamples * step);
    }
    else
    {
        carryOn = renderResampled (*source, *info.buffer, info.startSample, info.numSamples, pos, from, end, loop, step, fold);
    }
    // A seek made while this block ran wins over the position the block reached.
    auto expected = startPosition;
    position.compare_exchange_strong (expected, (juce::int64) pos);
    if (! carryOn)
        playing = false;
}

// Converts the fractional playhead into whole sample ranges, rounding the start down and the stop
// up, and asks the read-ahead whether they are in memory.
const SourceAudio::Version* AudioEngine::blockSource (const PlaybackRecord& record, double pos, double from, double end, bool loop, double span) const noexcept
{
    const auto* audio = record.audio.get();
    const auto start = (juce::int64) pos;
    const auto reach = (juce::int64) std::ceil (pos + span);
    if (! loop || reach <= (juce::int64) end)
    {
        const auto stop = std::min (reach, (juce::int64) std::ceil (end));
        return readAhead.playable (*audio, start, stop) ? audio : readAhead.standInFor (*audio, start, stop);
    }
    // The block wraps to the loop's start.
    const auto stop = (juce::int64) std::ceil (end);
    // With a loop of 1000 to 2000, a position of 1900 and a span of 258, the block needs 1900 to
    // 2000 and then 1000 to 1158.
    const auto wrapped = (juce::int64) std::ceil (from + (pos + span - end));
    if (readAhead.playable (*audio, start, stop) && readAhead.playable (*audio, (juce::int64) from, wrapped))
        return audio;
    const auto* before = readAhead.standInFor (*audio, start, stop);
    // Both ranges must come from the same older version, because renderResampled reads a whole
    // block from one source.
    return before != nullptr && readAhead.standInFor (*audio, (juce::int64) from, wrapped) == before ? before : nullptr;
}

// Moves the playhead of a late block as far as playing would have. Returns false once audio that
// does not loop is used up, which makes playDocument stop.
bool AudioEngine::skipBlock (double& pos, double from, double end, bool loop, double span) noexcept
{
    pos += span;
    if (pos < end)
        return true;
    if (! loop || end <= from)
    {
        pos = end;
        return false;
    }
    // The remainder handles loops shorter than a block: from 1050 in a loop of 1000 to 1100, a
    // span of 256 reaches 1306, and 206 modulo 100 puts the playhead at 1006.
    pos = from + std::fmod (pos - end, end - from);
    return true;
}

bool AudioEngine::isReadAhead (juce::int64 start, juce::int64 end) const
{
    auto* f = feed.load();
    const auto record = f != nullptr ? f->current() : nullptr;
    return record != nullptr && readAhead.covers (record->audio.get(), start, end);
}

bool AudioEngine::isPreviewReadAhead (juce::int64 start, juce::int64 end) const
{
    const auto record = previewFeed.current();
    return record != nullptr && previewReadAhead.covers (record->audio.get(), start, end);
}

void AudioEngine::setReadAheadRunning (bool shouldRun)
{
    readAhead.setRunning (shouldRun);
    previewReadAhead.setRunning (shouldRun);
}

// Expects a record with audio, which playDocument has checked. Returns null when the output is not
// stereo or the source has fewer than three channels, and channels then map directly. The matrix
// is rebuilt just when the record, its downmix version or its channel count changes.
const AudioEngine::DownmixMatrix* AudioEngine::foldFor (const PlaybackRecord& record, int outputChannels) noexcept
{
    if (outputChannels != 2 || record.audio->getNumChannels() < 3)
        return nullptr;
    const int channels = record.audio->getNumChannels();
    if (matrixStale.exchange (false) || matrixBuiltFor != &record || matrixBuiltForVersion != record.downmixVersion || matrixBuiltForChannels != channels)
    {
        matrix = record.downmix.empty() ? buildStereoDownmix (record.layout)
                                        : buildStereoDownmix (record.downmix, record.layout);
        matrixBuiltFor = &record;
        matrixBuiltForVersion = record.downmixVersion;
        matrixBuiltForChannels = channels;
    }
    return &matrix;
}

// Mixes by linear interpolation: position 10.25 gives sample 10 plus a quarter of the way to
// sample 11. At the last sample the neighbour is that sample itself, so nothing past the end is
// read.
bool AudioEngine::addResampled (const SourceAudio::Version& source, const juce::AudioSourceChannelInfo& info, double& pos, double step) noexcept
{
    const int length = source.getNumSamples();
    const int sourceChannels = source.getNumChannels();
    auto& out = *info.buffer;
    for (int n = 0; n < info.numSamples; ++n)
    {
        if (pos >= length)
            return false;
        const int i = (int) pos;
        const auto f = (float) (pos - i);
        const int next = std::min (i + 1, length - 1);
        for (int k = 0; k < out.getNumChannels(); ++k)
        {
            // Outputs beyond the source's channels repeat its last one, so mono is heard on both
            // sides. There is no fold here: a six-channel preview on stereo outputs plays its
            // first two channels.
            const auto channel = std::min (k, sourceChannels - 1);
            const auto here = source.getSample (channel, i);
            out.addSample (k, info.startSample + n, here + f * (source.getSample (channel, next) - here));
        }
        pos += step;
    }
    return true;
}

bool AudioEngine::previewBlockIsInMemory (const PlaybackRecord& record, double pos, double span) const noexcept
{
    const auto length = record.audio->getNumSamples();
    const auto reach = std::min ((juce::int64) std::ceil (pos + span), (juce::int64) length);
    // The start is held to reach so the range cannot run backwards: position 1200 in 1000 samples
    // asks for the empty range 1000 to 1000.
    return previewReadAhead.playable (*record.audio, std::min ((juce::int64) pos, reach), reach);
}

void AudioEngine::mixPreview (const juce::AudioSourceChannelInfo& info)
{
    // Valid for this block: the feed keeps what it replaces until the block ends. A preview
    // started meanwhile publishes its record before its position: a record that changed while
    // the position was read is read again, so the block never runs a new position out against
    // the shorter record before it (which would end the new preview).
    const auto* record = previewFeed.forBlock();
    double startPosition = previewPosition.load();
    // Ends once the record is the same before and after the position was read, which makes the two
    // a matching pair.
    for (const PlaybackRecord* latest; (latest = previewFeed.forBlock()) != record;)
    {
        record = latest;
        startPosition = previewPosition.load();
    }
    const auto* buffer = record != nullptr ? record->audio.get() : nullptr;
    if (buffer == nullptr)
    {
        previewPlaying = false;
        return;
    }

    const int length = buffer->getNumSamples();
    const double rate = record->sampleRate;
    const double step = (rate > 0.0 ? rate : deviceRate.load()) / deviceRate.load();
    double pos = startPosition;
    bool ranOut = false;
    // The samples the block reads, the next one for interpolation included.
    if (record->readsFromDisk && ! previewBlockIsInMemory (*record, pos, info.numSamples * step + 2.0))
    {
        // Never waited for: silence, and the preview keeps time.
        ++lateBlocks;
        pos += info.numSamples * step;
        ranOut = pos >= length;
    }
    else
    {
        ranOut = ! addResampled (*buffer, info, pos, step);
    }

    // A restart or seek made while this block ran wins over the position the block reached,
    // and a restarted preview keeps playing although this block ran out.
    auto expected = startPosition;
    // A failed exchange means the message thread moved the preview, so this block's end no longer
    // counts.
    if (! previewPosition.compare_exchange_strong (expected, pos) || ! ranOut)
        return;
    // A restart may slip in after the exchange. It stores its position before its playing flag, so
    // either the new position is visible below and the flag is put back, or the restart's own true
    // is still to come and overrides this false.
    previewPlaying = false;
    if (previewPosition.load() != pos)
        previewPlaying = true;
}

void AudioEngine::meterOutput (const juce::AudioSourceChannelInfo& info) noexcept
{
    const auto& out = *info.buffer;
    // JUCE's vector minimum and maximum pass over a NaN or not, by lane: such a block reads as
    // an infinite peak, which the meter shows at full scale.
    const auto peakOf = [&] (int channel)
    {
        const auto* samples = out.getReadPointer (channel, info.startSample);
        return Analysis::countNonFinite (samples, info.numSamples) > 0 ? std::numeric_limits<float>::infinity()
                                                                       : out.getMagnitude (channel, info.startSample, info.numSamples);
    };
    float left = 0.0f, right = 0.0f;
    // A buffer still marked as cleared had nothing written to it, so both peaks are 0 without a
    // scan. A single output shows on both meters.
    if (out.getNumChannels() > 0 && ! out.hasBeenCleared())
    {
        left = peakOf (0);
        right = out.getNumChannels() > 1 ? peakOf (1) : left;
    }
    outputPeakLeft = left;
    outputPeakRight = right;
}

//==============================================================================
bool AudioEngine::renderResampled (const SourceAudio::Version& source, juce::AudioBuffer<float>& out,
                                   int startSample, int numSamples, double& pos, double loopStart, double end,
                                   bool looping, double step, const DownmixMatrix* matrix) noexcept
{
    const int sourceChannels = source.getNumChannels();
    const int sourceLength = source.getNumSamples();
    const int outChannels = out.getNumChannels();
    // The matrix must fit this source's channel count, capped at 32. An older version standing in
    // for the record may have a different count, and its channels are then mapped directly.
    const bool fold = matrix != nullptr && outChannels == 2 && matrix->numChannels == std::min (sourceChannels, DownmixMatrix::maxChannels);

    auto valueAt = [&] (int channel, int i, float f)
    {
        const int next = std::min (i + 1, sourceLength - 1);
        const auto here = source.getSample (channel, i);
        return here + f * (source.getSample (channel, next) - here);
    };

    for (int n = 0; n < numSamples; ++n)
    {
        // Tested before each read, so a block can wrap several times in a short loop. Without a
        // loop the rest of the block keeps the silence it was cleared to.
        if (pos >= end)
        {
            if (! looping)
                return false;
            pos = loopStart;
        }
        const int i = (int) pos;
        const auto f = (float) (pos - i);
        // A position outside the audio writes nothing but still advances.
        if (i >= 0 && i < sourceLength && sourceChannels > 0)
        {
            if (fold)
            {
                float left = 0.0f, right = 0.0f;
                for (int c = 0; c < matrix->numChannels; ++c)
                {
                    const float v = valueAt (c, i, f);
                    left += matrix->left[c] * v;
                    right += matrix->right[c] * v;
                }
                // Set rather than added, replacing what the block held; the preview is mixed in
                // afterwards.
                out.setSample (0, startSample + n, left);
                out.setSample (1, startSample + n, right);
            }
            else
            {
                for (int j = 0; j < outChannels; ++j)
                    out.setSample (j, startSample + n, valueAt (std::min (j, sourceChannels - 1), i, f));
            }
        }
        pos += step;
    }
    return true;
}

AudioEngine::DownmixMatrix AudioEngine::buildStereoDownmix (const juce::AudioChannelSet& layout) noexcept
{
    DownmixMatrix m;
    // Channels past the 32nd are left out of the fold.
    m.numChannels = std::min (layout.size(), DownmixMatrix::maxChannels);
    for (int c = 0; c < m.numChannels; ++c)
        AudioConvert::stereoFoldGains (layout.getTypeOfChannel (c), m.left[c], m.right[c]);
    return m;
}

AudioEngine::DownmixMatrix AudioEngine::buildStereoDownmix (const AudioConvert::DownmixMap& map, const juce::AudioChannelSet& layout) noexcept
{
    // Map entries pair with channels by index, so the sizes must agree: a map of 6 entries on an
    // 8-channel layout falls back to the standard fold.
    if (map.empty() || (int) map.size() != layout.size())
        return buildStereoDownmix (layout);
    DownmixMatrix m;
    m.numChannels = std::min ((int) map.size(), DownmixMatrix::maxChannels);
    for (int c = 0; c < m.numChannels; ++c)
        AudioConvert::resolveStereo (map[(size_t) c], m.left[c], m.right[c]);
    return m;
}
