/*
 * Splits an FFT's bins into bands whose widths grow with frequency, then measures or scales a
 * spectrum band by band. The constructor turns equal steps on the ERB scale into whole bin counts,
 * and both spectrum methods walk those counts through forEachBand, so they agree on which bins a
 * band owns.
 */
#include "analysis/ErbBands.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace
{
constexpr double erbScale = 9.265;
constexpr double erbCornerHz = 228.8455; // 24.7 × 9.265
}

double ErbBands::freq2erb (double hz) noexcept
{
    return erbScale * std::log (1.0 + hz / erbCornerHz);
}

double ErbBands::erb2freq (double erb) noexcept
{
    return erbCornerHz * (std::exp (erb / erbScale) - 1.0);
}

ErbBands::ErbBands (double sampleRate, int fftSize, int numBands, int minBinsPerBand)
    : numFreqs (fftSize / 2 + 1)
{
    numBands = std::max (numBands, 1);
    const double binHz = sampleRate / fftSize;
    const double step = freq2erb (sampleRate / 2.0) / numBands;
    bandWidths.reserve ((size_t) numBands);
    int previousEdge = 0, carry = 0;
    for (int i = 1; i <= numBands; ++i)
    {
        const int edge = (int) std::lround (erb2freq (i * step) / binHz);
        // Bins borrowed by the bands below are taken off here. With edges 1, 2, 4, 8 and a minimum
        // of 2, the carry runs 1, 2, 2, 0 and the widths come out as 2, 2, 2, 2.
        int width = edge - previousEdge - carry;
        if (width < minBinsPerBand)
        {
            carry = minBinsPerBand - width;
            width = minBinsPerBand;
        }
        else
        {
            carry = 0;
        }
        bandWidths.push_back (width);
        previousEdge = edge;
    }
    bandWidths.back() += 1; // the Nyquist bin
    const int total = std::accumulate (bandWidths.begin(), bandWidths.end(), 0);
    // A carry still open after the top band makes the widths add up to more than the frame holds,
    // so the excess comes off the last band.
    if (total > numFreqs)
        bandWidths.back() -= total - numFreqs;
}

void ErbBands::bandPower (const std::complex<float>* spectrum, float* powers) const noexcept
{
    forEachBand ([&] (size_t b, Span span)
                 {
        if (span.count == 0)
        {
            powers[b] = 0.0f;
            return;
        }
        const float share = 1.0f / (float) span.count;
        float sum = 0.0f;
        for (int k = span.first; k < span.first + span.count; ++k)
            sum += std::norm (spectrum[k]) * share;
        powers[b] = sum; });
}

void ErbBands::applyBandGains (std::complex<float>* spectrum, const float* gains) const noexcept
{
    forEachBand ([&] (size_t b, Span span)
                 {
        for (int k = span.first; k < span.first + span.count; ++k)
            spectrum[k] *= gains[b]; });
}
