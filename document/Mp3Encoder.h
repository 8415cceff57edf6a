#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <functional>

// Writes an MP3 file through LAME. A mono buffer becomes a mono file; otherwise channels 0 and 1
// become a stereo file. The target is replaced only once the new file is complete. The first
// frame carries LAME's Info tag (encoder delay, padding, length), so that decoders play
// exactly the samples that were encoded.
namespace Mp3Encoder
{
struct Settings
{
    int mode = 0;            // 0 constant, 1 average, 2 variable bit rate; anything else: LAME's defaults
    int bitrateKbps = 192;   // constant or average bit rate
    int vbrQuality = 2;      // 0 (best) to 9, variable bit rate only
    bool fullStereo = false; // plain instead of joint stereo
};

// The bit rate LAME is given: rates below 32 kHz cannot carry more than 160 kbps.
int effectiveBitrateKbps (int bitrateKbps, int sampleRate);

bool encodeToFile (const juce::AudioBuffer<float>& audio, double sampleRate, const Settings& settings,
                   const juce::File& file, juce::String& error);

// The same for audio handed over a block at a time, so that only a block is held: blocks calls
// its argument with every block in order (count frames of the block's channels from its start)
// and returns false as soon as that does, or when it cannot go on.
using UseBlock = std::function<bool (const juce::AudioBuffer<float>& block, int count)>;
using BlockSource = std::function<bool (const UseBlock& use)>;
bool encodeToFile (int numChannels, juce::int64 numSamples, const BlockSource& blocks, double sampleRate,
                   const Settings& settings, const juce::File& file, juce::String& error);
}
