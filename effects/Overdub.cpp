#include "effects/Overdub.h"

#include "analysis/AudioConvert.h"
#include "effects/RenderGuards.h"

#include <cmath>

void Overdub::setSource (std::shared_ptr<const juce::AudioBuffer<float>> newSource, double sampleRate, juce::String label)
{
    source = std::move (newSource);
    sharedSource = nullptr;
    sourceRate = sampleRate > 0.0 ? sampleRate : 44100.0;
    sourceLabel = std::move (label);
    dropMatched();
}

void Overdub::setSource (std::shared_ptr<const ClipAudio> newSource, double sampleRate, juce::String label)
{
    source = nullptr;
    sharedSource = std::move (newSource);
    sourceRate = sampleRate > 0.0 ? sampleRate : 44100.0;
    sourceLabel = std::move (label);
    dropMatched();
}

void Overdub::dropMatched()
{
    matched.setSize (0, 0);
    matchedRate = 0.0;
    matchedChannels = 0;
    matchedSourceFrames = 0;
}

int Overdub::clipLength() const noexcept
{
    if (source != nullptr)
        return source->getNumSamples();
    return sharedSource != nullptr ? sharedSource->getNumSamples() : 0;
}

int Overdub::clipChannels() const noexcept
{
    if (source != nullptr)
        return source->getNumChannels();
    return sharedSource != nullptr ? sharedSource->getNumChannels() : 0;
}

std::shared_ptr<const juce::AudioBuffer<float>> Overdub::clipBuffer() const
{
    if (source != nullptr || ! hasClip())
        return source;
    auto whole = std::make_shared<juce::AudioBuffer<float>> (sharedSource->getNumChannels(), clipLength());
    sharedSource->read (*whole, 0, 0, clipLength());
    return whole;
}

std::unique_ptr<Effect> Overdub::clone() const
{
    auto copy = std::make_unique<Overdub>();
    copy->source = source;
    copy->sharedSource = sharedSource;
    copy->sourceRate = sourceRate;
    copy->sourceLabel = sourceLabel;
    copy->mix = mix;
    return copy;
}

juce::int64 Overdub::maxRegionSamples (double sampleRate) const
{
    if (! hasClip() || ! (sourceRate > 0.0))
        return -1;
    return (juce::int64) std::llround (sampleRate * clipLength() / sourceRate);
}

namespace
{
// Output samples' worth of source the band-limited resampler reads beyond the last one an output
// sample sits on, with a wide margin: its filters span a few dozen samples of the lower rate.
constexpr double resamplerLookahead = 1024.0;

// count samples copied into scratch, NaN and infinity as silence.
const float* finiteCopy (const float* samples, int count, float* scratch)
{
    for (int i = 0; i < count; ++i)
        scratch[i] = std::isfinite (samples[i]) ? samples[i] : 0.0f;
    return scratch;
}

// How many clip frames a region of regionLength samples at sampleRate can play, with the
// resampler's lookahead; the whole clip for a negative length.
int clipFramesFor (juce::int64 regionLength, double sourceRate, double sampleRate, int clipFrames)
{
    if (regionLength < 0 || ! (sampleRate > 0.0))
        return clipFrames;
    const double ratio = sourceRate / sampleRate;
    const double needed = std::ceil (((double) regionLength + resamplerLookahead) * ratio) + resamplerLookahead;
    return needed < (double) clipFrames ? (int) needed : clipFrames;
}
}

// The clip's frames [start, start + count) in the render's channels, non-finite samples as
// silence, for the resampler to take a block at a time. The clip is only read: it may be another
// open file's audio (the target's own among them), which no reader writes.
AudioConvert::ReadChannel Overdub::convertedClipReader (int numChannels) const
{
    return [this, numChannels] (int channel, juce::int64 start, int count, float* scratch) -> const float*
    {
        const auto channels = clipChannels();
        if (source != nullptr && channels == numChannels)
            return finiteCopy (source->getReadPointer (channel, (int) start), count, scratch);
        juce::AudioBuffer<float> converted (numChannels, count);
        if (source != nullptr)
        {
            const juce::AudioBuffer<float> view (const_cast<float* const*> (source->getArrayOfReadPointers()), channels,
                                                 (int) start, count);
            AudioConvert::convertChannelsInto (view, {}, converted);
        }
        else
        {
            juce::AudioBuffer<float> block (channels, count);
            sharedSource->read (block, 0, (int) start, count);
            AudioConvert::convertChannelsInto (block, {}, converted);
        }
        return finiteCopy (converted.getReadPointer (channel), count, scratch);
    };
}

void Overdub::ensureMatched (double sampleRate, int numChannels, juce::int64 regionLength)
{
    if (! hasClip())
        return;
    const int frames = clipFramesFor (regionLength, sourceRate, sampleRate, clipLength());
    if (matchedRate == sampleRate && matchedChannels == numChannels && matched.getNumSamples() > 0 && matchedSourceFrames >= frames)
        return;

    // The copy no longer fits: it goes before the new one is made, which is the only buffer the
    // conversion holds. A NaN or infinity in the clip would spread through the resampler and,
    // times a mix of 0, still be NaN: it is mixed as silence.
    dropMatched();
    const auto length = AudioConvert::resampledLength (frames, sourceRate, sampleRate);
    juce::AudioBuffer<float> converted (numChannels, (int) length);
    if (! AudioConvert::resampleInto (convertedClipReader (numChannels), numChannels, frames, sourceRate, sampleRate,
                                      converted, []
                                      { return renderguards::stopRequested(); }))
        return; // a stopped render leaves nothing half made for the next one
    matched = std::move (converted);
    matchedRate = sampleRate;
    matchedChannels = numChannels;
    matchedSourceFrames = frames;
}

void Overdub::apply (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate)
{
    const int numChannels = buffer.getNumChannels();
    if (! hasClip() || range.getLength() < 1 || numChannels < 1)
        return;

    ensureMatched (sampleRate, numChannels, range.getLength());
    if (matched.getNumSamples() < 1 || matched.getNumChannels() < 1)
        return;

    const auto n = std::min<juce::int64> (matched.getNumSamples(), range.getLength());
    const float keep = 1.0f - mix;
    for (int c = 0; c < numChannels; ++c)
    {
        auto* x = buffer.getWritePointer (c, (int) range.getStart());
        const auto* clip = matched.getReadPointer (std::min (c, matched.getNumChannels() - 1));
        const auto finished = renderguards::forEachBlock ({ 0, n }, [&] (int start, int length)
                                                          {
            for (int k = start; k < start + length; ++k)
                x[k] = (std::isfinite (x[k]) ? x[k] * keep : 0.0f) + clip[k] * mix; });
        if (! finished)
            return;
    }
}

const ParameterTable<Overdub>& Overdub::parameterTable()
{
    static const ParameterTable<Overdub> table {
        { "mix", "Mix", "", 0.0f, 1.0f, &Overdub::mix, {}, [] (float value)
          {
              return renderguards::limited (value, 0.0f, 1.0f);
          } }
    };
    return table;
}
