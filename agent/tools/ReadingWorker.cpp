#include "agent/tools/ReadingWorker.h"

class ReadingWorker::Job : public juce::ThreadPoolJob
{
public:
    Job (Reading readingToRun, Delivery deliveryToPost, StopFlag flag)
        : juce::ThreadPoolJob ("AgentReading"), reading (std::move (readingToRun)), delivery (std::move (deliveryToPost)), stop (std::move (flag))
    {
    }

    // A job dropped before it ran still delivers, so that whoever waits for it hears.
    ~Job() override
    {
        if (delivery != nullptr)
            post (std::nullopt);
    }

    JobStatus runJob() override
    {
        const auto stopAsked = [this]
        {
            return shouldExit() || stop->load();
        };
        auto answer = stopAsked() ? std::nullopt : reading (stopAsked);
        // What the reading held goes here, off the message thread.
        reading = nullptr;
        post (stopAsked() ? std::nullopt : std::move (answer));
        return jobHasFinished;
    }

private:
    void post (std::optional<nlohmann::json> answer)
    {
        juce::MessageManager::callAsync ([deliver = std::exchange (delivery, nullptr), answer = std::move (answer)]() mutable
                                         { deliver (std::move (answer)); });
    }

    Reading reading;
    Delivery delivery;
    StopFlag stop;
};

ReadingWorker::~ReadingWorker()
{
    // Waited for to the end: a reading stops at its next look, and the measurements that never
    // look (the quick ones) end on their own; a thread stopped by force could leave anything.
    pool.removeAllJobs (true, -1);
}

ReadingWorker::StopFlag ReadingWorker::start (Reading reading, Delivery delivery)
{
    auto flag = std::make_shared<std::atomic<bool>> (false);
    pool.addJob (new Job (std::move (reading), std::move (delivery), flag), true);
    return flag;
}
