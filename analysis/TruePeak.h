#pragma once

#include "analysis/AudioBlocks.h"

#include <functional>

// The true peak as libebur128 measures it (its polyphase FIR oversampler: 49 taps, four
// times below 96 kHz, twice below 192 kHz, none above), with the same coefficients and the
// same double-precision sums in the same order, so the result is the library's to the bit.
// The sums run over several output samples at a time (wider where the processor has AVX2), blocks whose outputs provably cannot reach
// the peak found so far are passed over, and the channels run on threads of their own.
namespace truepeak
{
// Asked every few blocks of a long measurement: true ends it at once, with a result that
// means nothing.
using StopCheck = std::function<bool()>;

// The largest absolute sample or oversampled value of channel over [start, start + length),
// linear. NaN samples count as nothing, as in the library.
double ofChannel (const float* samples, int length, double sampleRate, const StopCheck& shouldStop = {});

// The largest of ofChannel over every channel of the range. shouldStop is asked on the calling
// thread only (a worker's stop request belongs to it); the helper threads end with it.
double ofRange (const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate,
                const StopCheck& shouldStop = {});
// The same over audio read a block at a time: each channel reads the range twice (its largest
// sample, then its oversampled peak), on a thread of its own, holding nothing of the audio.
double ofRange (const Analysis::AudioBlocks& audio, juce::Range<juce::int64> range, double sampleRate,
                const StopCheck& shouldStop = {});
}
