#pragma once

#include "effects/Effect.h"

#include <juce_core/juce_core.h>

#include <functional>

// Removes background noise with the shared speech denoiser, resampling each channel of the
// range to the model's 48 kHz and back; the setting caps how much is removed.
class NeuralDenoise : public Effect
{
public:
    float maxAttenuationDb = 100.0f;

    // Stored as given; the render keeps it within the model's range.
    explicit NeuralDenoise (float maxAttenuationDbToUse = 100.0f) : maxAttenuationDb (maxAttenuationDbToUse) {}

    juce::String getName() const override { return "Denoise"; }
    void apply (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate) override;
    std::unique_ptr<Effect> clone() const override { return std::make_unique<NeuralDenoise> (maxAttenuationDb); }
    std::vector<Param> getParameters() const override;
    void setParameter (const juce::String& id, float value) override;

    // The linear share of the unprocessed signal the denoiser keeps, within 0 … 1.
    float attenuationLimit() const noexcept;

    using Denoiser = std::function<std::vector<float> (const std::vector<float>& atModelRate)>;

    // n samples of one channel through denoise at the model's rate and back, as long as they
    // came: samples the round trip does not give back keep their values.
    static std::vector<float> throughModelRate (const float* samples, int n, double sampleRate, const Denoiser& denoise);

    // The denoiser's model folder: DOREZ_MODEL_DIR when set (unchecked), else the first folder
    // that holds models/DeepFilterNet3/enc.onnx beside the executable's "Resources" or above
    // the working directory or the executable; an empty path when there is none.
    static juce::File defaultModelDir();
};
