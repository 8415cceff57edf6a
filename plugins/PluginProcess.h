#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Renders [range) of every channel of buffer in place through a hosted plug-in, offline: the
// plug-in is prepared from scratch, fed in blocks of 512 samples, its reported latency is
// removed from the result, and a mono buffer runs in stereo (folded back at 0.5) when the
// plug-in cannot run in mono. Nothing else may use processor during the call. A range outside
// the buffer, or work memory that cannot be had, leaves the buffer unchanged.
void processPluginRegion (juce::AudioProcessor& processor, juce::AudioBuffer<float>& buffer,
                          juce::Range<juce::int64> range, double sampleRate);

// Carries host-side parameter changes into the plug-in itself. JUCE's VST3 and LV2 hosts pass
// such a change on only with the next processBlock, and read a plug-in's state from the plug-in:
// without this, a state read right after a change misses it, and preparing the plug-in (which
// the LV2 host does by re-instantiating it from that state) drops it. The plug-in is prepared,
// its parameters are set back to the values they had, one block of silence runs, and the
// plug-in is released.
void settlePluginParameters (juce::AudioProcessor& processor, double sampleRate);

// The block size of offline rendering, also the largest block instances are created for.
constexpr int pluginRenderBlockSize = 512;
