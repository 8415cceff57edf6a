#include "effects/NeuralDenoise.h"

#include "analysis/ModelFolders.h"
#include "analysis/Resampling.h"
#include "effects/ContentCuts.h"
#include "effects/EffectHelpers.h"
#include "effects/PieceStore.h"
#include "effects/PieceWriter.h"
#include "effects/RenderGuards.h"

#if DOREZ_HAS_NEURAL_RUNTIME
#include "analysis/neural/DeepFilterNet.h"
#endif

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <new>

namespace
{
// Under AddressSanitizer glibc's heap holds nothing of ours, and glibc's trim of arenas it
// never set up has crashed there, so that build leaves it out.
void giveFreedMemoryBack()
{
#if ! defined(__SANITIZE_ADDRESS__)
    malloc_trim (0);
#endif
}

constexpr double modelRate = 48000.0;
// What a piece's run holds at its peak, per sample of its window at the model's rate: the
// graphs' tensors with the features, spectra and copies around them. Measured with the published
// graphs by BM_DenoiserRealModelWindow (bench/NeuralBench.cpp): a window of 15.27 s (the longest
// piece, 12 s, with its lead-in and lead-out) through throughModelRate from fresh heaps added
// 163 MB to the resident high-water mark alone (223 bytes per sample), and 288, 397, 469, 794 and
// 813 MB with two, three, four, six and eight runs at once (197 bytes per sample and run at most).
constexpr std::size_t bytesPerModelSample = 225;
const char* const stoppedText = "The denoising was stopped.";

std::vector<float> resampled (const std::vector<float>& samples, double sourceRate, double targetRate,
                              const std::function<bool()>& shouldStop)
{
    if (samples.empty() || Resampling::ratesAreEffectivelyEqual (sourceRate, targetRate))
        return samples;
    std::vector<float> result ((size_t) Resampling::resampledLength ((long long) samples.size(), sourceRate, targetRate));
    if (! Resampling::bandLimited (samples.data(), samples.size(), sourceRate, targetRate, result.data(), shouldStop))
        throw NeuralDenoise::Failure (stoppedText);
    return result;
}

// One piece of one channel: its output covers [start, outputEnd), the last crossFade of which
// the next piece's output fades in over; the model reads [windowStart, windowEnd).
struct Piece
{
    int channel;
    juce::int64 start, end, outputEnd, windowStart, windowEnd;
    PieceStore::Key key { 0 };
    PieceStore::Samples output;
};

PieceStore::Key keyOf (const juce::AudioBuffer<float>& buffer, const Piece& piece, double sampleRate, juce::uint64 modelAndSettings)
{
    const auto settings = contentcuts::mix (modelAndSettings, contentcuts::bitsOf (sampleRate));
    auto key = contentcuts::mix (0x44656E6F697365ull /* "Denoise" */, settings);
    for (const auto offset : { piece.start - piece.windowStart, piece.end - piece.start, piece.outputEnd - piece.end,
                               piece.windowEnd - piece.outputEnd })
        key = contentcuts::mix (key, (juce::uint64) offset);
    const auto inputLength = piece.windowEnd - piece.windowStart;
    return { PieceStore::hashSamples (key, buffer.getReadPointer (piece.channel, (int) piece.windowStart), inputLength),
             inputLength, piece.outputEnd - piece.start, settings };
}

// The pieces of one channel, each with what the store remembers for it (null when nothing);
// a stop leaves them unfinished.
std::vector<Piece> piecesOf (const juce::AudioBuffer<float>& buffer, int channel, juce::Range<juce::int64> range,
                             double sampleRate, juce::uint64 modelAndSettings, const NeuralDenoise::Layout& layout,
                             const pieceworkers::Stop& stop)
{
    const auto samplesFor = [sampleRate] (double seconds)
    {
        return (juce::int64) std::llround (seconds * sampleRate);
    };
    const auto lengths = contentcuts::lengthsFor (layout.shortest, layout.typical, layout.longest, sampleRate);
    const auto stopped = [&stop]
    {
        return stop.requested();
    };
    auto bounds = contentcuts::find (buffer.getReadPointer (channel, (int) range.getStart()), range.getLength(), lengths, {}, stopped);
    bounds.insert (bounds.begin(), 0);
    bounds.push_back (range.getLength());

    std::vector<Piece> pieces;
    for (size_t i = 0; i + 1 < bounds.size() && ! stop.requested(); ++i)
    {
        Piece piece {};
        piece.channel = channel;
        piece.start = range.getStart() + bounds[i];
        piece.end = range.getStart() + bounds[i + 1];
        piece.outputEnd = std::min (range.getEnd(), piece.end + samplesFor (layout.crossFade));
        piece.windowStart = std::max (range.getStart(), piece.start - samplesFor (layout.leadIn));
        piece.windowEnd = std::min (range.getEnd(), piece.outputEnd + samplesFor (layout.leadOut));
        piece.key = keyOf (buffer, piece, sampleRate, modelAndSettings);
        piece.output = PieceStore::shared().find (piece.key);
        pieces.push_back (std::move (piece));
    }
    return pieces;
}

// The piece's window is read once, at its start (then told through inputTaken), so that the
// stretches it read may be written over while it runs.
PieceStore::Samples denoisePiece (const juce::AudioBuffer<float>& buffer, const Piece& piece, double sampleRate,
                                  const NeuralDenoise::Denoiser& denoise, const pieceworkers::Stop& stop,
                                  const std::function<void()>& inputTaken)
{
    const float* window = buffer.getReadPointer (piece.channel, (int) piece.windowStart);
    const std::vector<float> input (window, window + (piece.windowEnd - piece.windowStart));
    inputTaken();
    const auto cleaned = NeuralDenoise::throughModelRate (input.data(), (int) input.size(), sampleRate, denoise, [&stop]
                                                          { return stop.requested(); });
    const auto first = cleaned.begin() + (std::ptrdiff_t) (piece.start - piece.windowStart);
    return std::make_shared<const std::vector<float>> (first, first + (std::ptrdiff_t) (piece.outputEnd - piece.start));
}

std::unique_ptr<PieceWriter> writerFor (juce::AudioBuffer<float>& buffer, int channel, const std::vector<Piece>& pieces)
{
    std::vector<PieceWriter::Piece> layout;
    layout.reserve (pieces.size());
    for (const auto& piece : pieces)
        layout.push_back ({ piece.start, piece.end, piece.outputEnd, piece.windowStart, piece.windowEnd });
    return std::make_unique<PieceWriter> (buffer.getWritePointer (channel), std::move (layout));
}

juce::String failureAfter (const juce::String& why, const std::vector<std::unique_ptr<PieceWriter>>& writers)
{
    size_t written = 0;
    for (const auto& writer : writers)
        written += writer != nullptr ? writer->piecesWritten() : 0;
    return written == 0 ? why : why + " Part of the range was denoised before that.";
}
}

// The denoiser hands back its input when it cannot denoise: the channel then stays exactly as it
// was rather than coming back through two resamplings.
std::vector<float> NeuralDenoise::throughModelRate (const float* samples, int n, double sampleRate, const Denoiser& denoise,
                                                    const std::function<bool()>& shouldStop)
{
    std::vector<float> atModelRate;
    {
        // A NaN or infinity would spread through the resampler and the denoiser's running
        // normalisation into every later sample: it goes in as silence.
        std::vector<float> finite (samples, samples + n);
        for (auto& x : finite)
            if (! std::isfinite (x))
                x = 0.0f;
        atModelRate = resampled (finite, sampleRate, modelRate, shouldStop);
    }
    auto cleaned = denoise (atModelRate);
    if (cleaned == atModelRate)
        return std::vector<float> (samples, samples + n);
    atModelRate = {};

    auto result = resampled (cleaned, modelRate, sampleRate, shouldStop);
    cleaned = {};
    const auto produced = std::min (result.size(), (size_t) n);
    result.resize ((size_t) n);
    std::copy (samples + produced, samples + n, result.begin() + (std::ptrdiff_t) produced);
    return result;
}

std::size_t NeuralDenoise::bytesPerRun (juce::int64 windowSamples, double sampleRate)
{
    return (std::size_t) std::ceil ((double) windowSamples * modelRate / sampleRate) * bytesPerModelSample;
}

juce::String NeuralDenoise::denoiseRange (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range,
                                          double sampleRate, const Denoiser& denoise, juce::uint64 modelAndSettings,
                                          pieceworkers::Stop& stop, const Layout& layout)
{
    const auto channels = buffer.getNumChannels();
    std::vector<std::vector<Piece>> piecesPerChannel ((size_t) channels);
    // Each piece's output goes into the buffer as soon as no other piece still reads where it
    // goes, so the pass holds the outputs of the few pieces that wait, not every piece's.
    std::vector<std::unique_ptr<PieceWriter>> writers ((size_t) channels);
    try
    {
        std::vector<std::function<void()>> cutting;
        for (int c = 0; c < channels; ++c)
            cutting.push_back ([&, c]
                               { piecesPerChannel[(size_t) c] = piecesOf (buffer, c, range, sampleRate, modelAndSettings, layout, stop); });
        if (! pieceworkers::runAll (cutting, stop))
            return stoppedText;

        std::vector<std::function<void()>> denoising;
        renderguards::PieceProgress progress;
        juce::int64 longestWindow = 0;
        for (size_t c = 0; c < piecesPerChannel.size(); ++c)
        {
            auto& pieces = piecesPerChannel[c];
            writers[c] = writerFor (buffer, (int) c, pieces);
            auto& writer = *writers[c];
            for (size_t i = 0; i < pieces.size(); ++i)
            {
                auto& piece = pieces[i];
                if (piece.output != nullptr)
                {
                    writer.finished (i, std::move (piece.output));
                    continue;
                }
                denoising.push_back ([&, c, i]
                                     {
                    const auto& ours = piecesPerChannel[c][i];
                    auto& to = *writers[c];
                    auto output = denoisePiece (buffer, ours, sampleRate, denoise, stop, [&to, i] { to.inputTaken (i); });
                    PieceStore::shared().insert (ours.key, output);
                    to.finished (i, std::move (output));
                    progress.pieceDone(); });
                longestWindow = std::max (longestWindow, piece.windowEnd - piece.windowStart);
            }
        }
        progress.expect (denoising.size());
        // Every piece counts what the longest holds: the workers' heaps keep what shorter runs
        // freed, so counting each piece's own would let the pass hold more than the budget.
        if (! pieceworkers::runAll (denoising, stop, bytesPerRun (longestWindow, sampleRate)))
            return stoppedText;
    }
    catch (const Failure& failure)
    {
        return failureAfter (failure.what(), writers);
    }
    catch (const std::bad_alloc&)
    {
        return failureAfter ("There was not enough memory to denoise the audio.", writers);
    }

    // The model runs' tensors are freed to each worker's heap; hand what is left over back.
    giveFreedMemoryBack();
    return {};
}

std::unique_ptr<Effect> NeuralDenoise::clone() const
{
    auto copy = std::make_unique<NeuralDenoise> (maxAttenuationDb);
    copy->layout = layout;
    copy->failureReport = failureReport;
    return copy;
}

juce::String NeuralDenoise::lastRenderFailure() const
{
    const std::lock_guard<std::mutex> lock (failureReport->mutex);
    return failureReport->text;
}

void NeuralDenoise::report (const juce::String& failure)
{
    if (failure.isNotEmpty())
        juce::Logger::writeToLog ("Denoise left the audio unchanged: " + failure);
    const std::lock_guard<std::mutex> lock (failureReport->mutex);
    failureReport->text = failure;
}

float NeuralDenoise::attenuationLimit() const noexcept
{
    // A negative setting would give a share above 1 and amplify the noise.
    return renderguards::limited ((float) std::pow (10.0, -(double) maxAttenuationDb / 20.0), 0.0f, 1.0f);
}

juce::File NeuralDenoise::defaultModelDir()
{
    return ModelFolders::find ("DOREZ_MODEL_DIR", "models/DeepFilterNet3", "enc.onnx");
}

juce::String NeuralDenoise::fetchModelsHint()
{
    return "Run scripts/fetch_models.sh, which places them in models/DeepFilterNet3, or set DOREZ_MODEL_DIR to a "
           "folder that holds them.";
}

juce::String NeuralDenoise::unavailableReason()
{
#if DOREZ_HAS_NEURAL_RUNTIME
    const auto folder = defaultModelDir();
    for (const auto* name : { "enc.onnx", "erb_dec.onnx", "df_dec.onnx" })
        if (folder == juce::File() || ! folder.getChildFile (name).existsAsFile())
            return "The speech denoiser's model files (DeepFilterNet3: enc.onnx, erb_dec.onnx and df_dec.onnx) were not "
                   "found, so Denoise would leave the audio unchanged.\n\n" +
                fetchModelsHint();
    return {};
#else
    return "This build has no neural runtime (ONNX Runtime), so Denoise would leave the audio unchanged.\n\n"
           "Run scripts/bootstrap, which unpacks it, and build again.";
#endif
}

void NeuralDenoise::apply (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate)
{
#if DOREZ_HAS_NEURAL_RUNTIME
    if (effecthelpers::nothingToProcess (buffer, range) || ! renderguards::usableSampleRate (sampleRate))
        return;
    // Without a working model the audio stays as it was, and the effect says why.
    const auto folder = defaultModelDir();
    const auto denoiser = folder == juce::File() ? nullptr : DeepFilterNet::getCached (folder);
    if (denoiser == nullptr)
    {
        report ((folder == juce::File() ? juce::String ("The speech denoiser's model files (DeepFilterNet3) were not found. ")
                                        : "The speech denoiser's models in " + folder.getFullPathName() + " could not be loaded. ") +
                fetchModelsHint());
        return;
    }

    // Passed with every call: other renders may share this denoiser with other settings.
    const float limit = attenuationLimit();
    const auto modelAndSettings = contentcuts::mix ((juce::uint64) folder.getFullPathName().hashCode64(), contentcuts::bitsOf (limit));

    // A stop reaches the pieces' model runs in flight too.
    pieceworkers::Stop stop;
    OnnxModel::Stopper modelStop;
    stop.whenRequested ([&modelStop]
                        { modelStop.stop(); });
    DeepFilterNet::Chunking oneRun { 1 << 30, 0, [&stop]
                                     { return stop.requested(); },
                                     &modelStop };
    const auto denoise = [&] (const std::vector<float>& atModelRate)
    {
        juce::String failure;
        auto cleaned = denoiser->processMono (atModelRate.data(), (int) atModelRate.size(), limit, oneRun, &failure);
        if (failure.isNotEmpty())
            throw Failure (failure.toStdString());
        return cleaned;
    };
    const auto failure = denoiseRange (buffer, range, sampleRate, denoise, modelAndSettings, stop, layout);
    // A stopped pass is thrown away by whoever stopped it: it does not report.
    if (renderguards::stopRequested())
        return;
    report (failure);
#else
    juce::ignoreUnused (buffer, range, sampleRate);
    report (unavailableReason());
#endif
}

const ParameterTable<NeuralDenoise>& NeuralDenoise::parameterTable()
{
    static const ParameterTable<NeuralDenoise> table {
        { "max_attenuation_db", "Max attenuation", "dB", 0.0f, 100.0f, &NeuralDenoise::maxAttenuationDb, {}, [] (float value)
          {
              return renderguards::limited (value, 0.0f, 100.0f);
          } }
    };
    return table;
}
