#include "tests/agent/tools/ExecutorFixture.h"

#include "agent/tools/DeferredAnswer.h"
#include "effects/Overdub.h"
#include "tests/support/HeldEffect.h"
#include "tests/support/MessagePump.h"
#include "tests/support/TestSignals.h"

using nlohmann::json;

namespace
{
// The executor as the chat pane sets it, on documents that render in the background as the
// program's do: a call waits for the render it needs on the agent's side, never here.
class RenderWait : public ExecutorFixture
{
protected:
    RenderWait()
    {
        a->setRenderTiming (AudioDocument::RenderTiming::background);
        a->setAudio (testsignals::sine (2, (int) (20 * rate), rate, 440.0, 0.5f), rate, 24);
        executor.waitForRenders = true;
    }

    // The call's answer: at once, or once what it waits for has settled.
    json answerOf (const std::string& name, const std::string& input = "{}")
    {
        auto answer = call (name, input);
        auto pending = executor.takeDeferredAnswer();
        if (pending == nullptr)
            return answer;
        EXPECT_EQ (answer, (json { { "pending", true } }));
        for (int waited = 0; ! pending->isSettled() && waited < 20000; waited += 10)
            testsupport::pumpMessages (10);
        EXPECT_TRUE (pending->isSettled()) << name;
        return pending->isSettled() ? pending->value() : json();
    }
};
}

TEST_F (RenderWait, EachChangeAnswersOnceItsRenderHasLandedAndTheNextCallSeesIt)
{
    beginRequest();
    const auto before = answerOf ("get_selection_info");
    const auto applied = answerOf ("apply_gain", R"({"db": -12})");
    EXPECT_EQ (applied["applied"], "gain");
    // Every change names its file, also one that answered later.
    EXPECT_EQ (applied["file"], fileA);
    EXPECT_TRUE (a->isRenderCurrent());

    const auto after = answerOf ("get_selection_info");
    EXPECT_NEAR (after["peak_db"].get<double>(), before["peak_db"].get<double>() - 12.0, 0.05);

    // A change made by the user meanwhile: the next call runs once its render has landed.
    a->setEffectParameter (a->effects.front().id, "db", -6.0f, true, -12.0f, false);
    EXPECT_FALSE (a->isRenderCurrent());
    const auto measured = answerOf ("get_selection_info");
    EXPECT_NEAR (measured["peak_db"].get<double>(), before["peak_db"].get<double>() - 6.0, 0.05);
    endRequest();
}

TEST_F (RenderWait, StopGivesTheWaitUpAndKeepsWhatChanged)
{
    beginRequest();
    call ("apply_reverb");
    auto pending = executor.takeDeferredAnswer();
    ASSERT_NE (pending, nullptr);
    ASSERT_NE (pending->abandon, nullptr);
    pending->abandon();
    ASSERT_TRUE (pending->isSettled());
    EXPECT_TRUE (pending->wasAbandoned());
    endRequest();
    // The placement is one finished step of the request: it stays, and undo takes it back.
    EXPECT_EQ (a->effects.size(), 1u);
    a->undo();
    EXPECT_TRUE (a->effects.empty());
}

TEST_F (RenderWait, AWaitIsGivenUpWhenItsFileCloses)
{
    beginRequest();
    call ("apply_reverb");
    auto pending = executor.takeDeferredAnswer();
    ASSERT_NE (pending, nullptr);
    a.reset();
    executor.activeDocument = nullptr;
    ASSERT_TRUE (pending->isSettled());
    EXPECT_TRUE (pending->value().contains ("error"));
    endRequest();
}

// apply_overdub reads another open file: the call waits for that file's pending render too, and
// takes the audio of the file as it is, here silenced by its pending effect.
TEST_F (RenderWait, AnOverdubWaitsForItsSourceFilesRender)
{
    b->setRenderTiming (AudioDocument::RenderTiming::background);
    auto hold = std::make_shared<testsupport::Hold>();
    hold->closed = true;
    testsupport::HeldEffect silencing (0.0f, hold);
    b->applyEffect (silencing, {}, {});
    ASSERT_FALSE (b->isRenderCurrent());
    testsupport::pumpMessages (50);
    ASSERT_TRUE (a->isRenderCurrent());

    beginRequest();
    EXPECT_EQ (call ("apply_overdub", R"({"source_file": 2, "at_s": 0})"), (json { { "pending", true } }));
    auto pending = executor.takeDeferredAnswer();
    ASSERT_NE (pending, nullptr);
    testsupport::pumpMessages (50);
    EXPECT_FALSE (pending->isSettled());
    EXPECT_TRUE (a->effects.empty()) << "placed with the render before the source's effect";

    hold->closed = false;
    for (int waited = 0; ! pending->isSettled() && waited < 20000; waited += 10)
        testsupport::pumpMessages (10);
    ASSERT_TRUE (pending->isSettled());
    EXPECT_EQ (pending->value()["applied"], "overdub") << pending->value().dump();
    ASSERT_EQ (a->effects.size(), 1u);
    const auto* overdub = dynamic_cast<const Overdub*> (a->effects.front().effect.get());
    ASSERT_NE (overdub, nullptr);
    ASSERT_TRUE (overdub->source != nullptr);
    EXPECT_EQ (overdub->source->getMagnitude (0, overdub->source->getNumSamples()), 0.0f);
    endRequest();

    // Without the wait (every call answering at once), a pending source is refused plainly.
    hold->closed = true;
    b->setEffectParameter (b->effects.front().id, "factor", 0.5f, true, 0.0f, false);
    executor.waitForRenders = false;
    const auto refused = call ("apply_overdub", R"({"source_file": 2, "at_s": 0})");
    EXPECT_EQ (refused.value ("error", std::string()), "Source file 2 is still rendering its effects. Try again once it has finished.");
    hold->closed = false;
}
