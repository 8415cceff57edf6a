#include "document/AudioCodec.h"
#include "document/AudioFileReading.h"
#include "document/PlatformAudioFormat.h"
#include "ui/timeline/BlockLevels.h"
#include "ui/timeline/WaveColumn.h"

#include <vector>

namespace
{
// Draws what was read the way the time line does: the cache's pass over each channel, one
// column per block, filled into a picture. A float file's NaN, infinities and huge values must
// come out as coordinates JUCE's edge table can take.
void drawWaveform (const juce::AudioBuffer<float>& audio)
{
    constexpr int width = 128;
    constexpr float laneHeight = 32.0f;
    const auto length = (juce::int64) audio.getNumSamples();
    if (length == 0 || audio.getNumChannels() == 0)
        return;
    const auto blockSize = (length + width - 1) / width;
    const auto blocks = (size_t) ((length + blockSize - 1) / blockSize);
    juce::Image picture (juce::Image::ARGB, width, 32 * audio.getNumChannels(), true);
    juce::Graphics g (picture);
    g.setColour (juce::Colours::white);
    std::vector<float> mins (blocks), maxs (blocks);
    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        blocklevels::summarise (audio.getReadPointer (c), length, blockSize, mins.data(), maxs.data());
        const auto top = (float) c * laneHeight;
        juce::RectangleList<float> columns;
        for (size_t b = 0; b < blocks; ++b)
            columns.addWithoutMerging (wavecolumn::column ((float) b, mins[b], maxs[b], top + laneHeight / 2.0f,
                                                           laneHeight * 0.44f, top, top + laneHeight));
        g.fillRectList (columns);
    }
}
} // namespace

// One input through the reading step a user's file meets (every registered format, so a
// mutation may wander from one container into another) and on into a drawing of what it read,
// or, with DOREZ_FUZZ_TARGET=codec, through the project codec's decoder.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const bool codec = juce::SystemStats::getEnvironmentVariable ("DOREZ_FUZZ_TARGET", {}) == "codec";
    static juce::AudioFormatManager formats;
    static const bool registered = []
    {
        registerAudioFormats (formats);
        return true;
    }();
    juce::ignoreUnused (registered);

    if (codec)
    {
        AudioStorage::Buffer out;
        double rate = 0.0;
        AudioCodec::decodeAudio (juce::MemoryBlock (data, size), out, rate);
        return 0;
    }

    AudioFileReading::Audio audio;
    juce::String reason;
    if (AudioFileReading::readStream (formats, std::make_unique<juce::MemoryInputStream> (data, size, false), audio, reason) == AudioFileReading::Outcome::read)
        drawWaveform (*audio.samples);
    return 0;
}
