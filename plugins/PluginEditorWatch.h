#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

/**
    Tells what changed in a plug-in's editing instance since the effect last took its state, and
    whose change it is.

    A change is the user's when input reached the plug-in's editor (a press inside its window, a
    key while it is active) since the last change found; without input it is the plug-in's own
    (a meter, a counter or a clock kept in its state, a port its editor writes itself). A look
    that finds the state the effect holds finds nothing, and keeps the input for inputHoldMs:
    an edit may reach the state a while after the input that made it (a file the plug-in loads
    on a worker of its own). A state the effect restores itself is the one looks compare with
    at once, also while the instance still shows what it held before (noteRestored).

    The whole state, which can take long to read, is read on a look made while the editor is
    open only when a parameter moved, or at most once every stateReadIntervalMs and at most
    stateReadShare of the time; input waits for the next look that reads it. Message thread.
*/
class PluginEditorWatch
{
public:
    /** What a look found. */
    enum class Change
    {
        nothing,   /**< the instance holds the state the effect holds */
        usersEdit, /**< changed, with input to the editor since the last look */
        pluginsOwn /**< changed without input */
    };

    /** When a look reads the whole state. */
    enum class Reading
    {
        whenDue, /**< only when a parameter moved or a read is due: while the editor is open */
        now      /**< at once: before leaving, as the editor closes, after a report */
    };

    /** What a look found, with the state it read when something changed. */
    struct Found
    {
        Change change = Change::nothing;
        juce::MemoryBlock state;
    };

    /** Looks at the instance, which the caller made take what its editor wrote, against the
        state the effect holds.
    */
    Found look (juce::AudioProcessor& instance, const juce::MemoryBlock& held, Reading reading);

    /** Input reached the plug-in's editor: the next change a look finds is the user's. */
    void noteInput();

    /** Whether input came, within inputHoldMs, for which no look has found a change yet: its
        edit may still be on its way to the state.
    */
    bool awaitsInputsChange() const;

    /** The effect itself loaded the state it holds into the instance (an undo, a redo, a
        project opened), in place of shownBefore: that state is what the next looks compare
        with. A plug-in may show it only a while later (one that reads a file named in its state
        on a worker keeps showing the file it had until it has taken the new one): until a look
        finds it or another state, or for restoreCatchUpMs at most, a look that finds what the
        instance showed before finds nothing. Input that came before is forgotten: the restore
        replaced what it made.
    */
    void noteRestored (juce::MemoryBlock shownBefore);

    /** Notes the parameters' values as the effect now holds them. */
    void noteParameters (const juce::AudioProcessor& processor);

    /** Whether two state blobs hold the same bytes. (JUCE 7.0.5's MemoryBlock comparison hands
        memcmp null pointers when both are empty.)
    */
    static bool sameState (const juce::MemoryBlock& a, const juce::MemoryBlock& b);

    /** How long input waits for the change it made. */
    static constexpr int inputHoldMs = 3000;

    /** The longest a restored state is waited for. */
    static constexpr int restoreCatchUpMs = 3000;

    /** The shortest time between two reads of the whole state while no parameter moves. */
    static constexpr int stateReadIntervalMs = 1000;

    /** The most of the message thread's time those reads take: the interval grows with the
        time a read takes.
    */
    static constexpr double stateReadShare = 0.05;

private:
    std::vector<float> seenValues;
    // When the whole state is next read (milliseconds on juce::Time::getMillisecondCounterHiRes).
    double nextStateReadMs = 0.0;
    // When the input waiting for its change came (as nextStateReadMs); negative for none.
    double inputMs = -1.0;
    // When the state the instance has not caught up with yet was restored (as nextStateReadMs);
    // negative for none.
    double restoredMs = -1.0;
    // What the instance showed before the restores it has not caught up with.
    std::vector<juce::MemoryBlock> shownBeforeRestores;

    bool parametersMoved (const juce::AudioProcessor& processor);
    bool stateReadDue() const;
    bool catchingUpWith (const juce::MemoryBlock& read);
    void caughtUp();
    juce::MemoryBlock readState (juce::AudioProcessor& processor);
};
