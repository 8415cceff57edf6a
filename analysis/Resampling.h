#pragma once

#include <vector>

/** Sample-rate conversion of one channel, shared by the document's conversions and the analyses
    that need audio at a model's rate.
*/
namespace Resampling
{
/** Rates less than 1 Hz apart are treated as the same rate: nothing is converted. */
bool ratesAreEffectivelyEqual (double sourceRate, double targetRate) noexcept;

/** How many samples `lagrange` makes of numSamples: the input count where nothing is converted. */
long long resampledLength (long long numSamples, double sourceRate, double targetRate) noexcept;

/** Lagrange interpolation; no anti-alias filter, no delay compensation. Returns the input for
    a rate that is not positive, no samples or effectively equal rates.
*/
std::vector<float> lagrange (const std::vector<float>& samples, double sourceRate, double targetRate);
}
