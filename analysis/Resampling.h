#pragma once

#include <cstddef>
#include <functional>
#include <vector>

/** Sample-rate conversion of one channel, shared by the document's conversions and the analyses
    that need audio at a model's rate.
*/
namespace Resampling
{
/** Rates less than 1 Hz apart are treated as the same rate: nothing is converted. */
bool ratesAreEffectivelyEqual (double sourceRate, double targetRate) noexcept;

/** How many samples `bandLimited` makes of numSamples: the ceiling of numSamples times the
    rate ratio, or numSamples itself where nothing is converted.
*/
long long resampledLength (long long numSamples, double sourceRate, double targetRate) noexcept;

/** Band-limited, linear-phase conversion (libsoxr at its high quality): aliases and images
    more than 100 dB down, flat to 0.91 of the lower Nyquist frequency, and no delay: output
    sample k lies at the time of input position k × sourceRate / targetRate. Returns the input
    for a rate that is not positive, no samples or effectively equal rates. Allocates.
*/
std::vector<float> bandLimited (const std::vector<float>& samples, double sourceRate, double targetRate);

/** A stretch of one conversion that can run apart from the others: the input samples it reads,
    with a margin either side, and the output samples it gives. */
struct Piece
{
    size_t inputStart = 0, inputEnd = 0;   // read, margins included
    size_t outputStart = 0, outputEnd = 0; // written
    size_t skipped = 0;                    // output samples of the margin before, dropped
};

/** The conversion of numSamples cut into pieces of about pieceLength input samples each, which
    together give what one pass gives up to rounding: each starts on a sample that lies on an
    output sample too, and reads far enough either side that the filters never reach its
    cuts. Rates that are not whole numbers have no such samples and are one piece. */
std::vector<Piece> piecesOf (size_t numSamples, double sourceRate, double targetRate, size_t pieceLength);

/** Asked between blocks of a conversion; true ends it early. */
using StopCheck = std::function<bool()>;

/** The same conversion into `output`, which holds resampledLength (numSamples, ...) samples,
    for rates that differ; no copy of the input or the output is made. A worker's conversion of
    a long file takes seconds, so shouldStop (when set) is asked before every block of 64 Ki
    input samples: once it says true the conversion returns false at once, with output
    incomplete.
*/
bool bandLimited (const float* samples, size_t numSamples, double sourceRate, double targetRate, float* output,
                  const StopCheck& shouldStop = {});

/** One piece of the conversion of samples into output (both whole, as for bandLimited). */
bool bandLimitedPiece (const float* samples, double sourceRate, double targetRate, const Piece& piece, float* output,
                       const StopCheck& shouldStop = {});

/** Gives count input samples from start (count is at most 64 Ki): a pointer to where they lie
    already, or scratch, which holds count, filled with them. Asked in order, from where the
    converter stopped taking, so a stretch may be asked for again in part. */
using ReadInput = std::function<const float*(size_t start, size_t count, float* scratch)>;

/** The same piece with input read a block at a time, for input that lies in no one buffer: the
    conversion holds a block of it, however long the piece is. The result is the same. */
bool bandLimitedPiece (const ReadInput& samples, double sourceRate, double targetRate, const Piece& piece, float* output,
                       const StopCheck& shouldStop = {});

/** Takes the next count converted samples, in order. */
using TakeOutput = std::function<void (const float* samples, size_t count)>;

/** The conversion of numSamples input samples read a block at a time, the same samples as
    bandLimitedPiece gives for one piece of the whole input, handed to take a block at a time
    in order (resampledLength samples in all): neither the input nor the output is held whole,
    however long they are. False once shouldStop said true. */
bool bandLimitedStream (const ReadInput& samples, size_t numSamples, double sourceRate, double targetRate, const TakeOutput& take,
                        const StopCheck& shouldStop = {});
}
