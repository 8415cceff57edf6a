#include "document/AudioDocument.h"

void AudioDocument::beginRecording (int numChannels, double newSampleRate, int newBitsPerSample)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const int channels = std::max (1, numChannels);
    recordingAudio.reset (channels);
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

void AudioDocument::appendRecorded (const juce::AudioBuffer<float>& block)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (block.getNumSamples() == 0 || block.getNumChannels() == 0 || ! recording)
        return;

    // Every published version stays as it was: the new frames go past the end of each earlier
    // one, and the source and the rendered audio share the new, longer one.
    recordingAudio.append (block);
    source.replace (recordingAudio.view());
    publishRendered (source.share());
    sendChangeMessage();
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
