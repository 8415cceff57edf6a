#pragma once

#include <vector>

/** Autoregressive modelling for rebuilding missing samples: autocorrelation, the Levinson-Durbin
    recursion and least-squares interpolation of the missing samples of a block (Janssen's
    iteration), optionally held at least as far from zero as a clip level.
*/
namespace LinearPrediction
{
/** maxLag + 1 values: r[k] = Σ x[i]·x[i + k] over the block, in double; lags of n or more are 0. */
std::vector<double> autocorrelate (const float* x, int n, int maxLag);

/** The prediction-error filter a[0..order] (a[0] = 1) of the autocorrelation r, or empty when
    the order does not fit r, r[0] is not positive or the recursion becomes unstable.
*/
std::vector<double> levinsonDurbin (const std::vector<double>& r, int order);

/** Re-estimates in place the samples of x[0..n) whose missing flag is set. With clipConstraint,
    each rebuilt sample with a sign (+1 or -1) ends at least `level` from zero on that side.
    On failure every missing sample is back at its value on entry.
*/
bool janssenInterpolate (float* x, int n, const std::vector<char>& missing, int order, int iterations,
                         bool clipConstraint, float level, const std::vector<signed char>& signs);
}
