#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

/**
    What a look at a plug-in's editing instance finds changed since the effect last took its
    state, for an editor whose edits reach the plug-in only with its next block (JUCE's LV2
    host). The effect runs the instance over a moment of silence before each look.

    A moved parameter is an edit. The whole state, which can take long to read, is read for
    changes beside the parameters at most once every stateReadIntervalMs and at most
    stateReadShare of the time; such a change may be the user's (a file loaded in the editor)
    or the plug-in's own (a meter, a counter or a clock kept in its state), and counts as the
    user's once it has held still from one of those reads to the next. Message thread.
*/
class PluginEditorWatch
{
public:
    /** Notes the parameters' values as the effect now holds them. */
    void noteParameters (const juce::AudioProcessor& processor);

    /** Whether a parameter moved since its value was last noted; notes the new values when
        one did. A value read as NaN before and now has not moved.
    */
    bool parametersMoved (const juce::AudioProcessor& processor);

    /** Whether a look may read the whole state now. */
    bool stateReadDue() const;

    /** Reads the whole state and puts the next due read off by the time that took. */
    juce::MemoryBlock readState (juce::AudioProcessor& processor);

    /** Whether a state read beside the parameters held still since the read before it; else it
        is remembered for the next read to compare.
    */
    bool heldStill (const juce::MemoryBlock& read);

    /** Forgets the change waiting to hold still: the effect took the state or it went back. */
    void forgetChange();

    /** The shortest time between two reads of the whole state for changes beside the
        parameters.
    */
    static constexpr int stateReadIntervalMs = 1000;

    /** The most of the message thread's time those reads take: the interval grows with the
        time a read takes.
    */
    static constexpr double stateReadShare = 0.05;

private:
    std::vector<float> seenValues;
    // When the whole state is next read (milliseconds on juce::Time::getMillisecondCounterHiRes).
    double nextStateReadMs = 0.0;
    // A state read with a change beside the parameters, waiting to hold still until the next read.
    juce::MemoryBlock changingState;
};
