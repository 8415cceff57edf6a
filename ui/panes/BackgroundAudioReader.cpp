#include "ui/panes/BackgroundAudioReader.h"

#include "document/AudioFileReading.h"
#include "document/PlatformAudioFormat.h"

#include <sys/stat.h>

namespace
{
// The decoders and block reads look for the stop request between packets and blocks, so a
// stop is met in milliseconds; this bound is never reached in practice.
constexpr int stopTimeoutMs = 4000;

// Opening a FIFO or a device waits for a writer that may never come, and no stop request
// reaches a thread waiting there: only a regular file (or a link to one) is read.
bool isRegularFile (const juce::File& file)
{
    struct stat info;
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}
} // namespace

BackgroundAudioReader::BackgroundAudioReader() : juce::Thread ("Audio file reader")
{
    registerAudioFormats (formats);
}

BackgroundAudioReader::~BackgroundAudioReader()
{
    cancel();
    cancelPendingUpdate();
}

juce::String BackgroundAudioReader::wildcard() const
{
    return formats.getWildcardForAllFormats();
}

BackgroundAudioReader::Result BackgroundAudioReader::readNow (juce::AudioFormatManager& formatsToUse, const juce::File& file)
{
    Result result;
    result.file = file;
    if (! isRegularFile (file))
    {
        result.error = "Could not read: " + file.getFullPathName();
        return result;
    }
    AudioFileReading::Audio audio;
    if (! AudioFileReading::readFile (formatsToUse, file, audio, result.error))
        return result;
    if (audio.samples->getNumSamples() == 0)
    {
        result.error = "Could not read: " + file.getFullPathName() + ". It has no audio.";
        return result;
    }
    result.sampleRate = audio.sampleRate;
    result.audio = std::move (audio.samples);
    return result;
}

void BackgroundAudioReader::read (const juce::File& file)
{
    stopReading();
    ++generation;
    pendingFile = file;
    reading = true;
    startThread();
}

void BackgroundAudioReader::cancel()
{
    ++generation;
    stopReading();
    reading = false;
}

void BackgroundAudioReader::stopReading()
{
    signalThreadShouldExit();
    stopThread (stopTimeoutMs);
}

void BackgroundAudioReader::run()
{
    // Both were set before the thread started and stay put until it has stopped.
    const int readGeneration = generation.load();
    auto result = readNow (formats, pendingFile);
    if (threadShouldExit())
        return;
    {
        const std::lock_guard<std::mutex> lock (resultMutex);
        finished = std::move (result);
        finishedGeneration = readGeneration;
    }
    triggerAsyncUpdate();
}

void BackgroundAudioReader::handleAsyncUpdate()
{
    Result result;
    int from = -1;
    {
        const std::lock_guard<std::mutex> lock (resultMutex);
        std::swap (result, finished);
        std::swap (from, finishedGeneration);
    }
    if (from < 0 || from != generation.load())
        return;
    reading = false;
    if (onRead)
        onRead (std::move (result));
}
