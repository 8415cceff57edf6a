#include "app/ProjectSaves.h"

ProjectSaves::ProjectSaves()
{
    // The worker takes weak references from its own thread; making the shared reference here
    // means it only ever reads it there.
    juce::WeakReference<ProjectSaves> (this);
}

ProjectSaves::~ProjectSaves()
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

void ProjectSaves::start (std::shared_ptr<DocumentIO::PreparedSave> save, Done done)
{
    JUCE_ASSERT_MESSAGE_THREAD
    ++unfinished;
    {
        const std::lock_guard<std::mutex> lock (mutex);
        queue.push_back ({ std::move (save), std::move (done) });
    }
    wake.notify_all();
    if (! worker.joinable())
        worker = std::thread ([this]
                              { run(); });
}

void ProjectSaves::run()
{
    for (;;)
    {
        Job job;
        {
            std::unique_lock<std::mutex> lock (mutex);
            wake.wait (lock, [this]
                       { return stopping || ! queue.empty(); });
            // Saves already queued are finished even when stopping: each one is what the user
            // asked to keep.
            if (queue.empty())
                return;
            job = std::move (queue.front());
            queue.pop_front();
        }

        juce::String error;
        const auto saved = DocumentIO::writeSave (*job.save, error);
        job.save.reset(); // the source version it shared goes here, not on the message thread's time
        juce::MessageManager::callAsync ([weak = juce::WeakReference<ProjectSaves> (this), saved, error, done = std::move (job.done)]
                                         {
            if (auto* saves = weak.get())
                --saves->unfinished;
            else
                return;
            if (done)
                done (saved, error); });
    }
}
