/*
 * Keeps edits as a list of reversible steps and a position in it: steps before index are applied,
 * those from index on are undone and wait for redo. Each audio step holds a start position and
 * what it needs to change the document either way. While depth is above zero, push gathers steps
 * in pending; closing the outermost level wraps them into one composite and pushes that. Steps cut
 * off by a new edit, cleared or left at destruction go through drop, which collects their audio
 * first.
 */
#include "document/HistoryStack.h"

#include "document/AudioDocument.h"
#include "storage/AudioRelease.h"

namespace
{
class ReplaceCommand : public HistoryStack::Command
{
public:
    ReplaceCommand (juce::int64 s, juce::AudioBuffer<float> b, juce::AudioBuffer<float> a, juce::String n)
        : start (s), before (std::move (b)), after (std::move (a)), name (std::move (n)) {}

    void undo (AudioDocument& doc) override { doc.replaceRange (start, before); }
    void redo (AudioDocument& doc) override { doc.replaceRange (start, after); }
    juce::String getName() const override { return name; }
    void handOverAudio (AudioRelease::Batch& batch) override
    {
        batch.add (std::move (before));
        batch.add (std::move (after));
    }

private:
    juce::int64 start;
    juce::AudioBuffer<float> before, after;
    juce::String name;
};

class RemoveCommand : public HistoryStack::Command
{
public:
    RemoveCommand (juce::int64 s, SourceAudio::SharedVersion r, juce::String n)
        : start (s), removed (std::move (r)), name (std::move (n)) {}
    // A step dropped from the history may hold the last share of long audio.
    ~RemoveCommand() override { AudioRelease::releaseAway (std::move (removed)); }

    // Both directions read the held audio, for its content or its length, so handOverAudio, which
    // moves it out, has to be the last call before destruction.
    void undo (AudioDocument& doc) override { doc.insertRange (start, *removed); }
    void redo (AudioDocument& doc) override { doc.removeRange (start, removed->getNumSamples()); }
    juce::String getName() const override { return name; }
    void handOverAudio (AudioRelease::Batch& batch) override { batch.add (std::move (removed)); }

private:
    juce::int64 start;
    SourceAudio::SharedVersion removed;
    juce::String name;
};

class InsertCommand : public HistoryStack::Command
{
public:
    InsertCommand (juce::int64 s, SourceAudio::SharedVersion i, juce::String n)
        : start (s), inserted (std::move (i)), name (std::move (n)) {}
    ~InsertCommand() override { AudioRelease::releaseAway (std::move (inserted)); }

    void undo (AudioDocument& doc) override { doc.removeRange (start, inserted->getNumSamples()); }
    void redo (AudioDocument& doc) override { doc.insertRange (start, *inserted); }
    juce::String getName() const override { return name; }
    void handOverAudio (AudioRelease::Batch& batch) override { batch.add (std::move (inserted)); }

private:
    juce::int64 start;
    SourceAudio::SharedVersion inserted;
    juce::String name;
};

class CompositeCommand : public HistoryStack::Command
{
public:
    CompositeCommand (juce::String n, std::vector<std::unique_ptr<HistoryStack::Command>> c)
        : name (std::move (n)), commands (std::move (c)) {}

    void undo (AudioDocument& doc) override
    {
        // Last change first, because each start position refers to the document as the earlier
        // commands left it. After an insert of 100 samples at 0 and a removal at 150, the removed
        // audio goes back at 150 while those 100 samples are still in place.
        for (auto it = commands.rbegin(); it != commands.rend(); ++it)
            (*it)->undo (doc);
    }

    void redo (AudioDocument& doc) override
    {
        for (auto& command : commands)
            command->redo (doc);
    }

    juce::String getName() const override { return name; }

    void handOverAudio (AudioRelease::Batch& batch) override
    {
        for (auto& command : commands)
            command->handOverAudio (batch);
    }

private:
    juce::String name;
    std::vector<std::unique_ptr<HistoryStack::Command>> commands;
};
} // namespace

HistoryStack::ScopedTransaction::ScopedTransaction (HistoryStack& h, juce::String name) : history (h)
{
    history.beginTransaction (std::move (name));
    // Read after beginTransaction, which raises the serial only for an outermost level; a nested
    // scope thus carries the serial of the scope around it.
    serial = history.transactionSerial;
}

HistoryStack::ScopedTransaction::~ScopedTransaction()
{
    // If this scope opened serial 5 and an undo closed it, a later transaction has serial 6 and is
    // left alone. A nested scope matches and takes off one level.
    if (open && history.isInTransaction() && history.transactionSerial == serial)
        history.endTransaction();
}

void HistoryStack::ScopedTransaction::cancel (AudioDocument& doc)
{
    if (open && history.isInTransaction() && history.transactionSerial == serial)
        history.cancelTransaction (doc);
    open = false;
}

void HistoryStack::push (std::unique_ptr<Command> command)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (command == nullptr)
        return;

    if (depth > 0)
    {
        pending.push_back (std::move (command));
        return;
    }

    // A new edit makes the undone steps unreachable. With 5 steps and index 3, the steps at 3 and
    // 4 are moved out, their emptied slots erased, and the new step lands at 3 with index 4.
    std::vector<std::unique_ptr<Command>> undone (std::make_move_iterator (commands.begin() + index),
                                                  std::make_move_iterator (commands.end()));
    commands.erase (commands.begin() + index, commands.end());
    drop (undone);
    commands.push_back (std::move (command));
    index = (int) commands.size();
}

void HistoryStack::pushReplace (juce::int64 start, juce::AudioBuffer<float> before, juce::AudioBuffer<float> after, juce::String name)
{
    push (std::make_unique<ReplaceCommand> (start, std::move (before), std::move (after), std::move (name)));
}

void HistoryStack::pushRemove (juce::int64 start, SourceAudio::SharedVersion removed, juce::String name)
{
    push (std::make_unique<RemoveCommand> (start, std::move (removed), std::move (name)));
}

void HistoryStack::pushInsert (juce::int64 start, SourceAudio::SharedVersion inserted, juce::String name)
{
    push (std::make_unique<InsertCommand> (start, std::move (inserted), std::move (name)));
}

void HistoryStack::beginTransaction (juce::String name)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (depth > 0)
    {
        ++depth;
        return;
    }

    transactionName = std::move (name);
    pending.clear();
    depth = 1;
    ++transactionSerial;
}

void HistoryStack::endTransaction()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (depth <= 0)
        return;

    // An inner end only lowers the count. A transaction that collected nothing adds no step, so
    // undone steps stay available for redo.
    if (--depth > 0 || pending.empty())
        return;

    auto collected = std::move (pending);
    pending.clear();
    // depth is zero by now, so push reaches the history instead of pending. Even a single command
    // is wrapped, which lets the transaction's name stand in for its own.
    push (std::make_unique<CompositeCommand> (transactionName, std::move (collected)));
}

void HistoryStack::cancelTransaction (AudioDocument& doc)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (depth <= 0)
        return;

    depth = 0;
    auto collected = std::move (pending);
    pending.clear();
    for (auto it = collected.rbegin(); it != collected.rend(); ++it)
        (*it)->undo (doc);
    transactionName.clear();
}

void HistoryStack::closeOpenTransaction()
{
    if (depth <= 0)
        return;
    // Three open levels become one, so the single end below brings depth to zero and pushes what
    // was collected.
    depth = 1;
    endTransaction();
}

void HistoryStack::undo (AudioDocument& doc)
{
    JUCE_ASSERT_MESSAGE_THREAD
    closeOpenTransaction();
    // Checked after closing, which may have added a step: an undo in the middle of a transaction
    // reverts what it has collected so far.
    if (index < 1)
        return;

    --index;
    commands[(size_t) index]->undo (doc);
}

void HistoryStack::redo (AudioDocument& doc)
{
    JUCE_ASSERT_MESSAGE_THREAD
    closeOpenTransaction();
    if (index >= getNumSteps())
        return;

    ++index;
    commands[(size_t) index - 1]->redo (doc);
}

juce::String HistoryStack::getUndoName() const
{
    return index > 0 ? commands[(size_t) index - 1]->getName() : juce::String();
}

juce::String HistoryStack::getRedoName() const
{
    return index < getNumSteps() ? commands[(size_t) index]->getName() : juce::String();
}

HistoryStack::~HistoryStack()
{
    drop (commands);
    drop (pending);
}

void HistoryStack::clear()
{
    JUCE_ASSERT_MESSAGE_THREAD
    drop (commands);
    drop (pending);
    index = 0;
    // An open transaction ends here without being reverted: its changes stay in the document but
    // can no longer be undone.
    depth = 0;
}

void HistoryStack::drop (std::vector<std::unique_ptr<Command>>& dropped)
{
    // Declared before the commands are cleared, so it outlives them and still holds the audio they
    // handed over when they are destroyed.
    AudioRelease::Batch batch;
    for (auto& command : dropped)
        command->handOverAudio (batch);
    dropped.clear();
}
