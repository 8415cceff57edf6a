#include "document/AudioDocument.h"
#include "document/AudioFileReading.h"
#include "storage/AudioStorage.h"

void AudioDocument::beginRecording (int numChannels, double newSampleRate, int newBitsPerSample)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const int channels = std::max (1, numChannels);
    recordingAudio.reset (channels);
    recordingStopped.clear();
    SourceAudio::SharedVersion previous;
    {
        const juce::ScopedLock lock (audioLock);
        previous = source.replace (recordingAudio.view());
        sampleRate = newSampleRate;
        bitsPerSample = newBitsPerSample;
        channelLayout = juce::AudioChannelSet();
    }
    previous.reset();
    recording = true;
    // A background render started before the take would otherwise publish over it; its result
    // is of no use any more, so it stops.
    renderPipeline.cancelRenders();
    renderPipeline.raiseGeneration();

    resetDownmixToDefault();
    publishRendered (recordingAudio.view());
    resetStackAndHistory();
    sendChangeMessage();
}

bool AudioDocument::appendRecorded (const juce::AudioBuffer<float>& block)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (! recording || recordingStopped.isNotEmpty())
        return false;
    if (block.getNumSamples() == 0 || block.getNumChannels() == 0)
        return true;

    // Every published version stays as it was: the new frames go past the end of each earlier
    // one, and the source and the rendered audio share the new, longer one.
    try
    {
        recordingAudio.append (block);
    }
    catch (const AudioStorage::NoRoom& noRoom)
    {
        recordingStopped = "The recording stopped, as there is no room for more of it. " + juce::String (noRoom.what()) + " What was recorded until then is kept.";
    }
    if (recordingStopped.isEmpty() && recordingAudio.isFull())
        recordingStopped = "The recording stopped at the longest a file can be: " + AudioFileReading::framesLimit (sampleRate, GrowingAudio::lengthLimit()) + ". What was recorded is kept.";
    source.replace (recordingAudio.view());
    publishRendered (source.share());
    sendChangeMessage();
    return recordingStopped.isEmpty();
}

void AudioDocument::endRecording()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (recording)
    {
        // The take's own chunks become the source's pieces, with no copy: the last chunk's room
        // to grow was never written, so those pages were never taken from the system.
        SourceAudio::SharedVersion previous;
        {
            const juce::ScopedLock lock (audioLock);
            previous = source.replace (recordingAudio.view());
        }
        recording = false;
    }
    scheduleRender (false);
    dirty = true;
    sendChangeMessage();
    recordingAudio.reset (1);
}
