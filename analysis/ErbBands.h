#pragma once

#include <algorithm>
#include <complex>
#include <vector>

/** The bins of one FFT size split into bands equally spaced on the ERB scale, contiguous from
    bin 0. A band narrower than the minimum width borrows bins from the bands above it, so the
    upper band edges stay where the scale puts them.
*/
class ErbBands
{
public:
    /** numBands below 1 is taken as 1. */
    ErbBands (double sampleRate, int fftSize, int numBands, int minBinsPerBand);

    /** How many bands there are. */
    int numBands() const noexcept { return (int) bandWidths.size(); }

    /** Mean power (re² + im²) of each band's bins; 0 for a band without bins. */
    void bandPower (const std::complex<float>* spectrum, float* powers) const noexcept;

    /** Multiplies every bin of band b by gains[b]; bins outside all bands are untouched. */
    void applyBandGains (std::complex<float>* spectrum, const float* gains) const noexcept;

    /** A frequency on the ERB-rate scale. */
    static double freq2erb (double hz) noexcept;

    /** The frequency at a point of the ERB-rate scale; the inverse of freq2erb. */
    static double erb2freq (double erb) noexcept;

    std::vector<int> bandWidths; /**< How many bins each band takes, lowest band first. */
    int numFreqs = 0;            /**< The bins of one frame: fftSize / 2 + 1. */

private:
    struct Span
    {
        int first = 0;
        int count = 0;
    };

    // The bins of each band that exist in a frame: the widths are public, and a minimum width
    // larger than the frame allows would otherwise reach past the spectrum.
    template <typename Visit>
    void forEachBand (Visit&& visit) const noexcept
    {
        int first = 0;
        for (size_t b = 0; b < bandWidths.size(); ++b)
        {
            const int width = bandWidths[b];
            const int count = width > 0 ? std::min (width, numFreqs - first) : 0;
            visit (b, Span { first, std::max (count, 0) });
            first += std::max (width, 0);
        }
    }
};
