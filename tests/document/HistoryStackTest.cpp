/*
 * Checks the undo history, mostly with commands that log their calls, so that the order of undos
 * and redos can be read as one string. Pushed commands become steps at once, or gather in a
 * transaction that becomes one step when its outermost level ends. An undo, redo, clear or cancel
 * meanwhile closes that transaction in its own way. The last two tests use audio commands: one
 * compares samples after undo and redo, the other checks which thread frees the buffers of dropped
 * steps.
 */
#include "document/HistoryStack.h"
#include "document/AudioDocument.h"
#include "storage/AudioRelease.h"
#include "tests/document/HeapPeak.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <stdexcept>

namespace
{
// Writes what it is asked to do into a shared log.
class LoggingCommand : public HistoryStack::Command
{
public:
    LoggingCommand (juce::String n, juce::StringArray& l) : name (std::move (n)), log (l) {}
    void undo (AudioDocument&) override { log.add ("undo " + name); }
    void redo (AudioDocument&) override { log.add ("redo " + name); }
    juce::String getName() const override { return name; }

private:
    juce::String name;
    // The commands of a test share one log, so their entries stand in the order in which the
    // history called them.
    juce::StringArray& log;
};

class HistoryStackTest : public ::testing::Test
{
protected:
    // Pushing does not run the command: the history takes it as already done, and the log stays
    // empty until an undo or redo.
    void push (const juce::String& name) { history.push (std::make_unique<LoggingCommand> (name, log)); }

    AudioDocument doc;
    HistoryStack history;
    juce::StringArray log;
};
}

TEST_F (HistoryStackTest, PushAfterUndoDropsTheRedoTail)
{
    push ("A");
    push ("B");
    history.undo (doc);
    // One step of two is done here, so C takes the place of B and the count is 2 again.
    push ("C");

    EXPECT_EQ (history.getNumSteps(), 2);
    EXPECT_EQ (history.getPosition(), 2);
    EXPECT_EQ (history.getUndoName(), "C");
    EXPECT_EQ (history.getRedoName(), "");

    history.undo (doc);
    history.undo (doc);
    // B was undone before it was dropped, so it still stands first in the log.
    EXPECT_EQ (log.joinIntoString (","), "undo B,undo C,undo A");
    EXPECT_EQ (history.getRedoName(), "A");
}

TEST_F (HistoryStackTest, UndoAndRedoAtTheEndsDoNothing)
{
    history.undo (doc);
    history.redo (doc);
    push ("A");
    // A is done and nothing lies after it, so there is nothing to redo.
    history.redo (doc);
    EXPECT_TRUE (log.isEmpty());
    EXPECT_EQ (history.getPosition(), 1);
    history.endTransaction(); // no matching begin
    EXPECT_EQ (history.getNumSteps(), 1);
}

TEST_F (HistoryStackTest, TransactionBecomesOneStepUndoneInReverse)
{
    history.beginTransaction ("Paste");
    push ("1");
    push ("2");
    push ("3");
    // Commands in an open transaction are not steps yet.
    EXPECT_EQ (history.getNumSteps(), 0);
    history.endTransaction();

    ASSERT_EQ (history.getNumSteps(), 1);
    EXPECT_EQ (history.getUndoName(), "Paste");
    history.undo (doc);
    EXPECT_EQ (log.joinIntoString (","), "undo 3,undo 2,undo 1");
    log.clear();
    history.redo (doc);
    EXPECT_EQ (log.joinIntoString (","), "redo 1,redo 2,redo 3");
}

TEST_F (HistoryStackTest, NestedTransactionsTakeTheOutermostName)
{
    history.beginTransaction ("AI edits");
    history.beginTransaction ("Apply Snippet");
    push ("1");
    push ("2");
    // Closes only the inner level, so "3" still joins the same step.
    history.endTransaction();
    push ("3");
    EXPECT_EQ (history.getNumSteps(), 0);
    history.endTransaction();

    ASSERT_EQ (history.getNumSteps(), 1);
    EXPECT_EQ (history.getUndoName(), "AI edits");
    history.undo (doc);
    EXPECT_EQ (log.joinIntoString (","), "undo 3,undo 2,undo 1");
}

TEST_F (HistoryStackTest, EmptyTransactionLeavesNoStepAndKeepsRedoTail)
{
    push ("A");
    push ("B");
    history.undo (doc);

    history.beginTransaction ("Remove Effects");
    // A step pushed here, even an empty one, would have dropped B from the redo tail.
    history.endTransaction();

    EXPECT_EQ (history.getNumSteps(), 2);
    EXPECT_EQ (history.getPosition(), 1);
    EXPECT_EQ (history.getRedoName(), "B");
}

TEST_F (HistoryStackTest, UndoOrRedoDuringTransactionClosesItAsItsOwnStepFirst)
{
    // Undo: the open transaction's commands were made after A, so they go back first.
    push ("A");
    history.beginTransaction ("T");
    history.beginTransaction ("inner");
    push ("1");
    push ("2");
    // Closes both levels at once, makes them step T and then undoes T. That leaves two steps with
    // only A done.
    history.undo (doc);
    EXPECT_EQ (log.joinIntoString (","), "undo 2,undo 1");
    EXPECT_FALSE (history.isInTransaction());
    EXPECT_EQ (history.getNumSteps(), 2);
    EXPECT_EQ (history.getUndoName(), "A");
    EXPECT_EQ (history.getRedoName(), "T");

    // The caller's own ends find nothing open; later pushes are steps of their own.
    history.endTransaction();
    history.endTransaction();
    EXPECT_EQ (history.getNumSteps(), 2);
    history.redo (doc);
    EXPECT_EQ (log.joinIntoString (","), "undo 2,undo 1,redo 1,redo 2");

    // Redo: closing the transaction drops the redo tail, so there is nothing to redo.
    log.clear();
    // T was redone above, and this undo puts it back in the redo tail. Closing U then drops T,
    // which leaves A and U as the two steps.
    history.undo (doc);
    history.beginTransaction ("U");
    push ("3");
    history.redo (doc);
    EXPECT_EQ (log.joinIntoString (","), "undo 2,undo 1");
    EXPECT_FALSE (history.isInTransaction());
    EXPECT_EQ (history.getNumSteps(), 2);
    EXPECT_EQ (history.getUndoName(), "U");
    EXPECT_EQ (history.getRedoName(), "");

    // An open transaction that collected nothing leaves no step and keeps the redo tail.
    history.undo (doc);
    history.beginTransaction ("V");
    // Closing V adds no step, so this redo still finds U and brings it back.
    history.redo (doc);
    EXPECT_FALSE (history.isInTransaction());
    EXPECT_EQ (history.getUndoName(), "U");
}

TEST_F (HistoryStackTest, ClearEndsAnOpenTransaction)
{
    history.beginTransaction ("T");
    push ("1");
    // Drops the gathered "1" together with the transaction, so "2" becomes a step of its own at
    // once.
    history.clear();
    push ("2");
    EXPECT_EQ (history.getNumSteps(), 1);
    EXPECT_EQ (history.getUndoName(), "2");
    history.endTransaction();
    EXPECT_EQ (history.getNumSteps(), 1);
}

TEST_F (HistoryStackTest, CancelRevertsPendingCommandsAndLeavesNoStep)
{
    push ("A");
    history.beginTransaction ("T");
    history.beginTransaction ("inner");
    push ("1");
    push ("2");
    // Ends both levels with one call and undoes what they gathered, newest first. A was pushed
    // before the transaction and stays.
    history.cancelTransaction (doc);

    EXPECT_EQ (log.joinIntoString (","), "undo 2,undo 1");
    EXPECT_FALSE (history.isInTransaction());
    EXPECT_EQ (history.getNumSteps(), 1);
    EXPECT_EQ (history.transactionName, "");
    push ("B");
    // Counted right away, which shows that no transaction was left open to gather B.
    EXPECT_EQ (history.getNumSteps(), 2);
}

TEST_F (HistoryStackTest, ScopedTransactionsNestAndCloseTheirOwnLevelOnly)
{
    {
        HistoryStack::ScopedTransaction outer (history, "AI edits");
        push ("1");
        {
            HistoryStack::ScopedTransaction inner (history, "Apply Snippet");
            push ("2");
        }
        // The inner scope has ended its own level, and the outer one still gathers.
        EXPECT_TRUE (history.isInTransaction());
        push ("3");
    }
    EXPECT_FALSE (history.isInTransaction());
    EXPECT_EQ (history.getNumSteps(), 1);
    EXPECT_EQ (history.getUndoName(), "AI edits");
    history.undo (doc);
    EXPECT_EQ (log.joinIntoString (","), "undo 3,undo 2,undo 1");

    // A scope whose transaction an undo closed leaves the next transaction open.
    log.clear();
    // Held by pointer so that the scope can be ended in the middle of the test, while another
    // transaction is open.
    auto first = std::make_unique<HistoryStack::ScopedTransaction> (history, "First");
    push ("4");
    history.undo (doc); // closes "First" as a step and undoes it
    history.beginTransaction ("Second");
    // A plain endTransaction() would close whichever transaction is open, here "Second". The scope
    // must notice that its own is already gone and do nothing.
    first.reset();
    EXPECT_TRUE (history.isInTransaction());
    push ("5");
    history.endTransaction();
    EXPECT_EQ (history.getUndoName(), "Second");
}

TEST_F (HistoryStackTest, ScopedTransactionCancelRevertsAndAnExceptionStillEndsIt)
{
    push ("A");
    {
        HistoryStack::ScopedTransaction transaction (history, "T");
        push ("1");
        push ("2");
        // The scope's destructor still runs after this and must find nothing left to end.
        transaction.cancel (doc);
        EXPECT_FALSE (history.isInTransaction());
    }
    EXPECT_EQ (log.joinIntoString (","), "undo 2,undo 1");
    EXPECT_EQ (history.getNumSteps(), 1);

    // What an edit did before it failed stays undoable as one step, and nothing stays open.
    log.clear();
    try
    {
        HistoryStack::ScopedTransaction transaction (history, "Failed");
        push ("3");
        // Unwinding destroys the scope before the handler runs. It ends the transaction as usual
        // instead of cancelling it, so "3" is kept as the step "Failed".
        throw std::runtime_error ("the edit failed");
    }
    catch (const std::runtime_error&)
    {
    }
    EXPECT_FALSE (history.isInTransaction());
    EXPECT_EQ (history.getUndoName(), "Failed");
    push ("B");
    // A, "Failed" and B; the cancelled T left none.
    EXPECT_EQ (history.getNumSteps(), 3);
}

TEST (HistoryAudioCommands, RangeCommandsRestoreTheSource)
{
    AudioDocument doc;
    const auto original = testsignals::noise (2, 1000, 0.5f, 7);
    doc.setAudio (original, 48000.0, 24);

    // Taken before the removal, since the step needs these frames to put them back. Each edit in
    // this test is made on the document first and only then pushed.
    auto removed = doc.source.version().slice (200, 300);
    doc.removeRange (200, 300);
    doc.history.pushRemove (200, std::move (removed), "Delete");
    // The second argument is a length and not an end: 1000 - 300 = 700.
    EXPECT_EQ (doc.getLength(), 700);

    const auto inserted = std::make_shared<const SourceAudio::Version> (
        std::make_shared<const juce::AudioBuffer<float>> (testsignals::constant (2, 50, 0.25f)));
    doc.insertRange (100, *inserted);
    doc.history.pushInsert (100, inserted, "Insert Silence");

    // Copied before the replacement overwrites these ten frames.
    auto before = doc.copyRange (0, 10);
    const auto after = testsignals::constant (2, 10, -0.5f);
    doc.replaceRange (0, after);
    doc.history.pushReplace (0, std::move (before), after, "Replace");
    // The state with all three edits in, 700 + 50 = 750 frames long, which the redos must reach
    // again.
    const auto edited = doc.copyRange (0, doc.getLength());

    doc.undo();
    doc.undo();
    doc.undo();
    EXPECT_TRUE (testsignals::bitIdentical (doc.source.toBuffer(), original));
    // The document has no effects, so its rendered audio must equal the source as well.
    EXPECT_TRUE (testsignals::bitIdentical (doc.getRendered().toBuffer(), original));

    doc.redo();
    doc.redo();
    doc.redo();
    EXPECT_TRUE (testsignals::bitIdentical (doc.source.toBuffer(), edited));
}

// A long recording's undo steps are freed away from the window when they go: the redo tail a
// new step drops, a cleared history and a history that goes with its document; the copies a
// replacement keeps as well as the shared pieces an insertion (a paste) keeps.
TEST (HistoryAudioCommands, DroppedStepsFreeTheirAudioAwayFromTheWindow)
{
    // Between its buffers a step holds a little more than is worth a thread of its own.
    constexpr int length = (int) (AudioRelease::smallestReleasedAwayBytes / (2 * sizeof (float))) + 48'000;
    // Both kinds hold 2 * length floats: the replacement as two mono buffers, before and after,
    // the paste as one stereo buffer. The extra 48,000 frames put that about 384,000 bytes above
    // the threshold.
    const std::function<void (HistoryStack&)> pushes[] = {
        [] (HistoryStack& history)
        { history.pushReplace (0, testsignals::constant (1, length, 0.25f), testsignals::constant (1, length, -0.25f), "Replace"); },
        [] (HistoryStack& history)
        {
            history.pushInsert (0, std::make_shared<const SourceAudio::Version> (std::make_shared<const juce::AudioBuffer<float>> (testsignals::constant (2, length, 0.25f))), "Paste");
        },
    };
    AudioDocument doc;
    doc.setAudio (testsignals::noise (2, 1000, 0.5f, 7), 48000.0, 24);
    for (size_t kind = 0; kind < std::size (pushes); ++kind)
    {
        for (const juce::String way : { "a new step after an undo", "clearing", "the history going" })
        {
            auto history = std::make_unique<HistoryStack>();
            pushes[kind](*history);
            // Once undone, the large step lies in the redo tail, which the small step pushed below
            // drops.
            if (way == "a new step after an undo")
                history->undo (doc);

            // Made only after the step is in place, so that building it is not counted. The limit
            // is half a mono buffer, at least 96,000 bytes, so the long buffers count and the
            // 10-frame ones do not.
            const documenttest::LargeFreesHere probe ((size_t) length * sizeof (float) / 2);
            // Skipping leaves the whole test, not just this round of the loop.
            if (! probe.available())
                GTEST_SKIP() << "counts frees only under the address sanitizer";
            if (way == "a new step after an undo")
                history->pushReplace (0, testsignals::constant (1, 10, 0.5f), testsignals::constant (1, 10, 0.0f), "Replace");
            else if (way == "clearing")
                history->clear();
            else
                history.reset();
            // The probe sees only this thread, so 0 means that none of the long buffers was freed
            // here; frees on another thread are not counted.
            EXPECT_EQ (probe.frees(), 0) << "step " << kind << ", " << way;
        }
    }
}
