#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <initializer_list>
#include <mutex>

/** The output of an effect's heavy pass for the one input it last worked on, shared by every
    copy of the effect. A pass run on a worker ahead of a placement leaves its output here, and
    the synchronous render that commits the placement takes it instead of running the pass again
    on the message thread. Any thread.
*/
class HeavyPassMemo
{
public:
    /** Identifies one input: the samples of span in every channel, the buffer's shape, the rate
        and the settings that change the output.
    */
    static juce::uint64 keyOf (const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> span, double sampleRate,
                               std::initializer_list<float> settings);

    /** When key names the remembered input, writes the remembered output over span of buffer
        and returns true; otherwise leaves buffer alone.
    */
    bool recall (juce::uint64 key, juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> span) const;

    /** Remembers span of buffer as the output for key in place of what was remembered; when
        memory runs out nothing is remembered.
    */
    void remember (juce::uint64 key, const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> span);

private:
    mutable std::mutex mutex;
    bool holdsOutput = false;
    juce::uint64 rememberedKey = 0;
    juce::AudioBuffer<float> output;
};
