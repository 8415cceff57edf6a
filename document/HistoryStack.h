#pragma once

#include "storage/AudioRelease.h"
#include "storage/SourceAudio.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

class AudioDocument;

// The undo and redo history of one document. Commands are pushed after their change was
// made; a transaction gathers the commands of a multi-step edit into one named step.
// Message thread only.
class HistoryStack
{
public:
    HistoryStack() = default;
    ~HistoryStack();

    class Command
    {
    public:
        virtual ~Command() = default;
        virtual void undo (AudioDocument& doc) = 0;
        virtual void redo (AudioDocument& doc) = 0;
        virtual juce::String getName() const = 0;
        // Moves the audio it holds into batch, just before it goes, so that a long recording's
        // undo steps are freed away from the window. Only audio commands hold any.
        virtual void handOverAudio (AudioRelease::Batch&) {}
    };

    // Opens a transaction for the life of the scope: whatever is pushed meanwhile becomes one
    // named step when the outermost scope ends, also when an exception leaves it, so a failed
    // edit never leaves the history collecting every later edit into one step. It closes only
    // the transaction it opened: one that an undo, a clear or a cancel ended meanwhile is left
    // alone, and so is a transaction opened after that.
    class ScopedTransaction
    {
    public:
        ScopedTransaction (HistoryStack& history, juce::String name);
        ~ScopedTransaction();

        // Reverts and drops everything the open transaction collected (the outer levels' too).
        void cancel (AudioDocument& doc);

    private:
        HistoryStack& history;
        int serial;
        bool open = true;

        JUCE_DECLARE_NON_COPYABLE (ScopedTransaction)
    };

    void push (std::unique_ptr<Command> command);
    void pushReplace (juce::int64 start, juce::AudioBuffer<float> before, juce::AudioBuffer<float> after, juce::String name);
    // removed: the pieces the edit took out of the source, kept as they are.
    void pushRemove (juce::int64 start, SourceAudio::SharedVersion removed, juce::String name);
    // inserted: the pieces the edit put in, shared with the source.
    void pushInsert (juce::int64 start, SourceAudio::SharedVersion inserted, juce::String name);

    // Nested transactions only count levels: the outermost name wins.
    void beginTransaction (juce::String name);
    void endTransaction();
    // Ends every open level at once: what the transaction collected becomes one step.
    void closeOpenTransaction();
    // Reverts and drops everything collected by the open transaction.
    void cancelTransaction (AudioDocument& doc);

    // An open transaction's commands were made after every finished step, so undo and redo
    // first close it as a step of its own; the caller's later ends then find nothing open.
    void undo (AudioDocument& doc);
    void redo (AudioDocument& doc);

    juce::String getUndoName() const;
    juce::String getRedoName() const;

    // Drops every step; the audio they held is freed away from the window.
    void clear();

    // Number of applied steps: the next undo is the step before this position.
    int getPosition() const { return index; }
    int getNumSteps() const { return (int) commands.size(); }
    bool canUndo() const { return index > 0; }
    bool canRedo() const { return index < getNumSteps(); }
    bool isInTransaction() const { return depth > 0; }

    std::vector<std::unique_ptr<Command>> commands;
    int index = 0;
    juce::String transactionName;
    std::vector<std::unique_ptr<Command>> pending;
    int depth = 0;

private:
    // Drops commands, their audio handed to one batch.
    static void drop (std::vector<std::unique_ptr<Command>>& dropped);

    // Raised whenever the outermost transaction opens.
    int transactionSerial = 0;
};
