#include "document/RenderedReading.h"

#include "analysis/AnalysisCommon.h"

namespace RenderedReading
{
spectrogram::FrameReader spectrogramFrames (SourceAudio::SharedVersion audio)
{
    auto scratch = std::make_shared<juce::AudioBuffer<float>> (std::max (1, audio->getNumChannels()), spectrogram::frameSamples);
    return [audio = std::move (audio), scratch] (juce::int64 frameStart, float* out)
    {
        scratch->clear();
        audio->read (*scratch, 0, (int) frameStart, spectrogram::frameSamples);
        Analysis::monoMixInto (*scratch, { 0, spectrogram::frameSamples }, out);
    };
}

SourceAudio::SharedBuffer contiguous (const SourceAudio::Version& audio)
{
    if (auto whole = audio.whole())
        return whole;
    return std::make_shared<const juce::AudioBuffer<float>> (audio.toBuffer());
}
}
