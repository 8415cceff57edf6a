#pragma once

#include "analysis/AudioBlocks.h"

#include <functional>
#include <vector>

/** Frequency-domain measurements of the mono mix of a range, of a buffer or of audio read a
    block at a time (mixed a block at a time: only a block and a frame of the mix are held).
    Magnitudes are those of unnormalised DFTs.
*/
namespace Analysis
{
/** Mean level per ERB band. */
struct ErbSpectrum
{
    std::vector<float> bandsDb;  /**< lowest band first; -120 dB floor for silence */
    std::vector<float> centerHz; /**< Each band's centre, matching bandsDb. */
};

/** One frame of a spectral timeline. */
struct SpectralPoint
{
    float timeS = 0.0f;      /**< from the start of the audio, not of the range */
    float flux = 0.0f;       /**< mean positive magnitude change per bin */
    float centroidHz = 0.0f; /**< The frame's spectral centre of mass. */
};

/** How the spectrum moves over a range. */
struct SpectralTimeline
{
    std::vector<SpectralPoint> points; /**< In time order. */
    float hopS = 0.0f;                 /**< Seconds between points. */
};

/** A steady tone found in a range. */
struct TonalComponent
{
    float freqHz = 0.0f;     /**< The tone's frequency. */
    float strengthDb = 0.0f; /**< How far it stands above its neighbourhood. */
    float q = 0.0f;          /**< centre frequency / −3 dB bandwidth */
};

/** The band counts spectrumBandsDb and erbSpectrum accept; others are clamped into range. */
constexpr int maxSpectrumBands = 1024;
constexpr int maxErbBands = 256; /**< See maxSpectrumBands. */

/** Mean magnitude of 2048-point Hann frames in numBands log-spaced bands over bins 1 … 1023. */
std::vector<float> spectrumBandsDb (const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, int numBands);
std::vector<float> spectrumBandsDb (const AudioBlocks& audio, juce::Range<juce::int64> range, int numBands);

/** Mean level of 2048-point frames in numBands bands equally spaced on the ERB scale. A worker
    passes shouldStop, asked between runs of frames; when it answers true every band comes back
    at its floor (-100 dB).
*/
ErbSpectrum erbSpectrum (const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range,
                         double sampleRate, int numBands, const std::function<bool()>& shouldStop = {});
ErbSpectrum erbSpectrum (const AudioBlocks& audio, juce::Range<juce::int64> range,
                         double sampleRate, int numBands, const std::function<bool()>& shouldStop = {});

/** Flux and centroid of 1024-point frames every 256 samples. A worker passes shouldStop, asked
    between runs of frames; when it answers true the timeline comes back empty.
*/
SpectralTimeline spectralTimeline (const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate,
                                   const std::function<bool()>& shouldStop = {});
SpectralTimeline spectralTimeline (const AudioBlocks& audio, juce::Range<juce::int64> range, double sampleRate,
                                   const std::function<bool()>& shouldStop = {});
/** The same in at most maxPoints points, for an answer that must not grow with the length: a
    range of more frames gives each point for a run of consecutive frames (hopS covers the run),
    at the time of the run's first frame, with the highest flux of the run (an onset stays as
    strong) and the magnitude-weighted mean frequency of all its frames. A range of maxPoints
    frames or fewer gives every frame, as the whole timeline does.
*/
SpectralTimeline spectralTimeline (const AudioBlocks& audio, juce::Range<juce::int64> range, double sampleRate,
                                   int maxPoints, const std::function<bool()>& shouldStop = {});

/** Stationary tones that stand at least minProminenceDb above their neighbourhood, loudest first. */
std::vector<TonalComponent> detectTonalComponents (const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range,
                                                   double sampleRate, float minProminenceDb, int maxComponents);
std::vector<TonalComponent> detectTonalComponents (const AudioBlocks& audio, juce::Range<juce::int64> range,
                                                   double sampleRate, float minProminenceDb, int maxComponents);
}
