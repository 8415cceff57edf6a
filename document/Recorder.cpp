/*
 * Passes input from the audio callback to the message thread: ring holds the samples, fifo the
 * read and write positions. The callback advances only the write position and pull only the read
 * position, so neither takes a lock. prepare resets both, so it must not overlap either.
 */
#include "document/Recorder.h"

void Recorder::prepare (int requestedChannels)
{
    numChannels = std::max (requestedChannels, 1);
    if (ring.getNumChannels() != numChannels || ring.getNumSamples() != fifoFrames)
    {
        ring.setSize (numChannels, fifoFrames);
        ring.clear();
    }
    fifo.setTotalSize (fifoFrames);
    fifo.reset();
    overflow = false;
    recordedFrames = 0;
    inputPeak = 0.0f;
    // Set last, because the callback skips its input until this reads true.
    armed = true;
}

int Recorder::pull (juce::AudioBuffer<float>& out)
{
    const int ready = fifo.getNumReady();
    if (ready <= 0)
        return 0;

    out.setSize (numChannels, ready, false, false, true);
    int start1, size1, start2, size2;
    fifo.prepareToRead (ready, start1, size1, start2, size2);
    for (int c = 0; c < numChannels; ++c)
    {
        out.copyFrom (c, 0, ring, c, start1, size1);
        if (size2 > 0)
            out.copyFrom (c, size1, ring, c, start2, size2);
    }
    // Frees the frames for overwriting, so it has to follow the copies.
    fifo.finishedRead (size1 + size2);
    return size1 + size2;
}

void Recorder::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                                 float* const* outputs, int numOutputs, int numSamples,
                                                 const juce::AudioIODeviceCallbackContext&)
{
    // Comes before the armed check because output buffers can arrive holding stale samples.
    for (int c = 0; c < numOutputs; ++c)
        if (outputs[c] != nullptr)
            juce::FloatVectorOperations::clear (outputs[c], numSamples);

    if (numSamples <= 0 || ! armed)
        return;

    trackPeak (inputs, numInputs, numSamples);
    if (fifo.getFreeSpace() >= numSamples)
        writeBlock (inputs, numInputs, numSamples);
    else
        overflow = true;
}

void Recorder::trackPeak (const float* const* inputs, int numInputs, int numSamples) noexcept
{
    float peak = inputPeak;
    for (int c = 0; c < numInputs; ++c)
        if (inputs[c] != nullptr)
        {
            const auto range = juce::FloatVectorOperations::findMinAndMax (inputs[c], numSamples);
            // The lowest sample is negated so that a range of -0.8 to 0.5 counts as 0.8.
            peak = std::max ({ peak, range.getEnd(), -range.getStart() });
        }
    inputPeak = peak;
}

void Recorder::writeBlock (const float* const* inputs, int numInputs, int numSamples) noexcept
{
    int start1, size1, start2, size2;
    // A block reaching the ring's end is split: 512 frames written from 383800 give size1 200 and
    // size2 312, the latter from frame 0.
    fifo.prepareToWrite (numSamples, start1, size1, start2, size2);
    for (int c = 0; c < numChannels; ++c)
    {
        // A device with fewer inputs than the recording repeats its last input.
        const float* input = numInputs > 0 ? inputs[std::min (c, numInputs - 1)] : nullptr;
        auto* stretch1 = ring.getWritePointer (c, start1);
        auto* stretch2 = ring.getWritePointer (c, start2);
        if (input == nullptr)
        {
            // Silence is written because these slots may still hold frames from an earlier pass.
            juce::FloatVectorOperations::clear (stretch1, size1);
            if (size2 > 0)
                juce::FloatVectorOperations::clear (stretch2, size2);
            continue;
        }
        juce::FloatVectorOperations::copy (stretch1, input, size1);
        if (size2 > 0)
            juce::FloatVectorOperations::copy (stretch2, input + size1, size2);
    }
    // Makes the frames visible to pull, so every channel must be filled first.
    fifo.finishedWrite (size1 + size2);
    recordedFrames += numSamples;
}
