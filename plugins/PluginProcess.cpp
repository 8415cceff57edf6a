#include "plugins/PluginProcess.h"

#include "effects/RenderGuards.h"

#include <algorithm>
#include <limits>
#include <new>
#include <vector>

namespace
{
bool runsInMono (const juce::AudioProcessor& processor)
{
    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (juce::AudioChannelSet::mono());
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    return processor.checkBusesLayoutSupported (mono);
}

// What AudioProcessor::setPlayConfigDetails does, without its assertions: a plug-in that keeps
// a sidechain, or will not take the channel count, is still run with what it accepted.
void configureChannels (juce::AudioProcessor& processor, int channels, double sampleRate)
{
    const auto layout = juce::AudioChannelSet::canonicalChannelSet (channels);
    if (processor.getTotalNumInputChannels() != channels)
        processor.setChannelLayoutOfBus (true, 0, layout);
    if (processor.getTotalNumOutputChannels() != channels)
        processor.setChannelLayoutOfBus (false, 0, layout);
    processor.disableNonMainBuses();
    processor.setRateAndBufferSizeDetails (sampleRate, pluginRenderBlockSize);
}

// Sidechain and auxiliary buses the plug-in keeps enabled need channels too: processBlock
// gets at least as many channels as the plug-in has in total.
int workChannelCount (const juce::AudioProcessor& processor, int processingChannels)
{
    return std::max ({ processingChannels, processor.getTotalNumInputChannels(),
                       processor.getTotalNumOutputChannels() });
}

// Fills the work block with the plug-in's input for blockLength samples from offset into the
// render (the region, then silence while the latency drains); every other channel, a sidechain's
// among them, is silent.
void fillBlock (juce::AudioBuffer<float>& work, const juce::AudioBuffer<float>& buffer, int processingChannels,
                bool silentInput, juce::Range<juce::int64> range, juce::int64 offset, int blockLength)
{
    const auto inputLength = (int) std::clamp<juce::int64> (range.getLength() - offset, 0, blockLength);
    const int sourceChannels = buffer.getNumChannels();
    for (int j = 0; j < work.getNumChannels(); ++j)
    {
        auto* into = work.getWritePointer (j);
        const bool fed = j < processingChannels && ! silentInput && inputLength > 0;
        if (fed)
            juce::FloatVectorOperations::copy (into, buffer.getReadPointer (std::min (j, sourceChannels - 1), (int) (range.getStart() + offset)),
                                               inputLength);
        juce::FloatVectorOperations::clear (into + (fed ? inputLength : 0), blockLength - (fed ? inputLength : 0));
    }
}

// Writes what the plug-in gave for blockLength samples from offset into the render back over the
// region, moved back by the latency: what came out before the latency had passed is dropped. A
// mono buffer run in stereo gets both sides at half.
void writeBackBlock (juce::AudioBuffer<float>& buffer, const juce::AudioBuffer<float>& work, int processingChannels,
                     juce::Range<juce::int64> range, int latency, juce::int64 offset, int blockLength)
{
    const auto skipped = (int) std::clamp<juce::int64> (latency - offset, 0, blockLength);
    const auto count = blockLength - skipped;
    if (count < 1)
        return;
    const auto at = (int) (range.getStart() + offset + skipped - latency);
    const int channels = buffer.getNumChannels();
    if (processingChannels == channels)
    {
        for (int k = 0; k < channels; ++k)
            juce::FloatVectorOperations::copy (buffer.getWritePointer (k, at), work.getReadPointer (k, skipped), count);
        return;
    }

    auto* out = buffer.getWritePointer (0, at);
    const auto* left = work.getReadPointer (0, skipped);
    const auto* right = work.getReadPointer (1, skipped);
    for (int i = 0; i < count; ++i)
        out[i] = 0.5f * (left[i] + right[i]);
}

// Runs the region through the plug-in a block at a time, writing each block's output back as it
// comes, so that nothing the length of the region is held beside the buffer. Gives up when the
// render is asked to stop: a stop is met within one block, whatever the plug-in costs.
void processInBlocks (juce::AudioProcessor& processor, const PreparedPluginRegion& prepared,
                      juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range)
{
    juce::AudioBuffer<float> work (workChannelCount (processor, prepared.processingChannels), pluginRenderBlockSize);
    juce::MidiBuffer midi;
    // Read once: the first block written back marks the buffer as holding samples.
    const bool silentInput = buffer.hasBeenCleared();
    const auto totalLength = prepared.latency + range.getLength();
    for (juce::int64 offset = 0; offset < totalLength; offset += pluginRenderBlockSize)
    {
        if (renderguards::stopRequested())
            return;
        const auto blockLength = (int) std::min<juce::int64> (pluginRenderBlockSize, totalLength - offset);
        fillBlock (work, buffer, prepared.processingChannels, silentInput, range, offset, blockLength);
        juce::AudioBuffer<float> block (work.getArrayOfWritePointers(), work.getNumChannels(), 0, blockLength);
        processor.processBlock (block, midi);
        midi.clear();
        writeBackBlock (buffer, work, prepared.processingChannels, range, prepared.latency, offset, blockLength);
    }
}

// Prepares the plug-in; values the host has set but the plug-in has not received yet survive
// (JUCE's LV2 host re-instantiates the plug-in from its own state here).
void prepareKeepingParameterValues (juce::AudioProcessor& processor, double sampleRate)
{
    const auto& parameters = processor.getParameters();
    std::vector<float> values;
    values.reserve ((size_t) parameters.size());
    for (const auto* parameter : parameters)
        values.push_back (parameter->getValue());

    processor.prepareToPlay (sampleRate, pluginRenderBlockSize);
    for (int i = 0; i < parameters.size(); ++i)
        if (parameters[i]->getValue() != values[(size_t) i])
            parameters[i]->setValue (values[(size_t) i]);
}
}

PreparedPluginRegion preparePluginForRegion (juce::AudioProcessor& processor, int bufferChannels,
                                             juce::int64 bufferLength, juce::Range<juce::int64> range,
                                             double sampleRate)
{
    const auto start = range.getStart();
    const auto length = range.getLength();
    if (bufferChannels < 1 || length < 1 || start < 0 || start + length > bufferLength)
        return {};

    PreparedPluginRegion prepared;
    prepared.processingChannels = bufferChannels == 1 ? (runsInMono (processor) ? 1 : 2) : bufferChannels;

    configureChannels (processor, prepared.processingChannels, sampleRate);
    prepareKeepingParameterValues (processor, sampleRate);
    processor.reset();

    const juce::int64 latency = std::max (0, processor.getLatencySamples());
    if (latency + length > std::numeric_limits<int>::max())
    {
        // A latency this large cannot be held in one buffer: the region stays as it was, which
        // the render is told.
        processor.releaseResources();
        prepared.failure = processor.getName() + " could not render: its latency of " + juce::String (latency) + " samples is longer than a render can hold.";
        return prepared;
    }

    prepared.latency = (int) latency;
    prepared.ready = true;
    return prepared;
}

void renderPreparedRegion (juce::AudioProcessor& processor, const PreparedPluginRegion& prepared,
                           juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range)
{
    if (! prepared.ready)
    {
        if (prepared.failure.isNotEmpty())
            renderguards::reportCannotRender (prepared.failure);
        return;
    }

    try
    {
        processInBlocks (processor, prepared, buffer, range); // a stopped render is thrown away
    }
    catch (const std::bad_alloc&)
    {
        // The region may be half rendered: the render must not pass for one with the plug-in.
        renderguards::reportCannotRender (processor.getName() + " could not render: there was not enough memory.");
    }
}

void processPluginRegion (juce::AudioProcessor& processor, juce::AudioBuffer<float>& buffer,
                          juce::Range<juce::int64> range, double sampleRate)
{
    const auto prepared = preparePluginForRegion (processor, buffer.getNumChannels(), buffer.getNumSamples(),
                                                  range, sampleRate);
    renderPreparedRegion (processor, prepared, buffer, range);
    if (prepared.ready)
        processor.releaseResources();
}

void settlePluginParameters (juce::AudioProcessor& processor, double sampleRate, bool stillPrepared)
{
    if (! stillPrepared)
    {
        processor.setRateAndBufferSizeDetails (sampleRate, pluginRenderBlockSize);
        prepareKeepingParameterValues (processor, sampleRate);
    }

    constexpr int settleSamples = 64;
    juce::AudioBuffer<float> silence (std::max ({ 1, processor.getTotalNumInputChannels(),
                                                  processor.getTotalNumOutputChannels() }),
                                      settleSamples);
    silence.clear();
    juce::MidiBuffer midi;
    processor.processBlock (silence, midi);
}
