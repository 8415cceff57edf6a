/*
 * Rebuilds missing samples by modelling the block as an autoregressive signal. Each round of
 * janssenInterpolate takes the autocorrelation of the current samples, turns it into a
 * prediction-error filter with levinsonDurbin, and has solveFree pick the missing values that
 * minimise the error energy; the next round models the updated block. Known samples are never
 * written. With a clip constraint, holdBeyondLevel then reuses the last round's weights to push
 * samples out to the level. A failure inside the rounds restores the entry values.
 */
#include "effects/LinearPrediction.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{
// Storage for the banded solver, owned by the caller so that repeated solves reuse it.
struct SolverWork
{
    std::vector<double> band; // Cholesky factor, (p + 1) values per row: band[i·(p+1) + (i − j)] = L[i][j]
    std::vector<double> rhs;
    std::vector<double> forward;
    std::vector<double> solution;
};

// Solves for the samples at the positions `free` (ascending), all samples whose unknown flag is
// 0 being known, by minimising the prediction error whose filter autocorrelation is b[0..p].
// Leaves x unchanged when the system cannot be solved.
bool solveFree (float* x, int n, const std::vector<int>& free, const std::vector<char>& unknown,
                const std::vector<double>& b, int p, SolverWork& work)
{
    const auto m = free.size();
    if (m == 0)
        return true;

    const auto width = (size_t) p + 1;
    work.band.assign (m * width, 0.0);
    work.rhs.assign (m, 0.0);
    work.forward.assign (m, 0.0);
    work.solution.assign (m, 0.0);
    auto factor = [&] (size_t row, size_t column) -> double&
    {
        // Only the lower triangle within p of the diagonal is stored, so row - column must lie in
        // 0..p: with p = 2, row 3 column 1 is at 3 * 3 + 2 = 11.
        return work.band[row * width + (row - column)];
    };

    // Known neighbours move to the right-hand side; positions outside the block are skipped, which
    // counts them as zero. With b = {1.25, -0.5} and one gap between 2 and 4, sum is -3, rhs is 3
    // and the solution is 3 / 1.25 = 2.4.
    for (size_t i = 0; i < m; ++i)
    {
        double sum = 0.0;
        for (int d = -p; d <= p; ++d)
        {
            const int position = free[i] + d;
            if (position >= 0 && position < n && unknown[(size_t) position] == 0)
                sum += b[(size_t) std::abs (d)] * (double) x[position];
        }
        work.rhs[i] = -sum;
    }

    for (size_t i = 0; i < m; ++i)
    {
        // The free positions ascend without repeats, so two that are more than p rows apart are
        // also more than p samples apart and their entry is zero.
        const size_t first = i > (size_t) p ? i - (size_t) p : 0;
        for (size_t j = first; j <= i; ++j)
        {
            const int distance = free[i] - free[j];
            double s = distance <= p ? b[(size_t) distance] : 0.0;
            for (size_t k = first; k < j; ++k)
                s -= factor (i, k) * factor (j, k);

            if (i == j)
            {
                // Written as a negation so that NaN fails too; the matrix is then not positive
                // definite and has no usable factor.
                if (! (s > 0.0) || ! std::isfinite (s))
                    return false;
                factor (i, i) = std::sqrt (s);
            }
            else
            {
                factor (i, j) = s / factor (j, j);
            }
        }
    }

    for (size_t i = 0; i < m; ++i)
    {
        const size_t first = i > (size_t) p ? i - (size_t) p : 0;
        double s = work.rhs[i];
        for (size_t k = first; k < i; ++k)
            s -= factor (i, k) * work.forward[k];
        work.forward[i] = s / factor (i, i);
    }

    // Back substitution with the transposed factor, so entries are read as (k, i), from the last
    // row up.
    for (size_t i = m; i-- > 0;)
    {
        const size_t last = std::min (m - 1, i + (size_t) p);
        double s = work.forward[i];
        for (size_t k = i + 1; k <= last; ++k)
            s -= factor (k, i) * work.solution[k];
        work.solution[i] = s / factor (i, i);
        if (! std::isfinite (work.solution[i]))
            return false;
    }

    // Written only once every value is known to be finite, which is what leaves x unchanged on
    // failure.
    for (size_t i = 0; i < m; ++i)
        x[free[i]] = (float) work.solution[i];
    return true;
}

// The autocorrelation of the prediction-error filter: the weights of the quadratic form that
// the interpolation minimises.
std::vector<double> filterAutocorrelation (const std::vector<double>& a, int p)
{
    // For a = {1, -0.5} this gives b = {1.25, -0.5}.
    std::vector<double> b ((size_t) p + 1, 0.0);
    for (int k = 0; k <= p; ++k)
        for (int m = 0; m <= p - k; ++m)
            b[(size_t) k] += a[(size_t) m] * a[(size_t) (m + k)];
    return b;
}

int signAt (const std::vector<signed char>& signs, int position)
{
    // Positions past the end of signs count as unsigned, so an empty vector constrains nothing.
    return (size_t) position < signs.size() ? signs[(size_t) position] : 0;
}

// Pins every rebuilt sample that falls short of the clip level on its side to the level and
// solves again for the others, a few times; then pins whatever is still short.
void holdBeyondLevel (float* x, int n, const std::vector<int>& missingPositions, std::vector<char>& unknown,
                      const std::vector<double>& b, int p, float level, const std::vector<signed char>& signs,
                      SolverWork& work)
{
    auto isShort = [&] (int position)
    {
        const int sign = signAt (signs, position);
        // With level 0.9 and sign -1, -0.8 is short and -1.0 is not; unsigned samples never are.
        return sign != 0 && (float) sign * x[position] < level;
    };

    const int allowedSolves = std::min ((int) missingPositions.size(), 4);
    int solves = 0;
    std::vector<int> stillFree;
    for (;;)
    {
        bool changed = false;
        for (const int position : missingPositions)
        {
            if (unknown[(size_t) position] != 0 && isShort (position))
            {
                x[position] = (float) signAt (signs, position) * level;
                // Pinned samples become known, so the next solve fits the remaining ones around
                // them.
                unknown[(size_t) position] = 0;
                changed = true;
            }
        }
        if (! changed)
            break;

        stillFree.clear();
        for (const int position : missingPositions)
            if (unknown[(size_t) position] != 0)
                stillFree.push_back (position);
        if (stillFree.empty())
            break;

        const bool solved = solveFree (x, n, stillFree, unknown, b, p, work);
        ++solves;
        if (! solved || solves >= allowedSolves)
            break;
    }

    // The last permitted solve can pull further samples under the level, and these are not solved
    // around again.
    for (const int position : missingPositions)
        if (isShort (position))
            x[position] = (float) signAt (signs, position) * level;
}
}

namespace LinearPrediction
{
std::vector<double> autocorrelate (const float* x, int n, int maxLag)
{
    if (maxLag < 0)
        return {};
    std::vector<double> r ((size_t) maxLag + 1, 0.0);
    if (x == nullptr || n <= 0)
        return r;
    for (int k = 0; k <= maxLag && k < n; ++k)
    {
        double sum = 0.0;
        for (int i = 0; i < n - k; ++i)
            sum += (double) x[i] * (double) x[i + k];
        r[(size_t) k] = sum;
    }
    return r;
}

std::vector<double> levinsonDurbin (const std::vector<double>& r, int order)
{
    const int p = order;
    if (p <= 0 || (size_t) p >= r.size() || ! (r[0] > 0.0))
        return {};

    std::vector<double> a ((size_t) p + 1, 0.0);
    std::vector<double> previous;
    a[0] = 1.0;
    double error = r[0];
    for (int j = 1; j <= p; ++j)
    {
        double acc = r[(size_t) j];
        for (int k = 1; k < j; ++k)
            acc += a[(size_t) k] * r[(size_t) (j - k)];
        // For r = {1, 0.5} and order 1, acc is 0.5 and reflection -0.5, so a = {1, -0.5} and error
        // falls from 1 to 0.75.
        const double reflection = -acc / error;
        if (! std::isfinite (reflection))
            return {};

        // The update reads a[m] and a[j - m] as they stood before this order, so it works from a
        // copy.
        previous = a;
        for (int m = 1; m < j; ++m)
            a[(size_t) m] = previous[(size_t) m] + reflection * previous[(size_t) (j - m)];
        a[(size_t) j] = reflection;

        error *= 1.0 - reflection * reflection;
        // The error stays positive only while the reflection is strictly between -1 and 1; beyond
        // that the filter is unstable.
        if (! (error > 0.0) || ! std::isfinite (error))
            return {};
    }
    return a;
}

bool janssenInterpolate (float* x, int n, const std::vector<char>& missing, int order, int iterations,
                         bool clipConstraint, float level, const std::vector<signed char>& signs)
{
    if (x == nullptr || n < 1 || missing.size() != (size_t) n)
        return false;

    std::vector<int> missingPositions;
    for (int i = 0; i < n; ++i)
        if (missing[(size_t) i] != 0)
            missingPositions.push_back (i);
    if (missingPositions.empty())
        return true;
    if (missingPositions.size() == (size_t) n)
        return false;

    // A block of n samples has lags only up to n - 1, so a larger order is cut: n = 10 with order
    // 32 gives 9.
    const int p = std::min (order, n - 1);
    if (p <= 0)
        return false;

    std::vector<float> entryValues;
    entryValues.reserve (missingPositions.size());
    for (const int position : missingPositions)
        entryValues.push_back (x[position]);
    auto restore = [&]
    {
        for (size_t i = 0; i < missingPositions.size(); ++i)
            x[missingPositions[i]] = entryValues[i];
        return false;
    };

    std::vector<char> unknown (missing);
    SolverWork work;
    std::vector<double> b;
    // At least one round runs, so b is filled before holdBeyondLevel needs it.
    for (int iteration = 0; iteration < std::max (iterations, 1); ++iteration)
    {
        auto r = autocorrelate (x, n, p);
        if (! (r[0] > 0.0))
            return restore();
        r[0] *= 1.000001; // a small white-noise floor keeps the recursion stable

        const auto a = levinsonDurbin (r, p);
        if (a.empty())
            return restore();

        b = filterAutocorrelation (a, p);
        if (! solveFree (x, n, missingPositions, unknown, b, p, work))
            return restore();
    }

    if (clipConstraint && level > 0.0f)
        holdBeyondLevel (x, n, missingPositions, unknown, b, p, level, signs, work);

    for (const int position : missingPositions)
        if (! std::isfinite (x[position]))
            return restore();
    return true;
}
}
