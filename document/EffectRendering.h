#pragma once

#include "document/DocumentRecords.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// The two steps both render paths share: where an instance applies, and applying an effect
// to a chosen set of channels without copying them.
namespace EffectRendering
{
// [0, length] for a full-file region, else start and end clamped into [0, length] with
// the end raised to the start when it falls below it.
juce::Range<juce::int64> resolveRange (const EffectRegion& region, juce::int64 length);

// The range an instance renders over, or an empty range when it does not render at all
// (disabled, orphaned, without an effect, or over nothing).
juce::Range<juce::int64> renderedRange (const EffectInstance& instance, juce::int64 length);

// Applies effect to range of the listed channels of buffer, in list order (every channel
// when the list is empty). Indices outside the buffer are skipped; with none left the
// effect is not called. Returns whether it was called.
bool applyToChannels (Effect& effect, juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range,
                      const std::vector<int>& channels, double sampleRate);
}
