#include "tests/agent/tools/ExecutorFixture.h"

#include "agent/tools/DeferredAnswer.h"
#include "document/SnippetLibrary.h"
#include "effects/Overdub.h"
#include "effects/RenderGuards.h"
#include "storage/AudioBudget.h"
#include "storage/AudioDiskCache.h"
#include "storage/AudioStorage.h"
#include "tests/document/HeapPeak.h"
#include "tests/services/ScopedEnv.h"
#include "tests/support/HeldEffect.h"
#include "tests/support/MessagePump.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestSignals.h"

#include <atomic>
#include <memory>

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

// Stop while a change's render is pending: the change is made and stays, so the model is told
// what the change did, with its file, and that its render had not landed; never that it was
// cancelled, or it may make the change again.
TEST_F (RenderWait, StopAfterAChangeTookEffectAnswersWhatItDidWithItsRenderPending)
{
    // A denoiser whose model does not load: placed all the same, with a warning once rendered.
    const auto models = testsignals::makeTempFolder ("dorez-stop-denoiser");
    ASSERT_TRUE (models.getChildFile ("enc.onnx").replaceWithText ("not a model"));
    const ScopedEnv modelDir ("DOREZ_MODEL_DIR", models.getFullPathName().toStdString());
    // Short, as nothing here waits for more than a render to start.
    a->setAudio (testsignals::sine (2, (int) (2 * rate), rate, 440.0, 0.5f), rate, 24);

    struct Case
    {
        const char* tool;
        const char* what; // the answer's key that says what the call did
        json said;
        size_t effectsAfter;
    };
    const std::vector<Case> cases {
        { "normalize", "applied", "normalize", 1 },
        { "declip", "applied", "declip", 2 },
        { "apply_reverb", "applied", "reverb", 3 },
        { "denoise", "applied", "denoise", 4 },
        { "undo", "undone", true, 3 },
        { "redo", "redone", true, 4 },
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE (a->isRenderCurrent()) << c.tool;
        EXPECT_EQ (call (c.tool), (json { { "pending", true } })) << c.tool;
        auto pending = executor.takeDeferredAnswer();
        ASSERT_NE (pending, nullptr) << c.tool;
        ASSERT_FALSE (a->isRenderCurrent()) << c.tool;
        ASSERT_NE (pending->abandon, nullptr) << c.tool;
        pending->abandon();

        ASSERT_TRUE (pending->isSettled()) << c.tool;
        EXPECT_FALSE (pending->wasAbandoned()) << c.tool;
        const auto answer = pending->value();
        EXPECT_EQ (answer.value (c.what, json()), c.said) << answer.dump();
        EXPECT_EQ (answer.value ("file", json()), fileA) << answer.dump();
        EXPECT_EQ (answer.value ("render", ""), "pending") << answer.dump();
        EXPECT_EQ (answer.value ("note", ""), "This took effect and stays; its render had not finished when the user pressed Stop.");
        EXPECT_FALSE (answer.contains ("error")) << answer.dump();
        // What only the landed render can tell is not claimed.
        EXPECT_FALSE (answer.contains ("warning")) << answer.dump();
        EXPECT_EQ (a->effects.size(), c.effectsAfter) << c.tool;

        // The render lands later and changes the settled answer no more.
        for (int waited = 0; ! a->isRenderCurrent() && waited < 20000; waited += 10)
            testsupport::pumpMessages (10);
        EXPECT_EQ (pending->value(), answer) << c.tool;
    }
    models.deleteRecursively();
}

// A call that finds its document rendering waits to run: Stop before it ran cancels it and it
// never runs; Stop once it ran, while its own render is pending, tells what it did.
TEST_F (RenderWait, StopDuringTheWaitToRunCancelsAndStopAfterTheRunAnswersWhatItDid)
{
    auto hold = std::make_shared<testsupport::Hold>();
    hold->closed = true;
    testsupport::HeldEffect held (1.0f, hold);
    a->applyEffect (held, {}, {});
    ASSERT_FALSE (a->isRenderCurrent());

    call ("normalize");
    auto cancelled = executor.takeDeferredAnswer();
    ASSERT_NE (cancelled, nullptr);
    cancelled->abandon();
    ASSERT_TRUE (cancelled->isSettled());
    EXPECT_TRUE (cancelled->wasAbandoned());
    EXPECT_EQ (cancelled->value(), (json { { "error", "cancelled by user" } }));
    hold->closed = false;
    for (int waited = 0; ! a->isRenderCurrent() && waited < 20000; waited += 10)
        testsupport::pumpMessages (10);
    ASSERT_TRUE (a->isRenderCurrent());
    EXPECT_EQ (a->effects.size(), 1u); // the normalize never ran

    // The user's next change renders; the call waits for it, then runs, and its own render is
    // held until Stop.
    hold->closed = true;
    a->applyEffect (held, {}, {});
    const int rendersBefore = hold->finished;
    call ("normalize");
    auto ran = executor.takeDeferredAnswer();
    ASSERT_NE (ran, nullptr);
    hold->closed = false;
    for (int waited = 0; hold->finished < rendersBefore + 2 && waited < 20000; waited += 5)
        juce::Thread::sleep (5);
    hold->closed = true;
    for (int waited = 0; a->effects.size() < 3 && waited < 20000; waited += 10)
        testsupport::pumpMessages (10);
    ASSERT_EQ (a->effects.size(), 3u);
    ASSERT_FALSE (a->isRenderCurrent());
    ASSERT_FALSE (ran->isSettled());

    ran->abandon();
    ASSERT_TRUE (ran->isSettled());
    EXPECT_FALSE (ran->wasAbandoned());
    EXPECT_EQ (ran->value().value ("applied", ""), "normalize") << ran->value().dump();
    EXPECT_EQ (ran->value().value ("file", json()), fileA);
    EXPECT_EQ (ran->value().value ("render", ""), "pending");

    hold->closed = false;
    for (int waited = 0; ! a->isRenderCurrent() && waited < 20000; waited += 10)
        testsupport::pumpMessages (10);
    EXPECT_TRUE (a->isRenderCurrent());
}

// Stop gives a call up on the agent's side before the message thread hears of it. A call that
// has run cannot be given up: the agent waits for what it did. One still waiting to run is, and
// then never runs, even when the render it waited for lands before Stop's message.
TEST_F (RenderWait, OnlyACallThatHasNotRunCanBeGivenUpAndItNeverRunsAfterwards)
{
    auto hold = std::make_shared<testsupport::Hold>();
    testsupport::HeldEffect held (1.0f, hold);
    a->applyEffect (held, {}, {});
    for (int waited = 0; ! a->isRenderCurrent() && waited < 20000; waited += 10)
        testsupport::pumpMessages (10);
    ASSERT_TRUE (a->isRenderCurrent());

    hold->closed = true;
    EXPECT_EQ (call ("normalize"), (json { { "pending", true } }));
    auto ran = executor.takeDeferredAnswer();
    ASSERT_NE (ran, nullptr);
    ASSERT_EQ (a->effects.size(), 2u);
    EXPECT_FALSE (ran->giveUp());
    ran->abandon();
    ASSERT_TRUE (ran->isSettled());
    EXPECT_EQ (ran->value().value ("applied", ""), "normalize") << ran->value().dump();
    EXPECT_EQ (ran->value().value ("render", ""), "pending") << ran->value().dump();

    // The user's next change renders, held; the call waits to run after it.
    a->applyEffect (held, {}, {});
    call ("normalize");
    auto waiting = executor.takeDeferredAnswer();
    ASSERT_NE (waiting, nullptr);
    const int finishedBefore = hold->finished;
    hold->closed = false;
    for (int waited = 0; hold->finished < finishedBefore + 2 && waited < 20000; waited += 5)
        juce::Thread::sleep (5);
    juce::Thread::sleep (200); // the render's landing is posted before Stop's message
    EXPECT_TRUE (waiting->giveUp());
    for (int waited = 0; ! a->isRenderCurrent() && waited < 20000; waited += 10)
        testsupport::pumpMessages (10);
    ASSERT_TRUE (a->isRenderCurrent());
    EXPECT_EQ (a->effects.size(), 3u); // the second normalize never ran
    waiting->abandon();
    EXPECT_EQ (waiting->value(), (json { { "error", "cancelled by user" } }));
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

// A snippet four times the budget laid over as an overdub: the library's worker decodes it into
// the storage (here the disk cache) while the call waits on the agent's side, and the heap
// holds no copy of it; the answer is the one the call gives at once.
TEST_F (RenderWait, ASnippetsOverdubIsReadOnTheLibrarysWorkerIntoTheStorage)
{
    const auto folder = testsignals::makeTempFolder ("dorez-overdub-snippet");
    auto library = std::make_unique<SnippetLibrary> (folder);
    constexpr int clipFrames = 1 << 21; // 16 MiB of stereo
    ASSERT_EQ (library->addFromBuffer ("take", testsignals::gridNoise (2, clipFrames), rate), 0);
    executor.snippetLibrary = library.get();
    testsupport::pumpMessages (50);

    {
        const AudioBudget::ScopedMachine machine (8 << 20); // a budget of 4 MiB
        const documenttest::HeapPeak peak;
        beginRequest();
        EXPECT_EQ (call ("apply_overdub", R"({"snippet": "take", "at_s": 1, "mix": 0.25})"), (json { { "pending", true } }));
        auto pending = executor.takeDeferredAnswer();
        ASSERT_NE (pending, nullptr);
        EXPECT_TRUE (library->isReading()) << "read on the message thread";
        for (int waited = 0; ! pending->isSettled() && waited < 20000; waited += 10)
            testsupport::pumpMessages (10);
        ASSERT_TRUE (pending->isSettled());
        const auto answer = pending->value();
        EXPECT_EQ (answer["applied"], "overdub") << answer.dump();
        EXPECT_EQ (answer["source"], "take");
        EXPECT_EQ (answer["start_s"], 1.0);
        EXPECT_EQ (answer["end_s"], 20.0); // the clip runs past the end of the file
        endRequest();
        if (peak.available())
        {
            EXPECT_LT (peak.bytes(), 4 << 20);
        }
    }
    ASSERT_EQ (a->effects.size(), 1u);
    const auto* overdub = dynamic_cast<const Overdub*> (a->effects.front().effect.get());
    ASSERT_NE (overdub, nullptr);
    ASSERT_NE (overdub->source, nullptr);
    EXPECT_EQ (overdub->source->getNumSamples(), clipFrames);
    EXPECT_TRUE (AudioStorage::isOnDisk (*overdub->source));

    executor.snippetLibrary = nullptr;
    library.reset();
    folder.deleteRecursively();
}

// The assistant's conversions run on a worker, as the menu's do: the call returns at once with
// the document as it was, and answers once the conversion has landed and rendered, inside the
// request's one step, with what the synchronous conversions give.
TEST_F (RenderWait, ConversionsRunOnAWorkerAndAnswerOnceLandedInTheRequestsStep)
{
    AudioDocument expected;
    expected.setAudio (a->source.toBuffer(), rate, 24);
    expected.convertChannels (1);
    expected.resampleTo (44100.0);
    const auto steps = a->history.getNumSteps();

    beginRequest();
    EXPECT_EQ (call ("convert_channels", R"({"channels": 1})"), (json { { "pending", true } }));
    EXPECT_TRUE (a->isConvertingFormat());
    EXPECT_EQ (a->source.getNumChannels(), 2) << "converted on the message thread";
    auto pending = executor.takeDeferredAnswer();
    ASSERT_NE (pending, nullptr);
    for (int waited = 0; ! pending->isSettled() && waited < 20000; waited += 10)
        testsupport::pumpMessages (10);
    ASSERT_TRUE (pending->isSettled());
    EXPECT_EQ (pending->value(), (json { { "applied", "convert_channels" }, { "channels", 1 }, { "file", fileA } }));
    EXPECT_TRUE (a->isRenderCurrent());

    EXPECT_EQ (answerOf ("set_sample_rate", R"({"rate": 44100})"), (json { { "applied", "set_sample_rate" }, { "rate", 44100.0 }, { "file", fileA } }));
    // Nothing left to change: answered at once.
    EXPECT_EQ (call ("convert_channels", R"({"channels": 1})"), (json { { "applied", "convert_channels" }, { "channels", 1 }, { "file", fileA } }));
    endRequest();

    EXPECT_TRUE (testsignals::bitIdentical (a->source.toBuffer(), expected.source.toBuffer()));
    EXPECT_EQ (a->sampleRate, 44100.0);
    EXPECT_EQ (a->history.getNumSteps(), steps + 1);
    EXPECT_EQ (a->history.getUndoName(), "AI edits");
    a->undo();
    EXPECT_EQ (a->source.getNumChannels(), 2);
    EXPECT_EQ (a->sampleRate, rate);
}

// Stop before a conversion lands withdraws it: the model is told it was cancelled and the
// document stays as it was. A file closed while it converts is said to be closed.
TEST_F (RenderWait, StopBeforeAConversionLandsCancelsItAndClosingTheFileSaysSo)
{
    beginRequest();
    call ("set_sample_rate", R"({"rate": 96000})");
    auto pending = executor.takeDeferredAnswer();
    ASSERT_NE (pending, nullptr);
    ASSERT_NE (pending->abandon, nullptr);
    pending->abandon();
    ASSERT_TRUE (pending->isSettled());
    EXPECT_TRUE (pending->wasAbandoned());
    EXPECT_EQ (pending->value(), (json { { "error", "cancelled by user" } }));
    EXPECT_FALSE (a->isConvertingFormat());
    testsupport::pumpMessages (300);
    EXPECT_EQ (a->sampleRate, rate);
    endRequest();

    beginRequest();
    call ("convert_channels", R"({"channels": 1})");
    pending = executor.takeDeferredAnswer();
    ASSERT_NE (pending, nullptr);
    a.reset();
    executor.activeDocument = nullptr;
    ASSERT_TRUE (pending->isSettled());
    EXPECT_TRUE (pending->wasAbandoned());
    EXPECT_EQ (pending->value(), (json { { "error", "The file was closed before its conversion finished." } }));
    endRequest();
}

// A measurement reads on the reading worker: the call answers at once with a stand-in, and the
// answer that settles later is the one the call gives at once when nothing waits (a beat grid,
// set once its beats are found, names its file as every change does).
TEST_F (RenderWait, MeasurementsReadOnTheWorkerAndAnswerAsTheyDoAtOnce)
{
    liveSelection = { seconds (2), seconds (6) };
    const std::vector<std::pair<const char*, const char*>> tools {
        { "analyze_dynamics", "{}" },
        { "detect_clipping", "{}" },
        { "spectral_flux", "{}" },
        { "detect_onsets", "{}" },
        { "spectrogram", R"({"width": 64, "height": 32})" },
        { "set_beat_grid", R"({"bpm": 120})" },
    };
    beginRequest();
    for (const auto& [tool, input] : tools)
    {
        executor.waitForRenders = false;
        const auto atOnce = call (tool, input);
        executor.waitForRenders = true;
        EXPECT_EQ (call (tool, input), (json { { "pending", true } })) << tool;
        auto pending = executor.takeDeferredAnswer();
        ASSERT_NE (pending, nullptr) << tool;
        for (int waited = 0; ! pending->isSettled() && waited < 20000; waited += 10)
            testsupport::pumpMessages (10);
        ASSERT_TRUE (pending->isSettled()) << tool;
        EXPECT_EQ (pending->value(), atOnce) << tool;
    }
    endRequest();
}

// Stop while a measurement reads cancels it, as nothing changed. A file that closes meanwhile
// still gets its answer (the reading holds a share of the audio it reads); a beat grid whose
// file closed is said to be lost.
TEST_F (RenderWait, StopCancelsAReadingAndAClosedFileStillGetsItsMeasurement)
{
    call ("detect_beats");
    auto stopped = executor.takeDeferredAnswer();
    ASSERT_NE (stopped, nullptr);
    ASSERT_NE (stopped->abandon, nullptr);
    stopped->abandon();
    ASSERT_TRUE (stopped->isSettled());
    EXPECT_TRUE (stopped->wasAbandoned());
    EXPECT_EQ (stopped->value(), (json { { "error", "cancelled by user" } }));
    testsupport::pumpMessages (100);
    EXPECT_EQ (stopped->value(), (json { { "error", "cancelled by user" } }));

    const auto expected = [this]
    {
        executor.waitForRenders = false;
        auto answer = call ("analyze_dynamics");
        executor.waitForRenders = true;
        return answer;
    }();
    call ("analyze_dynamics");
    auto measured = executor.takeDeferredAnswer();
    call ("set_beat_grid", R"({"bpm": 100})");
    auto grid = executor.takeDeferredAnswer();
    ASSERT_NE (measured, nullptr);
    ASSERT_NE (grid, nullptr);
    a.reset();
    executor.activeDocument = nullptr;
    for (int waited = 0; ! (measured->isSettled() && grid->isSettled()) && waited < 20000; waited += 10)
        testsupport::pumpMessages (10);
    ASSERT_TRUE (measured->isSettled());
    EXPECT_EQ (measured->value(), expected);
    ASSERT_TRUE (grid->isSettled());
    EXPECT_EQ (grid->value(), (json { { "error", "The file was closed before its beats were found." } }));
}

// An executor that goes away (the chat pane closing) stops its reading and waits for it, and
// the answer still settles, so that nothing waits for it for ever.
TEST_F (RenderWait, AnExecutorGoingAwayStopsItsReadingAndSettlesItsAnswer)
{
    a->setAudio (testsignals::noise (2, (int) (60 * rate), 0.5f), rate, 24);
    for (const auto* tool : { "detect_beats", "analyze_spectrum" })
    {
        auto own = std::make_unique<ToolExecutor> ([]
                                                   { return Selection {}; });
        own->waitForRenders = true;
        own->activeDocument = a.get();
        EXPECT_EQ (own->execute (tool, json::object()), (json { { "pending", true } }));
        auto pending = own->takeDeferredAnswer();
        ASSERT_NE (pending, nullptr);
        own.reset();
        for (int waited = 0; ! pending->isSettled() && waited < 20000; waited += 10)
            testsupport::pumpMessages (10);
        ASSERT_TRUE (pending->isSettled()) << tool;
        if (pending->wasAbandoned())
        {
            EXPECT_EQ (pending->value(), (json { { "error", "The assistant closed before the measurement finished." } }));
        }
    }
}

namespace
{
// Fails its render while told to, as an effect short of memory does; its copies share the flag.
struct Starving : Effect
{
    juce::String getName() const override { return "Starved"; }
    void apply (juce::AudioBuffer<float>&, juce::Range<juce::int64>, double) override
    {
        if (starve->load())
            renderguards::reportCannotRender ("Starved could not render: there was not enough memory.");
    }
    std::unique_ptr<Effect> clone() const override { return std::make_unique<Starving> (*this); }
    std::shared_ptr<std::atomic<bool>> starve = std::make_shared<std::atomic<bool>> (false);
};
} // namespace

// A change whose render an effect could not finish says why, and that the change stays; a
// file closed while the render runs says that, not an older failure of the file.
TEST_F (RenderWait, AChangeWhoseRenderFailedAnswersWhy)
{
    Starving starving;
    const auto id = a->applyEffect (starving, { 0, 1000 }, {});
    for (int waited = 0; ! a->isRenderCurrent() && waited < 20000; waited += 10)
        testsupport::pumpMessages (10);
    ASSERT_TRUE (a->isRenderCurrent());
    starving.starve->store (true);

    beginRequest();
    const auto failed = answerOf ("apply_gain", R"({"db": -6})");
    ASSERT_TRUE (failed.contains ("error")) << failed.dump();
    const auto said = failed["error"].get<std::string>();
    EXPECT_NE (said.find ("Starved could not render: there was not enough memory."), std::string::npos) << said;
    EXPECT_NE (said.find ("stays"), std::string::npos) << said;
    EXPECT_EQ (a->effects.size(), 2u); // the gain stays on the stack

    // A change made while that failure still stands: its render is under way when the file closes.
    ASSERT_FALSE (a->getRenderPipeline().getFailure().isEmpty());
    a->removeEffects ({ id, a->effects.back().id });
    call ("apply_reverb");
    auto pending = executor.takeDeferredAnswer();
    ASSERT_NE (pending, nullptr);
    a.reset();
    executor.activeDocument = nullptr;
    ASSERT_TRUE (pending->isSettled());
    EXPECT_EQ (pending->value(), (json { { "error", "The file was closed before its audio finished rendering." } }));
    endRequest();
}

// A call that waited for a render that failed, and a conversion that found no room for its
// result, say the real reason: the file is open, and the model must not be told it closed.
TEST_F (RenderWait, ACallThatFindsNoRenderOrNoRoomSaysWhy)
{
    Starving starving;
    a->applyEffect (starving, { 0, 1000 }, {});
    for (int waited = 0; ! a->isRenderCurrent() && waited < 20000; waited += 10)
        testsupport::pumpMessages (10);
    ASSERT_TRUE (a->isRenderCurrent());

    beginRequest();
    // The user's change whose render fails, waited for by a call that arrives meanwhile and by
    // one that arrives after it failed.
    starving.starve->store (true);
    a->applyEffect (starving, { 2000, 3000 }, {});
    ASSERT_FALSE (a->isRenderCurrent());
    call ("get_selection_info");
    auto waiting = executor.takeDeferredAnswer();
    ASSERT_NE (waiting, nullptr);
    for (int waited = 0; ! waiting->isSettled() && waited < 20000; waited += 10)
        testsupport::pumpMessages (10);
    for (const auto& answer : { waiting->value(), answerOf ("get_selection_info") })
    {
        ASSERT_TRUE (answer.contains ("error")) << answer.dump();
        const auto said = answer["error"].get<std::string>();
        EXPECT_NE (said.find ("Starved could not render: there was not enough memory."), std::string::npos) << said;
        EXPECT_EQ (said.find ("closed"), std::string::npos) << said;
    }
    starving.starve->store (false);
    a->removeEffects ({ a->effects.back().id });
    for (int waited = 0; ! a->isRenderCurrent() && waited < 20000; waited += 10)
        testsupport::pumpMessages (10);
    ASSERT_TRUE (a->isRenderCurrent());

    // Neither memory nor the disk has room for the converted audio.
    const AudioBudget::ScopedMachine machine (8 * 1024 * 1024);
    const AudioDiskCache::ScopedFreeSpace full (1024 * 1024);
    for (const auto& [tool, input] : { std::pair { "set_sample_rate", R"({"rate": 96000})" }, std::pair { "convert_channels", R"({"channels": 1})" } })
    {
        const auto answer = answerOf (tool, input);
        ASSERT_TRUE (answer.contains ("error")) << tool << ": " << answer.dump();
        const auto said = juce::String (answer["error"].get<std::string>());
        EXPECT_TRUE (said.startsWith ("The disk is full: ")) << tool << ": " << said;
        EXPECT_EQ (a->sampleRate, rate) << tool;
        EXPECT_EQ (a->source.getNumChannels(), 2) << tool;
    }
    endRequest();
}

// A paste of another rate or channel count is adapted on the document's worker, as the user's
// is: the call returns at once with the document as it was and answers once the paste has
// landed, in the request's one step. Stop before it lands withdraws it; a file closed
// meanwhile says so.
TEST_F (RenderWait, APasteOfAnotherFormatAdaptsOnTheWorkerAndAnswersOnceLanded)
{
    b->setAudio (testsignals::noise (1, 4 * 44100, 0.5f), 44100.0, 16);
    const auto length = a->getLength();
    const auto steps = a->history.getNumSteps();

    beginRequest();
    EXPECT_EQ (answerOf ("copy_section", R"({"file": 2, "start_s": 0, "end_s": 2})").value ("applied", ""), "copy_section");
    EXPECT_EQ (call ("paste", R"({"at_s": 1})"), (json { { "pending", true } }));
    EXPECT_TRUE (a->isAdaptingClip());
    EXPECT_EQ (a->getLength(), length) << "adapted on the message thread";
    auto pending = executor.takeDeferredAnswer();
    ASSERT_NE (pending, nullptr);
    for (int waited = 0; ! pending->isSettled() && waited < 20000; waited += 10)
        testsupport::pumpMessages (10);
    ASSERT_TRUE (pending->isSettled());
    const auto landed = pending->value();
    EXPECT_EQ (landed.value ("applied", ""), "paste") << landed.dump();
    EXPECT_EQ (landed.value ("file", json()), fileA);
    EXPECT_NEAR (landed.value ("at_s", 0.0), 1.0, 1e-6);
    EXPECT_NEAR (landed.value ("inserted_s", 0.0), 2.0, 1e-3);
    EXPECT_EQ (a->getLength(), length + seconds (2));
    EXPECT_EQ (a->source.getNumChannels(), 2);
    EXPECT_TRUE (a->isRenderCurrent());
    endRequest();
    EXPECT_EQ (a->history.getNumSteps(), steps + 1);

    beginRequest();
    call ("paste", R"({"at_s": 0})");
    pending = executor.takeDeferredAnswer();
    ASSERT_NE (pending, nullptr);
    ASSERT_NE (pending->abandon, nullptr);
    pending->abandon();
    ASSERT_TRUE (pending->isSettled());
    EXPECT_TRUE (pending->wasAbandoned());
    EXPECT_EQ (pending->value(), (json { { "error", "cancelled by user" } }));
    EXPECT_FALSE (a->isAdaptingClip());
    testsupport::pumpMessages (300);
    EXPECT_EQ (a->getLength(), length + seconds (2));
    endRequest();

    beginRequest();
    call ("paste", R"({"at_s": 0})");
    pending = executor.takeDeferredAnswer();
    ASSERT_NE (pending, nullptr);
    a.reset();
    executor.activeDocument = nullptr;
    ASSERT_TRUE (pending->isSettled());
    EXPECT_TRUE (pending->wasAbandoned());
    EXPECT_EQ (pending->value(), (json { { "error", "The file was closed before the paste landed." } }));
    endRequest();
}

// A paste of another format whose adapted clip finds no room in memory or on disk answers why,
// and the file stays as it was.
TEST_F (RenderWait, APasteOfAnotherFormatWithoutRoomSaysWhy)
{
    b->setAudio (testsignals::noise (1, 30 * 44100, 0.5f), 44100.0, 16); // adapted, about 10 MB
    const auto length = a->getLength();
    const auto steps = a->history.getNumSteps();

    beginRequest();
    EXPECT_EQ (answerOf ("copy_section", R"({"file": 2, "start_s": 0, "end_s": 30})").value ("applied", ""), "copy_section");
    {
        const AudioBudget::ScopedMachine machine (8 * 1024 * 1024);
        const AudioDiskCache::ScopedFreeSpace full (1024 * 1024);
        const auto answer = answerOf ("paste", R"({"at_s": 1})");
        ASSERT_TRUE (answer.contains ("error")) << answer.dump();
        const auto said = juce::String (answer["error"].get<std::string>());
        EXPECT_TRUE (said.startsWith ("The disk is full: ")) << said;
        EXPECT_TRUE (said.contains ("Nothing was pasted")) << said;
        a->storageFailure.clear();

        // Adapted within the call when nothing waits for renders.
        executor.waitForRenders = false;
        const auto atOnce = call ("paste", R"({"at_s": 1})");
        EXPECT_TRUE (juce::String (atOnce.value ("error", "")).startsWith ("The disk is full: ")) << atOnce.dump();
    }
    EXPECT_FALSE (a->isAdaptingClip());
    EXPECT_EQ (a->getLength(), length);
    endRequest();
    EXPECT_EQ (a->history.getNumSteps(), steps);
}
