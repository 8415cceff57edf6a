#include "document/AudioCodec.h"
#include "document/AudioFileReading.h"
#include "document/PlatformAudioFormat.h"

// One input through the reading step a user's file meets (every registered format, so a
// mutation may wander from one container into another), or, with DOREZ_FUZZ_TARGET=codec,
// through the project codec's decoder.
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
        juce::AudioBuffer<float> out;
        double rate = 0.0;
        AudioCodec::decodeAudio (juce::MemoryBlock (data, size), out, rate);
        return 0;
    }

    AudioFileReading::Audio audio;
    juce::String reason;
    AudioFileReading::readStream (formats, std::make_unique<juce::MemoryInputStream> (data, size, false), audio, reason);
    return 0;
}
