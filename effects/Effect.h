#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

/**
    An offline effect: it processes one range of a buffer in place, every time the document
    renders.

    Effects keep their settings as plain public members and no processing state between calls
    of apply, so any copy gives identical output on any thread. A built-in effect lists each
    setting once, with its id, unit and range, in its parameterTable().
*/
class Effect
{
public:
    /** One setting as the inspector, the agent and the effect JSON see it. */
    struct Param
    {
        juce::String id;           /**< The key the effect JSON and the agent's tools use. */
        juce::String label;        /**< What the inspector shows. */
        juce::String unit;         /**< Shown after the value; empty for none. */
        float value = 0.0f;        /**< The current setting (a choice's index, a switch's 0 or 1). */
        float min = 0.0f;          /**< The control's lower end; a stored value may lie beyond it. */
        float max = 1.0f;          /**< The control's upper end; a stored value may lie beyond it. */
        bool isChoice = false;     /**< True when value indexes choices. */
        juce::StringArray choices; /**< The choices' names, for a choice. */
    };

    Effect() = default;
    Effect (const Effect&) = default;            // render copies and clones copy their settings
    Effect& operator= (const Effect&) = default; // (declared, as clang deprecates the implicit ones)

    /** Destructor. */
    virtual ~Effect() = default;

    /** Display name, catalogue key and the name written to the effect JSON. */
    virtual juce::String getName() const = 0;

    /** Version of the parameter schema. */
    virtual int getVersion() const { return 1; }

    /** Processes [range.start, range.end) of every channel of buffer at sampleRate Hz.
        The caller guarantees 0 <= start <= end <= buffer length.
    */
    virtual void apply (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate) = 0;

    /** An independent copy with the same settings. */
    virtual std::unique_ptr<Effect> clone() const = 0;

    /** The copy a background render applies while this one may be edited. */
    virtual std::unique_ptr<Effect> cloneForRender() const { return clone(); }

    /** A fresh list built from the current settings on every call. */
    virtual std::vector<Param> getParameters() const { return {}; }

    /** Unknown ids are ignored; values are stored without range checks. */
    virtual void setParameter (const juce::String& /*id*/, float /*value*/) {}

    /** True when apply runs a pass long enough (a model's work over the whole range) that placing
        the effect runs it on a worker first. Such an effect remembers the output of each piece
        of its pass under that piece's own input (PieceStore), so a later render, of the same
        input or of an edit that left pieces as they were, takes them from there; it asks
        renderguards::stopRequested() while its pieces run.
    */
    virtual bool hasHeavyPass() const { return false; }

    /** The longest region the effect can cover at sampleRate, or -1 for no limit. */
    virtual juce::int64 maxRegionSamples (double /*sampleRate*/) const { return -1; }
};
