#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Renders [range) of every channel of buffer in place through a hosted plug-in, offline: the
// plug-in is prepared from scratch, fed in blocks of 512 samples, its reported latency is
// removed from the result, and a mono buffer runs in stereo (folded back at 0.5) when the
// plug-in cannot run in mono. Nothing else may use processor during the call. A range outside
// the buffer, or work memory that cannot be had, leaves the buffer unchanged.
void processPluginRegion (juce::AudioProcessor& processor, juce::AudioBuffer<float>& buffer,
                          juce::Range<juce::int64> range, double sampleRate);

// The block size of offline rendering, also the largest block instances are created for.
constexpr int pluginRenderBlockSize = 512;
