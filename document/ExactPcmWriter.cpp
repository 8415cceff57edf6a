#include "document/ExactPcmWriter.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr int framesPerBlock = 4096;

void convertBlock (const juce::AudioBuffer<float>& audio, int startSample, int numSamples, int bitsPerSample,
                   std::vector<std::vector<int>>& converted)
{
    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        const auto* source = audio.getReadPointer (c, startSample);
        auto& destination = converted[(size_t) c];
        for (int i = 0; i < numSamples; ++i)
            destination[(size_t) i] = ExactPcmWriter::toTopAlignedInt (source[i], bitsPerSample);
    }
}
}

namespace ExactPcmWriter
{
int toTopAlignedInt (float sample, int bitsPerSample) noexcept
{
    const int bits = std::clamp (bitsPerSample, 1, 32);
    if (std::isnan (sample))
        return 0;

    const double scale = std::ldexp (1.0, bits - 1);
    const double scaled = std::clamp ((double) sample * scale, -scale, scale - 1.0);
    const auto value = (std::int64_t) std::llround (scaled);
    return (int) (std::uint32_t) ((std::uint64_t) value << (32 - bits));
}

bool write (juce::AudioFormatWriter& writer, const juce::AudioBuffer<float>& audio, int startSample, int numSamples)
{
    if (numSamples <= 0)
        return true;
    if (audio.getNumChannels() != writer.getNumChannels())
    {
        // Missing channels are written silent, extra ones dropped: never read past the buffer.
        juce::AudioBuffer<float> matched ((int) writer.getNumChannels(), numSamples);
        matched.clear();
        for (int c = 0; c < std::min (matched.getNumChannels(), audio.getNumChannels()); ++c)
            matched.copyFrom (c, 0, audio, c, startSample, numSamples);
        return write (writer, matched, 0, numSamples);
    }
    if (writer.isFloatingPoint())
        return writer.writeFromAudioSampleBuffer (audio, startSample, numSamples);

    const int numChannels = audio.getNumChannels();
    const int bits = writer.getBitsPerSample();
    std::vector<std::vector<int>> converted ((size_t) numChannels, std::vector<int> ((size_t) framesPerBlock));
    std::vector<const int*> channels ((size_t) numChannels + 1, nullptr); // writers expect a null end marker
    for (int c = 0; c < numChannels; ++c)
        channels[(size_t) c] = converted[(size_t) c].data();

    for (int done = 0; done < numSamples;)
    {
        const int count = std::min (framesPerBlock, numSamples - done);
        convertBlock (audio, startSample + done, count, bits, converted);
        if (! writer.write (channels.data(), count))
            return false;
        done += count;
    }
    return true;
}

bool write (juce::AudioFormatWriter& writer, const juce::AudioBuffer<float>& audio)
{
    return write (writer, audio, 0, audio.getNumSamples());
}
}
