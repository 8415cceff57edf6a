#include "agent/ToolHandOff.h"
#include "agent/tools/DeferredAnswer.h"
#include "tests/support/MessagePump.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
// One hand-off on a thread of its own, standing in for the agent thread.
class AgentSide
{
public:
    AgentSide (std::function<nlohmann::json()> runTool, const std::atomic<bool>& cancelRequested)
        : thread ([this, runTool, &cancelRequested]
                  {
                      result = ToolHandOff::call (runTool, cancelRequested);
                      returned = true; })
    {
    }

    ~AgentSide() { thread.join(); }

    // Pumps the message loop (or only waits, so nothing posted runs) until the call returned.
    bool waitForReturn (bool pump, int timeoutMs = 3000)
    {
        for (int waited = 0; ! returned && waited < timeoutMs; waited += 10)
            if (pump)
                testsupport::pumpMessages (10);
            else
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
        return returned;
    }

    nlohmann::json result;
    std::atomic<bool> returned { false };

private:
    std::thread thread;
};
}

TEST (ToolHandOff, RunsTheToolOnTheMessageThreadAndReturnsItsResult)
{
    std::atomic<bool> cancel { false };
    bool onMessageThread = false;
    AgentSide agent ([&onMessageThread]
                     {
                         onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
                         return nlohmann::json (R"({"gain_db":3})"); },
                     cancel);

    ASSERT_TRUE (agent.waitForReturn (true));
    EXPECT_TRUE (onMessageThread);
    EXPECT_EQ (agent.result, R"({"gain_db":3})");
}

// A tool that has started makes its edit whatever happens next, so the model must hear what it
// did: a cancel that arrives while it runs does not cut the wait short.
TEST (ToolHandOff, ACancelWhileTheToolRunsStillReturnsWhatTheToolDid)
{
    std::atomic<bool> cancel { false };
    int runs = 0;
    AgentSide agent ([&cancel, &runs]
                     {
                         ++runs;
                         cancel = true;
                         juce::Thread::sleep (300); // the edit is still being made
                         return nlohmann::json (R"({"normalized":true,"peak_db":-1})"); },
                     cancel);

    ASSERT_TRUE (agent.waitForReturn (true));
    EXPECT_EQ (runs, 1);
    EXPECT_EQ (agent.result, R"({"normalized":true,"peak_db":-1})");
}

TEST (ToolHandOff, ACancelBeforeTheToolStartsReturnsAtOnceAndTheToolNeverRuns)
{
    std::atomic<bool> cancel { false };
    std::atomic<int> runs { 0 };
    AgentSide agent ([&runs]
                     {
                         ++runs;
                         return nlohmann::json (R"({"normalized":true})"); },
                     cancel);

    // The message thread is busy elsewhere: the posted call waits its turn.
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    const auto start = std::chrono::steady_clock::now();
    cancel = true;
    ASSERT_TRUE (agent.waitForReturn (false));
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::milliseconds (500));
    EXPECT_EQ (agent.result, R"({"error":"cancelled by user"})");

    testsupport::pumpMessages (100);
    EXPECT_EQ (runs, 0);
}

// An owner going away asks the agent thread to exit; a call still waiting its turn then gives up
// like a cancelled one, so the owner's bounded stop never runs out.
TEST (ToolHandOff, AThreadAskedToExitGivesUpAWaitingCall)
{
    struct Caller : juce::Thread
    {
        explicit Caller (const std::atomic<bool>& cancelFlag) : juce::Thread ("Caller"), flag (cancelFlag) {}
        void run() override
        {
            result = ToolHandOff::call ([]
                                        { return nlohmann::json ("ran"); },
                                        flag);
        }
        const std::atomic<bool>& flag;
        nlohmann::json result;
    };

    std::atomic<bool> cancel { false };
    Caller caller (cancel);
    caller.startThread();
    juce::Thread::sleep (100); // nothing runs on the message thread meanwhile
    caller.signalThreadShouldExit();
    const bool ended = caller.waitForThreadToExit (2000);
    cancel = true; // lets a failing wait go before the thread object does
    caller.waitForThreadToExit (-1);

    EXPECT_TRUE (ended);
    EXPECT_EQ (caller.result, ToolHandOff::cancelledResult());
    testsupport::pumpMessages (50); // the call given up never runs
    EXPECT_EQ (caller.result, ToolHandOff::cancelledResult());
}

namespace
{
// A wait for a deferred answer on a thread of its own, standing in for the agent thread.
class DeferredWait
{
public:
    DeferredWait (std::shared_ptr<DeferredAnswer> answer, const std::atomic<bool>& cancelRequested)
        : thread ([this, answer, &cancelRequested]
                  {
                      result = ToolHandOff::await (answer, cancelRequested, ownerClosing);
                      returned = true; })
    {
    }

    ~DeferredWait() { thread.join(); }

    // Pumps the message loop (or only waits, so nothing posted runs) until the wait returned.
    bool waitForReturn (int timeoutMs = 3000, bool pump = true)
    {
        for (int waited = 0; ! returned && waited < timeoutMs; waited += 10)
            if (pump)
                testsupport::pumpMessages (10);
            else
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
        return returned;
    }

    nlohmann::json result;
    std::atomic<bool> returned { false };
    std::atomic<bool> ownerClosing { false };

private:
    std::thread thread;
};
}

TEST (ToolHandOff, ADeferredAnswerIsAwaitedOffTheMessageThread)
{
    std::atomic<bool> cancel { false };
    auto answer = std::make_shared<DeferredAnswer>();
    answer->handOn = [] (const nlohmann::json& raw)
    {
        return nlohmann::json (raw.dump());
    };
    bool abandoned = false;
    answer->abandon = [&]
    {
        abandoned = true;
    };

    DeferredWait agent (answer, cancel);
    testsupport::pumpMessages (100);
    EXPECT_FALSE (agent.returned);
    answer->settle (nlohmann::json::parse (R"({"applied":"denoise"})"));
    ASSERT_TRUE (agent.waitForReturn());
    EXPECT_EQ (agent.result, R"({"applied":"denoise"})");
    EXPECT_FALSE (abandoned);
}

TEST (ToolHandOff, ACancelGivesTheSlowPartUpUnlessItsAnswerCameFirst)
{
    struct Case
    {
        const char* name;
        bool landsFirst;
    };
    for (const auto& c : { Case { "given up", false }, Case { "landed first", true } })
    {
        std::atomic<bool> cancel { false };
        auto answer = std::make_shared<DeferredAnswer>();
        int abandons = 0;
        answer->abandon = [&]
        {
            ++abandons;
            answer->settleAbandoned (nlohmann::json::parse (R"({"error":"nothing placed"})"));
        };

        DeferredWait agent (answer, cancel);
        testsupport::pumpMessages (60);
        if (c.landsFirst)
            answer->settle (nlohmann::json::parse (R"({"applied":"declip"})"));
        const auto stoppedAt = juce::Time::getMillisecondCounter();
        cancel = true;
        ASSERT_TRUE (agent.waitForReturn (1500)) << c.name;
        EXPECT_LT (juce::Time::getMillisecondCounter() - stoppedAt, 1000u) << c.name;
        EXPECT_EQ (agent.result, c.landsFirst ? nlohmann::json::parse (R"({"applied":"declip"})") : ToolHandOff::cancelledResult()) << c.name;
        testsupport::pumpMessages (20);
        EXPECT_EQ (abandons, c.landsFirst ? 0 : 1) << c.name;
    }
}

// Stop while the message thread is held up elsewhere. A call that has not begun is given up at
// once and never begins; one that has run is answered with what it did, however late the
// message thread settles it. Only an owner going away, which may be holding the message thread
// itself, gives that wait up, a second later, and says so.
TEST (ToolHandOff, ACancelWithTheMessageThreadBusyGivesUpOnlyACallThatHasNotBegun)
{
    {
        std::atomic<bool> cancel { false };
        auto answer = std::make_shared<DeferredAnswer>();
        DeferredWait agent (answer, cancel);
        const auto stoppedAt = juce::Time::getMillisecondCounter();
        cancel = true;
        ASSERT_TRUE (agent.waitForReturn (3000, false));
        EXPECT_LT (juce::Time::getMillisecondCounter() - stoppedAt, 500u);
        EXPECT_EQ (agent.result, ToolHandOff::cancelledResult());
        EXPECT_FALSE (answer->begin());
        testsupport::pumpMessages (20);
    }
    for (const bool ownerClosing : { false, true })
    {
        SCOPED_TRACE (ownerClosing ? "owner closing" : "cancelled");
        std::atomic<bool> cancel { false };
        auto answer = std::make_shared<DeferredAnswer>();
        ASSERT_TRUE (answer->begin());
        answer->abandon = [&answer]
        {
            answer->settle (nlohmann::json::parse (R"({"applied":"declip","render":"pending"})"));
        };
        DeferredWait agent (answer, cancel);
        const auto stoppedAt = juce::Time::getMillisecondCounter();
        cancel = true;
        agent.ownerClosing = ownerClosing;
        if (! ownerClosing)
        {
            EXPECT_FALSE (agent.waitForReturn (2500, false));
            ASSERT_TRUE (agent.waitForReturn());
            EXPECT_EQ (agent.result, nlohmann::json::parse (R"({"applied":"declip","render":"pending"})"));
            continue;
        }
        const bool gaveUp = agent.waitForReturn (3000, false);
        agent.waitForReturn(); // a wait that did not give up ends once the message thread answers
        ASSERT_TRUE (gaveUp);
        EXPECT_LT (juce::Time::getMillisecondCounter() - stoppedAt, 1600u);
        EXPECT_EQ (agent.result, nlohmann::json (R"({"error":"the call ran, but its answer did not arrive before the assistant closed"})"));
        testsupport::pumpMessages (20);
    }
}
