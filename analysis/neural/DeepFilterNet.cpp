#include "analysis/neural/DeepFilterNet.h"

#include "analysis/neural/SharedCache.h"

#include <cmath>
#include <complex>

namespace
{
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
        encoder = OnnxModel::getCached (modelDir.getChildFile ("enc.onnx"));
        erbDecoder = OnnxModel::getCached (modelDir.getChildFile ("erb_dec.onnx"));
        dfDecoder = OnnxModel::getCached (modelDir.getChildFile ("df_dec.onnx"));
    }

    const float forwardScale = 2.0f * (float) hopSize / ((float) fftSize * (float) fftSize);
    stft = std::make_unique<Stft> (fftSize, hopSize, Stft::vorbisWindow (fftSize), forwardScale, 1.0f / forwardScale);
    erbBands = std::make_unique<ErbBands> ((double) sampleRate, fftSize, erbBandCount, minBinsPerBand);
}

bool DeepFilterNet::isValid() const
{
    return encoder != nullptr && erbDecoder != nullptr && dfDecoder != nullptr;
}

std::vector<float> DeepFilterNet::processMono (const float* samples, int numSamples, float attenuationLimit) const
{
    if (numSamples < 1 || samples == nullptr)
        return {};
    if (! isValid())
        return std::vector<float> (samples, samples + numSamples);

    // A render thread must never be ended by a failing graph or a failed allocation: on any
    // failure the audio passes through as it came.
    try
    {
        auto result = enhance (samples, numSamples, attenuationLimit);
        if ((int) result.size() == numSamples)
            return result;
    }
    catch (...)
    {
    }
    return std::vector<float> (samples, samples + numSamples);
}

std::vector<float> DeepFilterNet::enhance (const float* samples, int numSamples, float attenuationLimit) const
{
    // One frame of zeros on each side, cut away again after resynthesis: no delay, same length.
    const int paddedLength = numSamples + 2 * fftSize;
    std::vector<float> padded ((size_t) paddedLength, 0.0f);
    std::copy (samples, samples + numSamples, padded.begin() + fftSize);

    auto spectrum = stft->forward (padded.data(), paddedLength);
    const int numFrames = (int) spectrum.size();

    GraphOutputs graphs;
    if (! runGraphs (computeFeatures (spectrum), numFrames, graphs))
        return {};

    const auto unprocessed = spectrum;
    for (int j = 0; j < numFrames; ++j)
        enhanceFrame (spectrum, unprocessed, j, graphs, attenuationLimit);

    std::fill (padded.begin(), padded.end(), 0.0f);
    stft->inverse (spectrum, padded.data(), paddedLength);
    return std::vector<float> (padded.begin() + fftSize, padded.begin() + fftSize + numSamples);
}

DeepFilterNet::Features DeepFilterNet::computeFeatures (const std::vector<Stft::Frame>& spectrum) const
{
    const auto numFrames = (int64_t) spectrum.size();
    const auto bands = (size_t) erbBandCount;
    const auto bins = (size_t) dfBinCount;

    // Running normalisation states, fresh for every signal.
    std::vector<float> erbState (bands), unitState (bins);
    for (size_t b = 0; b < bands; ++b)
        erbState[b] = -60.0f + (float) b * (-30.0f / 31.0f);
    for (size_t k = 0; k < bins; ++k)
        unitState[k] = 0.001f + (float) k * (-0.0009f / 95.0f);

    Features features;
    features.erb.shape = { 1, 1, numFrames, erbBandCount };
    features.erb.data.resize ((size_t) numFrames * bands);
    features.spec.shape = { 1, 2, numFrames, dfBinCount };
    features.spec.data.resize ((size_t) numFrames * bins * 2);
    const auto imaginaryOffset = (size_t) numFrames * bins;

    std::vector<float> power (bands);
    for (size_t j = 0; j < (size_t) numFrames; ++j)
    {
        const auto& frame = spectrum[j];
        erbBands->bandPower (frame.data(), power.data());
        for (size_t b = 0; b < bands; ++b)
        {
            const float db = 10.0f * std::log10 (power[b] + 1e-10f);
            erbState[b] = db * (1.0f - normAlpha) + erbState[b] * normAlpha;
            features.erb.data[j * bands + b] = (db - erbState[b]) / 40.0f;
        }
        for (size_t k = 0; k < bins; ++k)
        {
            unitState[k] = std::abs (frame[k]) * (1.0f - normAlpha) + unitState[k] * normAlpha;
            const float norm = std::sqrt (unitState[k]);
            features.spec.data[j * bins + k] = frame[k].real() / norm;
            features.spec.data[imaginaryOffset + j * bins + k] = frame[k].imag() / norm;
        }
    }
    return features;
}

bool DeepFilterNet::runGraphs (Features features, int numFrames, GraphOutputs& out) const
{
    auto encoded = encoder->run ({ "feat_erb", "feat_spec" }, { std::move (features.erb), std::move (features.spec) },
                                 { "e0", "e1", "e2", "e3", "emb", "c0", "lsnr" });
    if (encoded.size() != 7)
        return false;
    out.lsnr = std::move (encoded[6].data);

    auto gains = erbDecoder->run ({ "emb", "e3", "e2", "e1", "e0" },
                                  { encoded[4], std::move (encoded[3]), std::move (encoded[2]),
                                    std::move (encoded[1]), std::move (encoded[0]) },
                                  { "m" });
    auto coefs = dfDecoder->run ({ "emb", "c0" }, { std::move (encoded[4]), std::move (encoded[5]) }, { "coefs" });
    if (gains.size() != 1 || coefs.size() != 1)
        return false;
    out.gains = std::move (gains[0].data);
    out.coefs = std::move (coefs[0].data);

    // Graphs of other sizes would be indexed past their ends below.
    const auto frames = (size_t) numFrames;
    return out.lsnr.size() >= frames && out.gains.size() >= frames * (size_t) erbBandCount && out.coefs.size() >= frames * (size_t) (dfBinCount * dfOrder * 2);
}

void DeepFilterNet::enhanceFrame (std::vector<Stft::Frame>& spectrum, const std::vector<Stft::Frame>& unprocessed,
                                  int j, const GraphOutputs& graphs, float attenuationLimit) const
{
    auto& frame = spectrum[(size_t) j];
    const float lsnr = graphs.lsnr[(size_t) j];
    if (lsnr < lsnrMinDb)
    {
        std::fill (frame.begin(), frame.end(), std::complex<float> {});
    }
    else if (! (lsnr > lsnrMaxErbDb)) // a NaN estimate takes the full path
    {
        erbBands->applyBandGains (frame.data(), graphs.gains.data() + (size_t) j * (size_t) erbBandCount);
        if (! (lsnr > lsnrMaxDfDb) && j + dfCoefFrameOffset < (int) spectrum.size())
            applyDeepFilter (frame, unprocessed, j, graphs.coefs);
    }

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
            const int source = j + dfFirstFrameOffset + o;
            if (source < 0 || source >= numFrames)
                continue;
            const auto index = ((coefFrame * (size_t) dfBinCount + (size_t) k) * (size_t) dfOrder + (size_t) o) * 2;
            sum += std::complex<float> (coefs[index], coefs[index + 1]) * unprocessed[(size_t) source][(size_t) k];
        }
        frame[(size_t) k] = sum;
    }
}

std::shared_ptr<DeepFilterNet> DeepFilterNet::getCached (const juce::File& modelDir)
{
    return denoiserCache().get (modelDir.getFullPathName(), [&]
                                {
        auto denoiser = std::make_shared<DeepFilterNet> (modelDir);
        return denoiser->isValid() ? denoiser : nullptr; });
}

void DeepFilterNet::clearCache() { denoiserCache().clear(); }
