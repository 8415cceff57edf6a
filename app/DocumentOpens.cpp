#include "app/DocumentOpens.h"

#include "document/PlatformAudioFormat.h"

DocumentOpens::DocumentOpens (Reader readerToUse) : juce::Thread ("Document opens"), reader (std::move (readerToUse))
{
    // The worker takes weak references from its own thread; making the shared reference here
    // means it only ever reads it there.
    juce::WeakReference<DocumentOpens> (this);
}

DocumentOpens::~DocumentOpens()
{
    // The read under way gives up at its next block; no thread is ever ended by force.
    stopThread (-1);
    masterReference.clear();
}

void DocumentOpens::start (const juce::File& file, Kind kind, Done done)
{
    JUCE_ASSERT_MESSAGE_THREAD
    unfinished.push_back (file);
    {
        const std::lock_guard<std::mutex> lock (mutex);
        queue.push_back ({ file, kind, std::move (done) });
    }
    notify();
    if (! isThreadRunning())
        startThread();
}

juce::File DocumentOpens::getOpening() const
{
    return unfinished.empty() ? juce::File() : unfinished.front();
}

DocumentOpens::Read DocumentOpens::readFile (const juce::File& file, Kind kind)
{
    Read read;
    read.file = file;
    read.kind = kind;
    if (kind == Kind::project)
    {
        read.project = DocumentIO::prepareLoad (file, read.error);
        return read;
    }

    juce::AudioFormatManager formats;
    registerAudioFormats (formats);
    auto audio = std::make_shared<AudioFileReading::Audio>();
    if (AudioFileReading::readFile (formats, file, *audio, read.error))
        read.audio = std::move (audio);
    return read;
}

bool DocumentOpens::takeNext (Job& job)
{
    const std::lock_guard<std::mutex> lock (mutex);
    if (queue.empty())
        return false;
    job = std::move (queue.front());
    queue.pop_front();
    return true;
}

void DocumentOpens::run()
{
    while (! threadShouldExit())
    {
        Job job;
        if (! takeNext (job))
        {
            wait (-1);
            continue;
        }

        auto read = std::make_shared<Read> (reader (job.file, job.kind));
        // A read asked to stop may have given up part-way: it is no result to tell.
        if (threadShouldExit())
            return;
        juce::MessageManager::callAsync ([weak = juce::WeakReference<DocumentOpens> (this), read, done = std::move (job.done)]
                                         {
                                             if (auto* opens = weak.get())
                                                 opens->tell (*read, done); });
    }
}

void DocumentOpens::tell (Read& read, const Done& done)
{
    unfinished.pop_front();
    if (done)
        done (read);
}
