/*
 * Turns noisy mono samples into denoised ones of the same length, one span of frames at a time.
 * processMono checks the input and the graphs, then hands over to enhance, which cuts the padded
 * signal into spans; enhanceSpan takes each through analysis, features, the graphs, the per-frame
 * filters and resynthesis, and adds the result into one output buffer. Failures travel as
 * exceptions up to processMono, which drops the partial output and returns a copy of the input.
 * The graph pointers are used unchecked below processMono, so its isValid test must come first.
 */
#include "analysis/neural/DeepFilterNet.h"

#include "analysis/neural/SharedCache.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <iterator>
#include <stdexcept>

namespace
{
// Graphs under the model's file names that give other sizes than the model's.
struct UnexpectedModelOutput : std::runtime_error
{
    UnexpectedModelOutput() : std::runtime_error ("unexpected output sizes") {}
};

// The caller's stop check answered true between two runs of the graphs.
struct Stopped
{
};

// Built on first use; getCached and clearCache share this one instance.
SharedCache<DeepFilterNet>& denoiserCache()
{
    static SharedCache<DeepFilterNet> cache;
    return cache;
}
}

DeepFilterNet::DeepFilterNet (const juce::File& modelDir)
{
    // A folder with an empty path would name files at the file-system root: no model folder.
    if (modelDir != juce::File())
    {
        // A graph the runtime cannot load comes back null instead of throwing, so construction
        // still finishes and isValid tells the difference.
        encoder = OnnxModel::getCached (modelDir.getChildFile ("enc.onnx"));
        erbDecoder = OnnxModel::getCached (modelDir.getChildFile ("erb_dec.onnx"));
        dfDecoder = OnnxModel::getCached (modelDir.getChildFile ("df_dec.onnx"));
    }

    // With these sizes the scale is 960 / 921600 = 1/960, and resynthesis gets its reciprocal,
    // 960, so the two cancel. The features are taken from the scaled spectrum, so a change here
    // also changes what the graphs see.
    const float forwardScale = 2.0f * (float) hopSize / ((float) fftSize * (float) fftSize);
    stft = std::make_unique<Stft> (fftSize, hopSize, Stft::vorbisWindow (fftSize), forwardScale, 1.0f / forwardScale);
    erbBands = std::make_unique<ErbBands> ((double) sampleRate, fftSize, erbBandCount, minBinsPerBand);
}

bool DeepFilterNet::isValid() const
{
    return encoder != nullptr && erbDecoder != nullptr && dfDecoder != nullptr;
}

std::vector<float> DeepFilterNet::processMono (const float* samples, int numSamples, float attenuationLimit,
                                               juce::String* failure) const
{
    // Default chunking has neither a stop check nor a stopper, so this call cannot be interrupted.
    return processMono (samples, numSamples, attenuationLimit, Chunking {}, failure);
}

std::vector<float> DeepFilterNet::processMono (const float* samples, int numSamples, float attenuationLimit,
                                               Chunking chunking, juce::String* failure) const
{
    if (numSamples < 1 || samples == nullptr)
        return {};
    // failure is left untouched here, as it is on success; a caller that tests it should pass in
    // an empty string.
    if (! isValid())
        return std::vector<float> (samples, samples + numSamples);

    // A render thread must never be ended by a failing graph or a failed allocation: the audio
    // passes through as it came, and the caller learns why.
    juce::String problem;
    // The handlers go from specific to general: the std::exception one would also take the model,
    // memory and runtime errors if it stood first. Stopped has no base class, so only its own
    // handler takes it.
    try
    {
        return enhance (samples, numSamples, attenuationLimit, chunking);
    }
    catch (const Stopped&)
    {
        problem = "The denoising was stopped.";
    }
    catch (const UnexpectedModelOutput&)
    {
        problem = "The denoiser's model gave results of an unexpected size.";
    }
    catch (const std::bad_alloc&)
    {
        problem = "There was not enough memory to denoise the audio.";
    }
    catch (const Ort::Exception& e)
    {
        // A stopper ends a run by making the runtime throw, or makes OnnxModel::run refuse to
        // start; both arrive here as a runtime error, so the stopper is asked which message fits.
        problem = chunking.stopper != nullptr && chunking.stopper->stopped()
            ? juce::String ("The denoising was stopped.")
            : "The denoiser's model failed: " + juce::String (e.what());
    }
    catch (const std::exception& e)
    {
        problem = "The denoiser failed: " + juce::String (e.what());
    }
    if (failure != nullptr)
        *failure = problem;
    return std::vector<float> (samples, samples + numSamples);
}

std::vector<float> DeepFilterNet::enhance (const float* samples, int numSamples, float attenuationLimit,
                                           Chunking chunking) const
{
    // The signal is padded with one frame of zeros in front and one frame plus the graphs'
    // look-ahead behind, so every frame that reaches the output has its model step; the front
    // frame is cut away again after resynthesis: no delay, same length.
    const auto paddedLength = (int64_t) numSamples + 2 * fftSize + dfCoefFrameOffset * hopSize;
    // Frame j covers input samples 480j - 960 to 480j - 1. For 48000 samples there are 105
    // analysis frames and 102 output frames, the last starting at sample 47520. The total is at
    // least two more than the output count for every length, so step j + 2 exists for each output
    // frame j.
    const auto totalFrames = (int) ((paddedLength - fftSize) / hopSize + 1);
    const auto outputFrames = (int) (((int64_t) numSamples + fftSize - 1) / hopSize + 1);

    // At least one frame per run, or the loop below would not advance.
    const int chunkFrames = std::clamp (chunking.frames, 1, outputFrames);
    // The deep filter reads two frames back, so every run starts at least that early.
    const int leadIn = std::max (chunking.leadInFrames, -dfFirstFrameOffset);

    // Starts at zero because the runs add into it.
    std::vector<float> out ((size_t) numSamples, 0.0f);
    for (int first = 0; first < outputFrames; first += chunkFrames)
    {
        if (chunking.shouldStop != nullptr && chunking.shouldStop())
            throw Stopped();
        const int outEnd = std::min (first + chunkFrames, outputFrames);
        // With the default chunking the third run of a long signal reads frames 1000 to 3001 and
        // keeps 2000 to 2999: 1000 of lead-in, then two more at the end for the look-ahead. The
        // first run has no lead-in, as nothing comes before it.
        const Span span { std::max (0, first - leadIn), std::min (totalFrames, outEnd + dfCoefFrameOffset), first, outEnd };
        enhanceSpan (samples, numSamples, span, attenuationLimit, chunking.stopper, out.data());
    }
    return out;
}

// Analysis frames [first, end) of the padded signal: the input starts fftSize samples in.
std::vector<Stft::Frame> DeepFilterNet::analyse (const float* samples, int numSamples, Span span) const
{
    // Negative for the first two frames, whose positions before the input stay zero, as do those
    // past its end.
    const auto begin = (int64_t) span.first * hopSize - fftSize;
    std::vector<float> segment ((size_t) ((span.end - span.first - 1) * hopSize + fftSize), 0.0f);
    for (size_t i = 0; i < segment.size(); ++i)
    {
        const auto position = begin + (int64_t) i;
        // One non-finite sample would spread through every later frame's normalisation.
        if (position >= 0 && position < numSamples && std::isfinite (samples[position]))
            segment[i] = samples[position];
    }
    return stft->forward (segment.data(), (int) segment.size());
}

void DeepFilterNet::enhanceSpan (const float* samples, int numSamples, Span span, float attenuationLimit,
                                 OnnxModel::Stopper* stopper, float* out) const
{
    auto spectrum = analyse (samples, numSamples, span);
    const int numFrames = (int) spectrum.size();

    GraphOutputs graphs;
    if (! runGraphs (computeFeatures (spectrum), numFrames, graphs, stopper))
        throw UnexpectedModelOutput();

    // enhanceFrame overwrites the spectrum in place, while the deep filter of a later frame still
    // reads earlier frames as they came in, and the attenuation limit needs the original of its
    // own frame. Both read this copy.
    const auto unprocessed = spectrum;
    const int keptFirst = span.outFirst - span.first;
    const int keptEnd = span.outEnd - span.first;
    for (int j = keptFirst; j < keptEnd; ++j)
        enhanceFrame (spectrum, unprocessed, j, graphs, attenuationLimit);

    // Resynthesise the kept frames and add them in: a frame's tail overlaps the next run's first frame.
    std::vector<Stft::Frame> keptFrames (std::make_move_iterator (spectrum.begin() + keptFirst),
                                         std::make_move_iterator (spectrum.begin() + keptEnd));
    std::vector<float> segment ((size_t) ((keptEnd - keptFirst - 1) * hopSize + fftSize));
    stft->inverse (keptFrames, segment.data(), (int) segment.size());
    // Neighbouring runs share one hop: frame 999 ends before sample 479520 and frame 1000 starts
    // at 479040, so those 480 samples get a part from each run. Assigning instead of adding would
    // lose the first part.
    const auto begin = (int64_t) span.outFirst * hopSize - fftSize;
    for (size_t i = 0; i < segment.size(); ++i)
    {
        const auto position = begin + (int64_t) i;
        if (position >= 0 && position < numSamples)
            out[position] += segment[i];
    }
}

DeepFilterNet::Normalisation DeepFilterNet::freshNormalisation() const
{
    // The starting levels fall linearly: -60 to -90 dB over the 32 bands, 0.001 to 0.0001 over the
    // 96 bins. The bin values must start above zero, since their square root is a divisor even
    // when the first frame is silent.
    Normalisation state { std::vector<float> ((size_t) erbBandCount), std::vector<float> ((size_t) dfBinCount) };
    for (size_t b = 0; b < state.erb.size(); ++b)
        state.erb[b] = -60.0f + (float) b * (-30.0f / 31.0f);
    for (size_t k = 0; k < state.unit.size(); ++k)
        state.unit[k] = 0.001f + (float) k * (-0.0009f / 95.0f);
    return state;
}

DeepFilterNet::Features DeepFilterNet::computeFeatures (const std::vector<Stft::Frame>& spectrum) const
{
    auto state = freshNormalisation();
    const auto numFrames = (int64_t) spectrum.size();
    const auto bands = (size_t) erbBandCount;
    const auto bins = (size_t) dfBinCount;

    Features features;
    features.erb.shape = { 1, 1, numFrames, erbBandCount };
    features.erb.data.resize ((size_t) numFrames * bands);
    features.spec.shape = { 1, 2, numFrames, dfBinCount };
    features.spec.data.resize ((size_t) numFrames * bins * 2);
    // The tensor holds every frame's real parts first, then every frame's imaginary parts.
    const auto imaginaryOffset = (size_t) numFrames * bins;

    std::vector<float> power (bands);
    // Frames must be taken in time order, as each one updates the state the next one uses.
    for (size_t j = 0; j < (size_t) numFrames; ++j)
    {
        const auto& frame = spectrum[j];
        erbBands->bandPower (frame.data(), power.data());
        for (size_t b = 0; b < bands; ++b)
        {
            // The small addend keeps the logarithm finite: a band without power gives -100 dB.
            const float db = 10.0f * std::log10 (power[b] + 1e-10f);
            // The mean takes in the current frame before it is subtracted. In band 0 a first frame
            // at -20 dB moves it from -60 to -59.6, and the feature is 39.6 / 40 = 0.99.
            state.erb[b] = db * (1.0f - normAlpha) + state.erb[b] * normAlpha;
            features.erb.data[j * bands + b] = (db - state.erb[b]) / 40.0f;
        }
        for (size_t k = 0; k < bins; ++k)
        {
            state.unit[k] = std::abs (frame[k]) * (1.0f - normAlpha) + state.unit[k] * normAlpha;
            const float norm = std::sqrt (state.unit[k]);
            features.spec.data[j * bins + k] = frame[k].real() / norm;
            features.spec.data[imaginaryOffset + j * bins + k] = frame[k].imag() / norm;
        }
    }
    return features;
}

bool DeepFilterNet::runGraphs (Features features, int numFrames, GraphOutputs& out, OnnxModel::Stopper* stopper) const
{
    // The results are picked by position below, so the order of the output names matters.
    auto encoded = encoder->run ({ "feat_erb", "feat_spec" }, { std::move (features.erb), std::move (features.spec) },
                                 { "e0", "e1", "e2", "e3", "emb", "c0", "lsnr" }, stopper);
    if (encoded.size() != 7)
        return false;
    out.lsnr = std::move (encoded[6].data);

    // The embedding, encoded[4], is copied here because the deep-filter decoder needs it again;
    // the other encoder outputs can be moved, having no later use.
    auto gains = erbDecoder->run ({ "emb", "e3", "e2", "e1", "e0" },
                                  { encoded[4], std::move (encoded[3]), std::move (encoded[2]),
                                    std::move (encoded[1]), std::move (encoded[0]) },
                                  { "m" }, stopper);
    auto coefs = dfDecoder->run ({ "emb", "c0" }, { std::move (encoded[4]), std::move (encoded[5]) }, { "coefs" }, stopper);
    if (gains.size() != 1 || coefs.size() != 1)
        return false;
    out.gains = std::move (gains[0].data);
    out.coefs = std::move (coefs[0].data);

    // Graphs of other sizes would be indexed past their ends below.
    const auto frames = (size_t) numFrames;
    // Each frame needs 32 gains and 96 * 5 * 2 = 960 coefficient values.
    return out.lsnr.size() >= frames && out.gains.size() >= frames * (size_t) erbBandCount && out.coefs.size() >= frames * (size_t) (dfBinCount * dfOrder * 2);
}

void DeepFilterNet::enhanceFrame (std::vector<Stft::Frame>& spectrum, const std::vector<Stft::Frame>& unprocessed,
                                  int j, const GraphOutputs& graphs, float attenuationLimit) const
{
    auto& frame = spectrum[(size_t) j];
    const auto step = (size_t) (j + dfCoefFrameOffset);
    const float lsnr = graphs.lsnr[step];
    // An estimate of -20 dB silences the frame, 10 dB gets gains and deep filter, and 40 dB leaves
    // it as it was.
    if (lsnr < lsnrMinDb)
    {
        std::fill (frame.begin(), frame.end(), std::complex<float> {});
    }
    else if (! (lsnr > lsnrMaxErbDb)) // a NaN estimate takes the full path
    {
        // The gains last only above the deep-filter range: applyDeepFilter then replaces the
        // lowest 96 bins with sums over the unprocessed frames, so the order of these two calls
        // matters.
        erbBands->applyBandGains (frame.data(), graphs.gains.data() + step * (size_t) erbBandCount);
        if (! (lsnr > lsnrMaxDfDb) && j + dfCoefFrameOffset < (int) spectrum.size())
            applyDeepFilter (frame, unprocessed, j, graphs.coefs);
    }

    // Applies to silenced frames too: with a limit of 0.1 they keep a tenth of the original, which
    // is 20 dB down.
    if (attenuationLimit > 0.0f)
    {
        const auto& original = unprocessed[(size_t) j];
        for (size_t f = 0; f < frame.size(); ++f)
            frame[f] = frame[f] * (1.0f - attenuationLimit) + original[f] * attenuationLimit;
    }
}

void DeepFilterNet::applyDeepFilter (Stft::Frame& frame, const std::vector<Stft::Frame>& unprocessed, int j,
                                     const std::vector<float>& coefs) const
{
    const int numFrames = (int) unprocessed.size();
    const auto coefFrame = (size_t) (j + dfCoefFrameOffset);
    for (int k = 0; k < dfBinCount; ++k)
    {
        std::complex<float> sum {};
        for (int o = 0; o < dfOrder; ++o)
        {
            // Output frame 10 reads frames 8 to 12. Frames outside the span count as zero; the
            // lead-in of at least two frames means that before the span this happens only at the
            // signal's start.
            const int source = j + dfFirstFrameOffset + o;
            if (source < 0 || source >= numFrames)
                continue;
            // Coefficients run by frame, bin, tap, then real and imaginary part: step 2, bin 1,
            // tap 2 starts at ((2 * 96 + 1) * 5 + 2) * 2 = 1934.
            const auto index = ((coefFrame * (size_t) dfBinCount + (size_t) k) * (size_t) dfOrder + (size_t) o) * 2;
            sum += std::complex<float> (coefs[index], coefs[index + 1]) * unprocessed[(size_t) source][(size_t) k];
        }
        frame[(size_t) k] = sum;
    }
}

std::shared_ptr<DeepFilterNet> DeepFilterNet::getCached (const juce::File& modelDir)
{
    // The full path is the key, so a folder reached through different File objects gives the same
    // denoiser.
    return denoiserCache().get (modelDir.getFullPathName(), [&]
                                {
        auto denoiser = std::make_shared<DeepFilterNet> (modelDir);
        // A denoiser lacking a graph is dropped here, so callers get either a complete one or
        // null.
        return denoiser->isValid() ? denoiser : nullptr; });
}

void DeepFilterNet::clearCache() { denoiserCache().clear(); }
