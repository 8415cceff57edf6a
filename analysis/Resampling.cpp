#include "analysis/Resampling.h"

#include <soxr.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <new>
#include <numeric>

namespace
{
// The converter takes and gives audio in blocks, so it never holds a second copy of a long file.
constexpr size_t blockSize = 1 << 16;

// Input samples of silence around the signal: more than the converter needs to settle at its
// start and more than its filters reach at the end, so every output sample kept is computed
// as in the middle of a long signal.
constexpr size_t minimumSilence = 256;

using Converter = std::unique_ptr<soxr, decltype (&soxr_delete)>;

Converter makeConverter (double sourceRate, double targetRate)
{
    const auto io = soxr_io_spec (SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const auto quality = soxr_quality_spec (SOXR_HQ, SOXR_LINEAR_PHASE);
    const auto runtime = soxr_runtime_spec (1);
    soxr_error_t error = nullptr;
    Converter converter (soxr_create (sourceRate, targetRate, 1, &error, &io, &quality, &runtime), soxr_delete);
    // With positive rates and one channel the only way to fail is a lack of memory.
    if (error != nullptr || converter == nullptr)
        throw std::bad_alloc();
    return converter;
}

// Silence fed ahead of the signal, and the output samples it becomes, which are dropped. The
// two are whole numbers at both rates, so dropping them shifts nothing. Rates that are not
// whole numbers get none: their first few output samples carry the converter's start-up.
struct LeadIn
{
    size_t input = 0, output = 0;
};

// The shortest whole numbers of input and output samples that span the same time; none for
// rates that are not whole numbers.
struct Period
{
    size_t input = 0, output = 0;
};

Period periodOf (double sourceRate, double targetRate)
{
    constexpr double largestWholeRate = 1.0e9;
    if (sourceRate != std::floor (sourceRate) || targetRate != std::floor (targetRate) || sourceRate > largestWholeRate || targetRate > largestWholeRate)
        return {};

    const auto source = (long long) sourceRate, target = (long long) targetRate;
    const auto divisor = std::gcd (source, target);
    return { (size_t) (source / divisor), (size_t) (target / divisor) };
}

// The whole periods that hold at least count input samples.
size_t periodsFor (size_t count, const Period& period)
{
    return (count + period.input - 1) / period.input;
}

LeadIn leadInFor (double sourceRate, double targetRate)
{
    const auto period = periodOf (sourceRate, targetRate);
    if (period.input == 0)
        return {};
    const auto periods = periodsFor (minimumSilence, period);
    return { periods * period.input, periods * period.output };
}

// A piece's margin either side: far more than the filters reach (see minimumSilence).
constexpr size_t pieceMargin = 1 << 13;

// Collects the converter's output, dropping the lead-in's share first.
class OutputCollector
{
public:
    OutputCollector (float* destination, size_t length, size_t dropped)
        : output (destination), outputLength (length), toDrop (dropped) {}
    // Hands the output to sink a block at a time instead of writing it into one buffer.
    OutputCollector (const Resampling::TakeOutput& sink, size_t length, size_t dropped)
        : output (nullptr), outputLength (length), toDrop (dropped), handOn (&sink) {}

    bool full() const { return produced == outputLength; }
    float* scratchData() { return scratch.data(); }
    size_t scratchSize() const { return scratch.size(); }

    void take (size_t made)
    {
        const auto skipped = std::min (toDrop, made);
        toDrop -= skipped;
        const auto kept = std::min (made - skipped, outputLength - produced);
        if (handOn != nullptr)
            (*handOn) (scratch.data() + skipped, kept);
        else
            std::copy_n (scratch.begin() + (std::ptrdiff_t) skipped, kept, output + produced);
        produced += kept;
    }

    // What the converter did not deliver stays silent.
    void silenceTheRest()
    {
        if (handOn == nullptr)
        {
            std::fill (output + produced, output + outputLength, 0.0f);
            return;
        }
        std::fill (scratch.begin(), scratch.end(), 0.0f);
        while (produced < outputLength)
        {
            const auto count = std::min (scratch.size(), outputLength - produced);
            (*handOn) (scratch.data(), count);
            produced += count;
        }
    }

private:
    std::vector<float> scratch = std::vector<float> (blockSize);
    float* output;
    size_t outputLength;
    size_t toDrop;
    size_t produced = 0;
    const Resampling::TakeOutput* handOn = nullptr;
};

bool stopRequested (const Resampling::StopCheck& shouldStop)
{
    return shouldStop != nullptr && shouldStop();
}

enum class Fed
{
    all,
    stuck, // the converter neither took nor gave anything, which would never change
    stopped
};

// Input in one buffer, or read a block at a time into scratch (taken on the first read).
class Input
{
public:
    explicit Input (const float* whole) : samples (whole) {}
    Input (const Resampling::ReadInput& reader, size_t first) : read (&reader), offset (first) {}

    const float* block (size_t start, size_t count)
    {
        if (read == nullptr)
            return samples + start;
        scratch.resize (blockSize);
        return (*read) (offset + start, count, scratch.data());
    }

private:
    const float* samples = nullptr;
    const Resampling::ReadInput* read = nullptr;
    size_t offset = 0;
    std::vector<float> scratch;
};

Fed feed (soxr* converter, Input& input, size_t length, OutputCollector& collector, const Resampling::StopCheck& shouldStop)
{
    for (size_t consumed = 0; consumed < length && ! collector.full();)
    {
        if (stopRequested (shouldStop))
            return Fed::stopped;
        const auto offered = std::min (blockSize, length - consumed);
        size_t taken = 0, made = 0;
        soxr_process (converter, input.block (consumed, offered), offered, &taken, collector.scratchData(),
                      collector.scratchSize(), &made);
        consumed += taken;
        collector.take (made);
        if (taken == 0 && made == 0)
            return Fed::stuck;
    }
    return Fed::all;
}

bool drain (soxr* converter, OutputCollector& collector, const Resampling::StopCheck& shouldStop)
{
    while (! collector.full())
    {
        if (stopRequested (shouldStop))
            return false;
        size_t made = 0;
        soxr_process (converter, nullptr, 0, nullptr, collector.scratchData(), collector.scratchSize(), &made);
        if (made == 0)
            break;
        collector.take (made);
    }
    return true;
}

// The conversion of numSamples of samples into collector, which drops the converter's own
// lead-in (and whatever else it was told to skip).
bool convertInto (Input& samples, size_t numSamples, double sourceRate, double targetRate, OutputCollector& collector,
                  const Resampling::StopCheck& shouldStop)
{
    // The converter removes its filters' delay itself. Silence after the signal, then the end of
    // the input, make it give the signal's tail in full: the rounded-up last output samples hear
    // the last input samples as a sample in the middle would.
    const auto leadIn = leadInFor (sourceRate, targetRate);
    const auto trailing = minimumSilence + (size_t) std::ceil (2.0 * sourceRate / targetRate);
    const std::vector<float> silence (std::max (leadIn.input, trailing), 0.0f);
    Input before (silence.data()), after (silence.data());

    auto converter = makeConverter (sourceRate, targetRate);
    const std::array<std::pair<Input*, size_t>, 3> input { { { &before, leadIn.input }, { &samples, numSamples }, { &after, trailing } } };
    for (const auto& [data, length] : input)
    {
        const auto fed = feed (converter.get(), *data, length, collector, shouldStop);
        if (fed == Fed::stopped)
            return false;
        if (fed == Fed::stuck)
            break;
    }
    if (! drain (converter.get(), collector, shouldStop))
        return false;
    collector.silenceTheRest();
    return true;
}

// The conversion of numSamples of samples, of which only the outputs from keepFrom on are
// written, count of them, into output.
bool convertKeeping (Input& samples, size_t numSamples, double sourceRate, double targetRate, size_t keepFrom,
                     size_t count, float* output, const Resampling::StopCheck& shouldStop)
{
    if (count == 0)
        return true;
    OutputCollector collector (output, count, leadInFor (sourceRate, targetRate).output + keepFrom);
    return convertInto (samples, numSamples, sourceRate, targetRate, collector, shouldStop);
}

bool convertPiece (Input& samples, double sourceRate, double targetRate, const Resampling::Piece& piece, float* output,
                   const Resampling::StopCheck& shouldStop)
{
    // The margins are converted and dropped: only the piece's own outputs are written, so
    // pieces side by side never write the same sample. The last piece's rounded-up length may
    // come out one sample shorter than the whole conversion's; that sample stays silent.
    return convertKeeping (samples, piece.inputEnd - piece.inputStart, sourceRate, targetRate, piece.skipped,
                           piece.outputEnd - piece.outputStart, output + piece.outputStart, shouldStop);
}
}

namespace Resampling
{
bool ratesAreEffectivelyEqual (double sourceRate, double targetRate) noexcept
{
    return std::abs (sourceRate - targetRate) < 1.0;
}

long long resampledLength (long long numSamples, double sourceRate, double targetRate) noexcept
{
    if (sourceRate <= 0.0 || targetRate <= 0.0 || ratesAreEffectivelyEqual (sourceRate, targetRate))
        return numSamples;
    return (long long) std::ceil ((double) numSamples / (sourceRate / targetRate));
}

std::vector<Piece> piecesOf (size_t numSamples, double sourceRate, double targetRate, size_t pieceLength)
{
    const auto outputLength = (size_t) resampledLength ((long long) numSamples, sourceRate, targetRate);
    const auto period = periodOf (sourceRate, targetRate);
    // Pieces need whole periods to start on; a period longer than half the input has none.
    if (period.input == 0 || numSamples <= 2 * pieceLength || numSamples / period.input < 2)
        return { { 0, numSamples, 0, outputLength, 0 } };

    const auto periodsPerPiece = std::max<size_t> (1, pieceLength / period.input);
    const auto marginPeriods = periodsFor (pieceMargin, period);
    const auto wholePeriods = numSamples / period.input;
    std::vector<Piece> pieces;
    for (size_t first = 0; first < wholePeriods; first += periodsPerPiece)
    {
        // The last piece takes the rest, and a short rest joins the piece before it.
        const auto last = first + 2 * periodsPerPiece > wholePeriods;
        const auto end = last ? wholePeriods : first + periodsPerPiece;
        const auto readFrom = first > marginPeriods ? first - marginPeriods : 0;
        Piece piece;
        piece.inputStart = readFrom * period.input;
        piece.inputEnd = last ? numSamples : std::min (numSamples, (end + marginPeriods) * period.input);
        piece.outputStart = first * period.output;
        piece.outputEnd = last ? outputLength : end * period.output;
        piece.skipped = (first - readFrom) * period.output;
        pieces.push_back (piece);
        if (last)
            break;
    }
    return pieces;
}

bool bandLimitedPiece (const float* samples, double sourceRate, double targetRate, const Piece& piece, float* output,
                       const StopCheck& shouldStop)
{
    Input input (samples + piece.inputStart);
    return convertPiece (input, sourceRate, targetRate, piece, output, shouldStop);
}

bool bandLimitedPiece (const ReadInput& samples, double sourceRate, double targetRate, const Piece& piece, float* output,
                       const StopCheck& shouldStop)
{
    Input input (samples, piece.inputStart);
    return convertPiece (input, sourceRate, targetRate, piece, output, shouldStop);
}

std::vector<float> bandLimited (const std::vector<float>& samples, double sourceRate, double targetRate)
{
    if (sourceRate <= 0.0 || targetRate <= 0.0 || samples.empty() || ratesAreEffectivelyEqual (sourceRate, targetRate))
        return samples;

    std::vector<float> output ((size_t) resampledLength ((long long) samples.size(), sourceRate, targetRate));
    bandLimited (samples.data(), samples.size(), sourceRate, targetRate, output.data());
    return output;
}

bool bandLimited (const float* samples, size_t numSamples, double sourceRate, double targetRate, float* output,
                  const StopCheck& shouldStop)
{
    const auto outputLength = (size_t) resampledLength ((long long) numSamples, sourceRate, targetRate);
    Input input (samples);
    return convertKeeping (input, numSamples, sourceRate, targetRate, 0, outputLength, output, shouldStop);
}

bool bandLimitedStream (const ReadInput& samples, size_t numSamples, double sourceRate, double targetRate, const TakeOutput& take,
                        const StopCheck& shouldStop)
{
    const auto outputLength = (size_t) resampledLength ((long long) numSamples, sourceRate, targetRate);
    if (outputLength == 0)
        return true;
    Input input (samples, 0);
    OutputCollector collector (take, outputLength, leadInFor (sourceRate, targetRate).output);
    return convertInto (input, numSamples, sourceRate, targetRate, collector, shouldStop);
}
}
