#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <optional>
#include <vector>

// Stateless sample conversions shared by every place that changes a buffer's rate or channel
// count, so that a channel type folds to stereo the same way everywhere.
namespace AudioConvert
{
// How one source channel reaches the two stereo outputs.
struct DownmixChannel
{
    float gainDb = 0.0f; // -100 or below silences the channel
    float pan = 0.0f;    // -1 left, 0 centre, +1 right; outside [-1, 1] counts as the nearest end
};

// One entry per source channel, in channel order.
using DownmixMap = std::vector<DownmixChannel>;

// Band-limited resampling of one channel without delay (Resampling::bandLimited): every output
// sample lies at its own instant of the input, and nothing above the lower Nyquist frequency
// folds back into the band.
std::vector<float> resample (const std::vector<float>& samples, double sourceRate, double targetRate);

// The length resample gives for a buffer of numSamples (numSamples itself when the rates
// differ by less than 1 Hz or either is not positive).
juce::int64 resampledLength (juce::int64 numSamples, double sourceRate, double targetRate);

// Every channel resampled separately. What these give holds samples of its own, also when
// nothing changes and buffer only refers to samples held elsewhere.
juce::AudioBuffer<float> resample (const juce::AudioBuffer<float>& buffer, double sourceRate, double targetRate);
// The same for a buffer the caller gives up, which comes back as it is when the rates match.
juce::AudioBuffer<float> resample (juce::AudioBuffer<float>&& buffer, double sourceRate, double targetRate);
// The same for a worker that may be asked to stop: shouldStop is asked between blocks of every
// channel, and once it says true the conversion ends at once and gives nothing.
std::optional<juce::AudioBuffer<float>> resampleUnlessStopped (const juce::AudioBuffer<float>& buffer, double sourceRate,
                                                               double targetRate, const std::function<bool()>& shouldStop);
// The same for a buffer the caller gives up, which comes back as it is when the rates match.
std::optional<juce::AudioBuffer<float>> resampleUnlessStopped (juce::AudioBuffer<float>&& buffer, double sourceRate,
                                                               double targetRate, const std::function<bool()>& shouldStop);

// The same into result, which holds resampledLength samples in as many channels as buffer and
// is overwritten whole: storage a caller already has spares a long file fresh memory.
bool resampleInto (const juce::AudioBuffer<float>& buffer, double sourceRate, double targetRate,
                   juce::AudioBuffer<float>& result, const std::function<bool()>& shouldStop = {});

// Gives count samples of channel from start (count is at most 64 Ki): a pointer to where they
// lie already, or scratch, which holds count, filled with them. Asked from several threads at
// once.
using ReadChannel = std::function<const float*(int channel, juce::int64 start, int count, float* scratch)>;
// The same for audio of numChannels and numSamples that lies in no one buffer, read a block at a
// time: besides result the conversion holds a block and a converter for each core at work,
// however long the audio is, and gives what the conversion of one buffer gives.
bool resampleInto (const ReadChannel& read, int numChannels, juce::int64 numSamples, double sourceRate,
                   double targetRate, juce::AudioBuffer<float>& result, const std::function<bool()>& shouldStop = {});

// Fixed stereo fold gains of a channel type. Allocates nothing (audio thread).
void stereoFoldGains (juce::AudioChannelSet::ChannelType type, float& left, float& right) noexcept;

// Converts to max(numChannels, 1) channels: mean to mono, mono spread, fold to stereo by
// channel type, otherwise channel copies; the result holds samples of its own.
juce::AudioBuffer<float> convertChannels (const juce::AudioBuffer<float>& buffer, int numChannels,
                                          const juce::AudioChannelSet& layout);
// The same into result, whose channel count is the target's and whose length is buffer's; it
// is overwritten whole.
void convertChannelsInto (const juce::AudioBuffer<float>& buffer, const juce::AudioChannelSet& layout,
                          juce::AudioBuffer<float>& result);

// Constant-power pan law. Allocates nothing (audio thread).
void resolveStereo (const DownmixChannel& channel, float& left, float& right) noexcept;

// The map that reproduces the fixed fold gains of every channel of the layout.
DownmixMap defaultStereoDownmix (const juce::AudioChannelSet& layout);

// True when every entry resolves to the default gains within 0.0001.
bool isDefaultDownmix (const DownmixMap& map, const juce::AudioChannelSet& layout);

// Folds a buffer of 3 or more channels to stereo with the map; otherwise (fewer channels or a
// map of another size) converts to stereo with convertChannels.
juce::AudioBuffer<float> downmixToStereo (const juce::AudioBuffer<float>& buffer, const DownmixMap& map,
                                          const juce::AudioChannelSet& layout);

// The allocation-free core of downmixToStereo: adds every channel, weighted by its map entry,
// to left and right. The map must have numChannels entries.
void addDownmixToStereo (const float* const* channels, int numChannels, int numSamples,
                         const DownmixMap& map, float* left, float* right) noexcept;
}
