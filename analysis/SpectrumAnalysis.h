#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/** Frequency-domain measurements of the mono mix of a range. Magnitudes are those of
    unnormalised DFTs.
*/
namespace Analysis
{
    struct ErbSpectrum
    {
        std::vector<float> bandsDb;  /**< lowest band first; -120 dB floor for silence */
        std::vector<float> centerHz;
    };

    struct SpectralPoint
    {
        float timeS = 0.0f;   /**< from the start of the buffer, not of the range */
        float flux = 0.0f;    /**< mean positive magnitude change per bin */
        float centroidHz = 0.0f;
    };

    struct SpectralTimeline
    {
        std::vector<SpectralPoint> points;
        float hopS = 0.0f;
    };

    struct TonalComponent
    {
        float freqHz = 0.0f;
        float strengthDb = 0.0f;
        float q = 0.0f; /**< centre frequency / −3 dB bandwidth */
    };

    /** The band counts spectrumBandsDb and erbSpectrum accept; others are clamped into range. */
    constexpr int maxSpectrumBands = 1024;
    constexpr int maxErbBands = 256;

    /** Mean magnitude of 2048-point Hann frames in numBands log-spaced bands over bins 1 … 1023. */
    std::vector<float> spectrumBandsDb (const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, int numBands);

    ErbSpectrum erbSpectrum (const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range,
                             double sampleRate, int numBands);

    /** Flux and centroid of 1024-point frames every 256 samples. */
    SpectralTimeline spectralTimeline (const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate);

    /** Stationary tones that stand at least minProminenceDb above their neighbourhood, loudest first. */
    std::vector<TonalComponent> detectTonalComponents (const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range,
                                                       double sampleRate, float minProminenceDb, int maxComponents);
}
