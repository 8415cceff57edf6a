#include "app/FileSaves.h"

FileSaves::FileSaves()
{
    // The worker takes weak references from its own thread; making the shared reference here
    // means it only ever reads it there.
    juce::WeakReference<FileSaves> (this);
}

FileSaves::~FileSaves()
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        stopping = true;
    }
    wake.notify_all();
    if (worker.joinable())
        worker.join();
    masterReference.clear();
}

void FileSaves::start (Write write, Done done)
{
    JUCE_ASSERT_MESSAGE_THREAD
    ++unfinished;
    {
        const std::lock_guard<std::mutex> lock (mutex);
        queue.push_back ({ std::move (write), std::move (done) });
    }
    wake.notify_all();
    if (! worker.joinable())
        worker = std::thread ([this]
                              { run(); });
}

void FileSaves::run()
{
    juce::Thread::setCurrentThreadName ("File saves");
    for (;;)
    {
        Job job;
        {
            std::unique_lock<std::mutex> lock (mutex);
            wake.wait (lock, [this]
                       { return stopping || ! queue.empty(); });
            // Writes already queued are finished even when stopping: each one is what the user
            // asked to keep.
            if (queue.empty())
                return;
            job = std::move (queue.front());
            queue.pop_front();
        }

        juce::String error;
        const auto saved = job.write != nullptr && job.write (error);
        job.write = nullptr; // the audio it shared goes here, not on the message thread's time
        juce::MessageManager::callAsync ([weak = juce::WeakReference<FileSaves> (this), saved, error, done = std::move (job.done)]
                                         {
            if (auto* saves = weak.get())
                --saves->unfinished;
            else
                return;
            if (done)
                done (saved, error); });
    }
}
