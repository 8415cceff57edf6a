#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <vector>

/** Onsets, tempo and beats from the spectral flux of the range (spectralTimeline). Times are
    seconds from the start of the buffer, or from bufferStart samples before it where the buffer
    holds a part of longer audio. Too little audio gives a zero tempo and no times.
*/
namespace Analysis
{
struct TempoEstimate
{
    float bpm = 0.0f;        /**< 0 when no tempo is found */
    float confidence = 0.0f; /**< 0 … 1 */
};

/** Where the flux peaks above sensitivity times its mean over 0.1 s each side, at least 30 ms apart. */
std::vector<double> detectOnsets (const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range,
                                  double sampleRate, float sensitivity, juce::int64 bufferStart = 0);

/** The flux autocorrelation's strongest lag between 60 and 200 BPM; the tempo twice as fast
    (still within 200 BPM) instead when the flux also repeats at that faster beat (at least a
    quarter as strongly) and at half of it (at least 5 %): a snare on 2 and 4 repeats most
    exactly every half bar, the eighth notes under the beat show which octave is the beat.
    shouldStop as for spectralTimeline: a stopped estimate has no tempo.
*/
TempoEstimate detectTempo (const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate,
                           const std::function<bool()>& shouldStop = {});

/** Beats at the given tempo (0 or below: detected first), by dynamic programming over the
    smoothed flux.
*/
std::vector<double> detectBeats (const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range,
                                 double sampleRate, float bpm, const std::function<bool()>& shouldStop = {},
                                 juce::int64 bufferStart = 0);
}
