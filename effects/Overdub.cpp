#include "effects/Overdub.h"

#include "analysis/AudioConvert.h"
#include "analysis/Resampling.h"
#include "effects/RenderGuards.h"

#include <algorithm>
#include <cmath>
#include <vector>

void Overdub::setSource (std::shared_ptr<const juce::AudioBuffer<float>> newSource, double sampleRate, juce::String label)
{
    source = std::move (newSource);
    sharedSource = nullptr;
    sourceRate = sampleRate > 0.0 ? sampleRate : 44100.0;
    sourceLabel = std::move (label);
}

void Overdub::setSource (std::shared_ptr<const ClipAudio> newSource, double sampleRate, juce::String label)
{
    source = nullptr;
    sharedSource = std::move (newSource);
    sourceRate = sampleRate > 0.0 ? sampleRate : 44100.0;
    sourceLabel = std::move (label);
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

SourceAudio::SharedVersion Overdub::storedClip() const
{
    if (! hasClip())
        return nullptr;
    if (source != nullptr)
        return std::make_shared<const SourceAudio::Version> (source);
    return sharedSource->storedAudio();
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

// count samples of the clip mixed into x: what is there times keep, plus the clip times mix.
void mixInto (float* x, const float* clip, int count, float keep, float mix) noexcept
{
    for (int k = 0; k < count; ++k)
        x[k] = (std::isfinite (x[k]) ? x[k] * keep : 0.0f) + clip[k] * mix;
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

void Overdub::mixAsItIs (juce::AudioBuffer<float>& buffer, juce::int64 start, juce::int64 count) const
{
    const auto read = convertedClipReader (buffer.getNumChannels());
    std::vector<float> scratch ((size_t) renderguards::maxBlockSamples);
    const float keep = 1.0f - mix;
    renderguards::forEachBlock ({ 0, count }, [&] (int from, int length)
                                {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            mixInto (buffer.getWritePointer (c, (int) start + from), read (c, from, length, scratch.data()), length, keep, mix); });
}

void Overdub::mixResampled (juce::AudioBuffer<float>& buffer, juce::int64 start, juce::int64 count, double sampleRate) const
{
    const auto frames = clipFramesFor (count, sourceRate, sampleRate, clipLength());
    const auto read = convertedClipReader (buffer.getNumChannels());
    const float keep = 1.0f - mix;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        auto* x = buffer.getWritePointer (c, (int) start);
        juce::int64 written = 0;
        const auto readInput = [&read, c] (size_t from, size_t length, float* scratch)
        {
            return read (c, (juce::int64) from, (int) length, scratch);
        };
        const auto take = [&] (const float* samples, size_t length)
        {
            const auto used = std::min ((juce::int64) length, count - written);
            if (used > 0)
                mixInto (x + written, samples, (int) used, keep, mix);
            written += (juce::int64) length;
        };
        // What the region plays is mixed once written: the rest of the clip is never converted.
        const auto done = [&]
        {
            return written >= count || renderguards::stopRequested();
        };
        if (! Resampling::bandLimitedStream (readInput, (size_t) frames, sourceRate, sampleRate, take, done) && written < count)
            return; // stopped: the render is thrown away
    }
}

void Overdub::apply (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate)
{
    if (! hasClip() || range.getLength() < 1 || buffer.getNumChannels() < 1)
        return;

    // A NaN or infinity in the clip would spread through the resampler and, times a mix of 0,
    // still be NaN: it is mixed as silence. The clip is read and converted a block at a time
    // as it is mixed, so the render holds no copy of it, whatever its length.
    const bool asItIs = ! (sampleRate > 0.0) || ! (sourceRate > 0.0) || Resampling::ratesAreEffectivelyEqual (sourceRate, sampleRate);
    const auto played = asItIs ? (juce::int64) clipLength() : AudioConvert::resampledLength (clipLength(), sourceRate, sampleRate);
    const auto count = std::min (played, range.getLength());
    if (asItIs)
        mixAsItIs (buffer, range.getStart(), count);
    else
        mixResampled (buffer, range.getStart(), count, sampleRate);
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
