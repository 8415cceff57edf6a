#pragma once

#include "analysis/AudioBlocks.h"

/** The stereo field of the first two channels of a range. */
namespace Analysis
{
/** The defaults are what a field that cannot be measured keeps. */
struct StereoAnalysis
{
    float width = 0.0f;               /**< side-to-mid amplitude ratio, percent 0 … 100 */
    float correlation = 1.0f;         /**< of left and right, -1 … 1 */
    float midEnergyDb = -100.0f;      /**< RMS level of (L + R) / 2 */
    float sideEnergyDb = -100.0f;     /**< RMS level of (L - R) / 2 */
    float monoCompatibility = 1.0f;   /**< mid energy over the mean channel energy, 0 … 1 */
    juce::int64 nonFiniteSamples = 0; /**< NaN and infinite samples of the channels measured */
};

/** The sample rate is not used. One channel measures only midEnergyDb (its RMS level). NaN and
    infinite samples are counted and left out with the frames that hold them.
*/
StereoAnalysis analyzeStereo (const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate);
/** The same over audio read a block at a time. */
StereoAnalysis analyzeStereo (const AudioBlocks& audio, juce::Range<juce::int64> range, double sampleRate);
}
