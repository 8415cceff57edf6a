/*
 * Checks the small helpers that effects and render threads lean on: cleaning bad samples, turning
 * float parameters into indices, bounding values, and scheduling. The first two tests are plain
 * calls with hand-worked results. The last is built on Linux only, since it reads each thread's
 * policy and niceness from the kernel, and compares pool workers and a fresh thread with the
 * test's own thread.
 */
#include "effects/RenderGuards.h"
#include "effects/EffectHelpers.h"
#include "effects/PieceWorkers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

#if JUCE_LINUX
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

TEST (RenderGuards, ZeroNonFiniteTouchesOnlyBadSamplesInsideTheRange)
{
    // The range is half-open: { 1, 5 } covers samples 1 to 4, so the NaNs at 0 and 5 must survive,
    // and the first and last entries of expected are never compared.
    constexpr auto inf = std::numeric_limits<float>::infinity();
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    juce::AudioBuffer<float> buffer (2, 6);
    const float row[] { nan, 0.5f, inf, -inf, -0.25f, nan };
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 6; ++i)
            buffer.setSample (c, i, row[i]);

    renderguards::zeroNonFinite (buffer, { 1, 5 });
    const float expected[] { 0.0f, 0.5f, 0.0f, 0.0f, -0.25f, 0.0f };
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_TRUE (std::isnan (buffer.getSample (c, 0))); // outside the range
        EXPECT_TRUE (std::isnan (buffer.getSample (c, 5)));
        for (int i = 1; i < 5; ++i)
            EXPECT_EQ (buffer.getSample (c, i), expected[i]) << i;
    }

    // JUCE drops the cleared flag once a write pointer is taken, so a silent buffer must be left
    // without asking for one.
    juce::AudioBuffer<float> cleared (1, 8);
    cleared.clear();
    renderguards::zeroNonFinite (cleared, { 0, 8 });
    EXPECT_TRUE (cleared.hasBeenCleared());
}

TEST (RenderGuards, ChoiceIndexRoundsHalvesToEvenAndSaturates)
{
    // 2.5 tells the rounding apart: halves away from zero would give 3, halves to even give 2.
    EXPECT_EQ (effecthelpers::choiceIndex (2.5f), 2);
    EXPECT_EQ (effecthelpers::choiceIndex (3.5f), 4);
    EXPECT_EQ (effecthelpers::choiceIndex (-1.5f), -2);
    EXPECT_EQ (effecthelpers::choiceIndex (1e20f), std::numeric_limits<int>::max());
    EXPECT_EQ (effecthelpers::choiceIndex (-std::numeric_limits<float>::infinity()), std::numeric_limits<int>::min());
    EXPECT_EQ (effecthelpers::choiceIndex (std::numeric_limits<float>::quiet_NaN()), 0);
    // NaN fails every comparison, so it has to land on a bound: here the lower one.
    EXPECT_EQ (renderguards::limited (std::nan (""), -2.0, 3.0), -2.0);
    EXPECT_FALSE (renderguards::usableSampleRate (0.0));
    EXPECT_FALSE (renderguards::usableSampleRate (std::numeric_limits<double>::infinity()));
    EXPECT_TRUE (renderguards::usableSampleRate (44100.0));
}

#if JUCE_LINUX
// Background renders keep every core busy: their threads are in the scheduler's batch class, so
// the window's and the display server's threads go ahead of them when they wake, while their
// priority stays that of the process, so other programs' work cannot starve them. Only they are.
TEST (RenderGuards, RenderThreadsYieldToTheWindow)
{
    struct Scheduling
    {
        int policy, niceness;
    };
    const auto scheduling = []
    {
        // Linux keeps policy and niceness per thread, so the kernel's thread id is asked about,
        // not the process id.
        const auto thread = (pid_t) syscall (SYS_gettid);
        return Scheduling { sched_getscheduler (thread), getpriority (PRIO_PROCESS, (id_t) thread) };
    };
    const auto own = scheduling();
    ASSERT_EQ (own.policy, SCHED_OTHER);

    // Sized before the tasks take references to its elements; each task writes only its own, so no
    // lock is needed. An entry left at -1 fails the policy check.
    std::vector<Scheduling> seen (3, Scheduling { -1, -1 });
    std::vector<std::function<void()>> tasks;
    for (auto& value : seen)
        tasks.push_back ([&value, &scheduling]
                         { value = scheduling(); });
    pieceworkers::Stop stop;
    ASSERT_TRUE (pieceworkers::runAll (tasks, stop));
    for (const auto& value : seen)
    {
        EXPECT_EQ (value.policy, SCHED_BATCH);
        EXPECT_LE (value.niceness, own.niceness);
    }

    // Yielding changes the calling thread, so it runs on a throwaway one; the test's own thread
    // must come out unchanged.
    Scheduling yielded { -1, -1 };
    std::thread ([&]
                 {
                     renderguards::yieldToTheWindow();
                     yielded = scheduling(); })
        .join();
    EXPECT_EQ (yielded.policy, SCHED_BATCH);
    EXPECT_EQ (yielded.niceness, own.niceness);
    EXPECT_EQ (scheduling().policy, own.policy);
    EXPECT_EQ (scheduling().niceness, own.niceness);
}
#endif
