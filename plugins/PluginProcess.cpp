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

void fillWork (juce::AudioBuffer<float>& work, const juce::AudioBuffer<float>& buffer, int processingChannels,
               int start, int length)
{
    if (buffer.hasBeenCleared())
        return;
    const int sourceChannels = buffer.getNumChannels();
    for (int j = 0; j < processingChannels; ++j)
        work.copyFrom (j, 0, buffer, std::min (j, sourceChannels - 1), start, length);
}

// False when the render was asked to stop before the last block: a stop is met within one block,
// whatever the plug-in costs.
bool processInBlocks (juce::AudioProcessor& processor, juce::AudioBuffer<float>& work, int totalLength)
{
    juce::MidiBuffer midi;
    for (int offset = 0; offset < totalLength; offset += pluginRenderBlockSize)
    {
        if (renderguards::stopRequested())
            return false;
        const int blockLength = std::min (pluginRenderBlockSize, totalLength - offset);
        juce::AudioBuffer<float> block (work.getArrayOfWritePointers(), work.getNumChannels(), offset, blockLength);
        processor.processBlock (block, midi);
        midi.clear();
    }
    return true;
}

void writeBack (juce::AudioBuffer<float>& buffer, const juce::AudioBuffer<float>& work, int processingChannels,
                int start, int length, int latency)
{
    const int channels = buffer.getNumChannels();
    if (processingChannels == channels)
    {
        // Raw copies: the work buffer may still carry the cleared flag of its silent input,
        // although the plug-in has written into it through the block views.
        for (int k = 0; k < channels; ++k)
            juce::FloatVectorOperations::copy (buffer.getWritePointer (k, start), work.getReadPointer (k, latency),
                                               length);
        return;
    }

    auto* out = buffer.getWritePointer (0, start);
    const auto* left = work.getReadPointer (0, latency);
    const auto* right = work.getReadPointer (1, latency);
    for (int i = 0; i < length; ++i)
        out[i] = 0.5f * (left[i] + right[i]);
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
        // A latency this large cannot be held in one buffer: the region stays as it was.
        processor.releaseResources();
        return {};
    }

    prepared.latency = (int) latency;
    prepared.ready = true;
    return prepared;
}

void renderPreparedRegion (juce::AudioProcessor& processor, const PreparedPluginRegion& prepared,
                           juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range)
{
    if (! prepared.ready)
        return;

    const auto start = (int) range.getStart();
    const auto length = (int) range.getLength();
    const int totalLength = prepared.latency + length;
    try
    {
        juce::AudioBuffer<float> work (workChannelCount (processor, prepared.processingChannels), totalLength);
        work.clear();
        fillWork (work, buffer, prepared.processingChannels, start, length);
        if (! processInBlocks (processor, work, totalLength))
            return; // stopped: whoever stopped the render throws it away
        writeBack (buffer, work, prepared.processingChannels, start, length, prepared.latency);
    }
    catch (const std::bad_alloc&)
    {
        // Nothing was written back yet: the buffer keeps its samples.
    }
}

void processPluginRegion (juce::AudioProcessor& processor, juce::AudioBuffer<float>& buffer,
                          juce::Range<juce::int64> range, double sampleRate)
{
    const auto prepared = preparePluginForRegion (processor, buffer.getNumChannels(), buffer.getNumSamples(),
                                                  range, sampleRate);
    if (! prepared.ready)
        return;

    renderPreparedRegion (processor, prepared, buffer, range);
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
