#pragma once

#include "analysis/AudioConvert.h"
#include "effects/ClipAudio.h"
#include "effects/Effect.h"
#include "effects/ParameterTable.h"

/** Lays a clip over the start of the range: the range becomes a crossfade between the audio
    already there and the clip. The clip is a buffer of its own (a snippet, a project's asset) or
    audio shared with another open file; either is shared between copies, never copied whole;
    a render converts it to its rate and channels a block at a time as it mixes, so a render holds
    a few blocks of it however long the clip and the region are.
*/
class Overdub : public Effect
{
public:
    std::shared_ptr<const juce::AudioBuffer<float>> source; /**< The clip as a buffer of its own, or null. */
    std::shared_ptr<const ClipAudio> sharedSource;          /**< The clip as shared audio, or null. */
    double sourceRate = 44100.0;                            /**< The clip's sample rate. */
    juce::String sourceLabel;                               /**< The clip's file or snippet name. */
    float mix = 0.5f;                                       /**< 0 keeps the audio, 1 puts the clip in its place. */

    Overdub() = default;

    /** A rate of 0 or less records 44100. */
    void setSource (std::shared_ptr<const juce::AudioBuffer<float>> newSource, double sampleRate, juce::String label);
    /** The same with audio shared with another file as the clip. */
    void setSource (std::shared_ptr<const ClipAudio> newSource, double sampleRate, juce::String label);

    /** Whether there is a clip with samples to mix. */
    bool hasClip() const noexcept { return clipLength() > 0 && clipChannels() > 0; }
    /** The clip's length and channels at its own rate; 0 without one. */
    int clipLength() const noexcept;
    int clipChannels() const noexcept;
    /** The clip as the store holds it, shared, for what takes it whole a block at a time (a
        preview, a project's asset): its own buffer or the shared audio's pieces, never a copy;
        null without a clip.
    */
    SourceAudio::SharedVersion storedClip() const;

    juce::String getName() const override { return "Overdub"; }
    void apply (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate) override;
    std::unique_ptr<Effect> clone() const override;
    std::vector<Param> getParameters() const override { return parameterTable().read (*this); }
    void setParameter (const juce::String& id, float value) override { parameterTable().write (*this, id, value); }

    /** Every setting, listed once: its id, label, unit, range and the member it lives in. */
    static const ParameterTable<Overdub>& parameterTable();

    /** The clip's length at sampleRate; -1 without a clip. */
    juce::int64 maxRegionSamples (double sampleRate) const override;

private:
    AudioConvert::ReadChannel convertedClipReader (int numChannels) const;
    // The clip at its own rate over the first count samples of the range.
    void mixAsItIs (juce::AudioBuffer<float>& buffer, juce::int64 start, juce::int64 count) const;
    // The clip converted to sampleRate over the first count samples of the range.
    void mixResampled (juce::AudioBuffer<float>& buffer, juce::int64 start, juce::int64 count, double sampleRate) const;
};
