#pragma once

#include "analysis/ErbBands.h"
#include "analysis/Stft.h"
#include "analysis/neural/OnnxModel.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <vector>

/** Speech denoiser: a DeepFilterNet3 model in three graphs ("enc.onnx", "erb_dec.onnx",
    "df_dec.onnx") of one folder. processMono denoises a 48 kHz mono signal: features of every
    frame, runs of each graph, then per-frame ERB gains, the deep filter and resynthesis. Long
    signals go through the graphs in overlapping chunks, so memory does not grow with the length.
    One shared denoiser per folder through getCached.
*/
class DeepFilterNet
{
public:
    /** Loads the three graphs from modelDir; see isValid. */
    explicit DeepFilterNet (const juce::File& modelDir);

    /** All three graphs loaded. */
    bool isValid() const;

    /** How a long signal is cut for the graphs. The graphs are recurrent and keep no state
        between runs, so each chunk's run starts leadInFrames early and those frames are
        discarded; the feature normalisation starts afresh there too, so every run's output
        depends only on the samples it reads.
    */
    struct Chunking
    {
        int frames = 1000;       /**< Output frames per run (10 s). */
        int leadInFrames = 1000; /**< Frames run before each chunk for the recurrent state to settle (10 s). */
        /** Asked before each run; when it answers true the signal comes back unchanged and the
            failure says the denoising was stopped. */
        std::function<bool()> shouldStop;
        /** When given, its stop ends a run of the graphs in flight, with the same result. */
        OnnxModel::Stopper* stopper = nullptr;
    };

    /** The denoised signal, numSamples long. attenuationLimit is the linear share of the
        unprocessed spectrum mixed back into every frame (0 or less: none); it is an argument
        so that renders sharing one denoiser never see each other's setting. Non-finite samples
        are taken as silence. Returns the input unchanged when the denoiser is invalid, and
        also when the graphs fail, give outputs of the wrong size or memory runs out: then
        failure (when given) receives what went wrong.
    */
    std::vector<float> processMono (const float* samples, int numSamples, float attenuationLimit,
                                    juce::String* failure = nullptr) const;
    /** As above, cut as chunking says. */
    std::vector<float> processMono (const float* samples, int numSamples, float attenuationLimit, Chunking chunking,
                                    juce::String* failure = nullptr) const;

    /** Null when the folder's denoiser is not valid; remembered until clearCache. */
    static std::shared_ptr<DeepFilterNet> getCached (const juce::File& modelDir);
    /** Forgets every cached denoiser; holders keep theirs. */
    static void clearCache();

    const int sampleRate = 48000;     /**< The only rate the model works at. */
    const int fftSize = 960;          /**< Samples per analysis frame. */
    const int hopSize = 480;          /**< Samples between frames. */
    const int erbBandCount = 32;      /**< ERB bands the gains apply to. */
    const int dfBinCount = 96;        /**< Lowest bins the deep filter works on. */
    const int dfOrder = 5;            /**< Frames each deep-filter tap spans. */
    const int minBinsPerBand = 2;     /**< The narrowest an ERB band gets. */
    const float normAlpha = 0.99f;    /**< Smoothing of the feature normalisation. */
    const float lsnrMinDb = -15.0f;   /**< below: noise only */
    const float lsnrMaxErbDb = 35.0f; /**< above: left untouched */
    const float lsnrMaxDfDb = 35.0f;  /**< above: no deep filter */
    /** The graphs look two frames ahead: output frame j takes the SNR estimate, the band gains
        and the filter coefficients of model step j + 2. */
    const int dfCoefFrameOffset = 2;
    const int dfFirstFrameOffset = -2; /**< tap o of output frame j reads input frame j - 2 + o */

    std::shared_ptr<OnnxModel> encoder, erbDecoder, dfDecoder; /**< The three graphs; null when missing. */
    std::unique_ptr<Stft> stft;                                /**< Analysis and resynthesis. */
    std::unique_ptr<ErbBands> erbBands;                        /**< The model's band layout. */

private:
    struct Features
    {
        OnnxModel::Tensor erb, spec;
    };

    // The running feature normalisation.
    struct Normalisation
    {
        std::vector<float> erb, unit;
    };

    // One run of the graphs: analysis frames [first, end), of which [outFirst, outEnd) are kept.
    struct Span
    {
        int first, end, outFirst, outEnd;
    };

    struct GraphOutputs
    {
        std::vector<float> lsnr, gains, coefs;
    };

    Normalisation freshNormalisation() const;
    // The features of the spectrum's frames, normalised from a fresh start at its first frame.
    Features computeFeatures (const std::vector<Stft::Frame>& spectrum) const;
    // Throws what the runtime throws; false when an output is smaller than the frames need.
    bool runGraphs (Features features, int numFrames, GraphOutputs& out, OnnxModel::Stopper* stopper) const;
    void enhanceFrame (std::vector<Stft::Frame>& spectrum, const std::vector<Stft::Frame>& unprocessed, int frame,
                       const GraphOutputs& graphs, float attenuationLimit) const;
    void applyDeepFilter (Stft::Frame& frame, const std::vector<Stft::Frame>& unprocessed, int frameIndex,
                          const std::vector<float>& coefs) const;
    std::vector<Stft::Frame> analyse (const float* samples, int numSamples, Span span) const;
    void enhanceSpan (const float* samples, int numSamples, Span span, float attenuationLimit,
                      OnnxModel::Stopper* stopper, float* out) const;
    std::vector<float> enhance (const float* samples, int numSamples, float attenuationLimit, Chunking chunking) const;
};
