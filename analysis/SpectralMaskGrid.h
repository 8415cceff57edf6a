#pragma once

#include "analysis/SpectralMask.h"

#include <memory>
#include <vector>

/** A mask's coverage on a fixed grid of frequencies (ascending) and frame times (ascending),
    frame by frame in order: what a spectral edit asks for every STFT bin and frame. Every value
    equals SpectralMask::coverage at that point, but a polygon costs what its outline crosses,
    not its corner count times the grid: each frequency keeps, as a scan line, the frames at
    which its even-odd count flips, and the soft edge measures only the edges within one
    feather of the point.
*/
class SpectralMaskGrid
{
public:
    SpectralMaskGrid (const SpectralMask& mask, std::vector<double> frequencies, std::vector<double> times);
    ~SpectralMaskGrid();

    /** Coverage at every frequency for frame `frame`; frames must come in ascending order. */
    void fillFrame (size_t frame, float* coverage);

private:
    struct PolygonScan;

    const SpectralMask& mask;
    std::vector<double> frequencies;
    std::vector<double> times;
    std::vector<std::unique_ptr<PolygonScan>> polygons; // one per region; null for other shapes
};
