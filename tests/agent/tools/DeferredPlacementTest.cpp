#include "tests/agent/tools/ExecutorFixture.h"

#include "agent/tools/DeferredAnswer.h"
#include "tests/support/MessagePump.h"
#include "tests/support/TestSignals.h"

using nlohmann::json;

namespace
{
// The executor as the chat pane sets it: a placement that waits for its heavy pass answers later.
class DeferredPlacement : public ExecutorFixture
{
protected:
    DeferredPlacement()
    {
        a->setAudio (testsignals::sine (2, (int) rate, rate, 440.0, 0.5f), rate, 24);
        executor.deferSlowPlacements = true;
    }

    bool settle (const std::shared_ptr<DeferredAnswer>& answer)
    {
        for (int waited = 0; ! answer->isSettled() && waited < 5000; waited += 10)
            testsupport::pumpMessages (10);
        return answer->isSettled();
    }
};
}

TEST_F (DeferredPlacement, AHeavyPlacementAnswersOnceItsEffectIsOnTheStack)
{
    beginRequest();
    EXPECT_EQ (call ("declip"), (json { { "pending", true } }));
    auto answer = executor.takeDeferredAnswer();
    ASSERT_NE (answer, nullptr);
    EXPECT_TRUE (a->effects.empty());
    EXPECT_TRUE (a->isRenderBusy());

    ASSERT_TRUE (settle (answer));
    EXPECT_FALSE (answer->wasAbandoned());
    EXPECT_EQ (answer->value()["applied"], "declip");
    EXPECT_EQ (answer->value()["channel"], "all");
    ASSERT_EQ (a->effects.size(), 1u);
    EXPECT_EQ (a->effects.back().effect->getName(), "Declip");

    // A placement without a heavy pass on a stack that holds one waits for it too, and the
    // request's edits still form one undo step.
    EXPECT_EQ (call ("apply_gain", R"({"db": -3})"), (json { { "pending", true } }));
    answer = executor.takeDeferredAnswer();
    ASSERT_TRUE (settle (answer));
    EXPECT_EQ (a->effects.size(), 2u);
    endRequest();
    a->undo();
    EXPECT_TRUE (a->effects.empty());

    // Unset, the executor places at once as before.
    executor.deferSlowPlacements = false;
    EXPECT_EQ (call ("declip")["applied"], "declip");
    EXPECT_EQ (executor.takeDeferredAnswer(), nullptr);
    EXPECT_EQ (a->effects.size(), 1u);
}

TEST_F (DeferredPlacement, AnAbandonedPlacementSettlesWithoutPlacingAnything)
{
    call ("declip");
    auto answer = executor.takeDeferredAnswer();
    ASSERT_NE (answer, nullptr);
    ASSERT_NE (answer->abandon, nullptr);
    answer->abandon();
    ASSERT_TRUE (answer->isSettled());
    EXPECT_TRUE (answer->wasAbandoned());
    EXPECT_TRUE (answer->value().contains ("error"));
    testsupport::pumpMessages (200);
    EXPECT_TRUE (a->effects.empty());
    EXPECT_FALSE (a->isRenderBusy());
}
