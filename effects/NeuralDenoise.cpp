#include "effects/NeuralDenoise.h"

#include "analysis/AudioConvert.h"
#include "analysis/ModelFolders.h"
#include "effects/EffectHelpers.h"
#include "effects/RenderGuards.h"

#if DOREZ_HAS_NEURAL_RUNTIME
#include "analysis/neural/DeepFilterNet.h"
#endif

#include <cmath>

namespace
{
constexpr double modelRate = 48000.0;
}

// The denoiser hands back its input when it cannot denoise: the channel then stays exactly as it
// was rather than coming back through two resamplings.
std::vector<float> NeuralDenoise::throughModelRate (const float* samples, int n, double sampleRate, const Denoiser& denoise)
{
    std::vector<float> atModelRate;
    {
        // A NaN or infinity would spread through the resampler and the denoiser's running
        // normalisation into every later sample: it goes in as silence.
        std::vector<float> finite (samples, samples + n);
        for (auto& x : finite)
            if (! std::isfinite (x))
                x = 0.0f;
        atModelRate = AudioConvert::resample (finite, sampleRate, modelRate);
    }
    auto cleaned = denoise (atModelRate);
    if (cleaned == atModelRate)
        return std::vector<float> (samples, samples + n);
    atModelRate = {};

    auto result = AudioConvert::resample (cleaned, modelRate, sampleRate);
    cleaned = {};
    const auto produced = std::min (result.size(), (size_t) n);
    result.resize ((size_t) n);
    std::copy (samples + produced, samples + n, result.begin() + (std::ptrdiff_t) produced);
    return result;
}

juce::String NeuralDenoise::denoiseRange (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range,
                                          double sampleRate, const Denoiser& denoise)
{
    // Every channel is worked out before any is written, so a failure leaves the range as it was.
    const auto n = (int) range.getLength();
    std::vector<std::vector<float>> results;
    try
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            results.push_back (throughModelRate (buffer.getReadPointer (c, (int) range.getStart()), n, sampleRate, denoise));
    }
    catch (const Failure& failure)
    {
        return failure.what();
    }
    catch (const std::bad_alloc&)
    {
        return "There was not enough memory to denoise the audio.";
    }

    for (int c = 0; c < buffer.getNumChannels(); ++c)
        juce::FloatVectorOperations::copy (buffer.getWritePointer (c, (int) range.getStart()), results[(size_t) c].data(), n);
    return {};
}

std::unique_ptr<Effect> NeuralDenoise::clone() const
{
    auto copy = std::make_unique<NeuralDenoise> (maxAttenuationDb);
    copy->failureReport = failureReport;
    copy->memo = memo;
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
    const auto key = HeavyPassMemo::keyOf (buffer, range, sampleRate, { limit });
    if (memo->recall (key, buffer, range))
    {
        report ({});
        return;
    }

    DeepFilterNet::Chunking chunking;
    chunking.shouldStop = []
    {
        return renderguards::stopRequested();
    };
    const auto denoise = [&] (const std::vector<float>& atModelRate)
    {
        juce::String failure;
        auto cleaned = denoiser->processMono (atModelRate.data(), (int) atModelRate.size(), limit, chunking, &failure);
        if (failure.isNotEmpty())
            throw Failure (failure.toStdString());
        return cleaned;
    };
    const auto failure = denoiseRange (buffer, range, sampleRate, denoise);
    // A stopped pass is thrown away by whoever stopped it: it neither reports nor is remembered.
    if (renderguards::stopRequested())
        return;
    report (failure);
    if (failure.isEmpty())
        memo->remember (key, buffer, range);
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
