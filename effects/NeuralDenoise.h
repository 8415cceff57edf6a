#pragma once

#include "effects/Effect.h"
#include "effects/ParameterTable.h"
#include "effects/PieceWorkers.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>

/** Removes background noise with the shared speech denoiser; the setting caps how much is
    removed. Each channel of the range is cut into pieces where its content says (contentcuts),
    and each piece goes through the model at 48 kHz and back with a few seconds of the audio
    before it, so that its output depends only on the samples it reads: it is remembered under
    their key in the process's PieceStore, and an edit runs again only the pieces it reached.
    The pieces run side by side (pieceworkers) and meet in short cross-fades.

    What a pass holds beside the document: the model runs in flight and the outputs the store
    remembers, which the slow effects' memory budget (pieceworkers::memoryBudget) bounds together
    whatever the number of cores and the length, at most the larger of the budget and one run
    beside the store's share (pieceworkers::boundFor); and the outputs of the few pieces that
    wait for a neighbour before they are written into the buffer.
*/
class NeuralDenoise : public Effect
{
public:
    float maxAttenuationDb = 100.0f; /**< The most the denoiser may take away, in dB. */

    /** Stored as given; the render keeps it within the model's range. */
    explicit NeuralDenoise (float maxAttenuationDbToUse = 100.0f) : maxAttenuationDb (maxAttenuationDbToUse) {}

    juce::String getName() const override { return "Denoise"; }
    void apply (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate) override;
    /** Shares this effect's failure report, so a render copy's failure reaches the original. */
    std::unique_ptr<Effect> clone() const override;
    bool hasHeavyPass() const override { return true; }
    std::vector<Param> getParameters() const override { return parameterTable().read (*this); }
    void setParameter (const juce::String& id, float value) override { parameterTable().write (*this, id, value); }

    /** Every setting, listed once: its id, label, unit, range and the member it lives in. */
    static const ParameterTable<NeuralDenoise>& parameterTable();

    /** The linear share of the unprocessed signal the denoiser keeps, within 0 … 1. */
    float attenuationLimit() const noexcept;

    /** Why the last render of this effect or of any copy of it left the range unchanged (the
        denoiser failed or memory ran out); empty after a render that worked.
    */
    juce::String lastRenderFailure() const;

    /** Denoises one window of a channel at the model's rate; throws Failure when it cannot.
        Called for several pieces at once, from the piece workers.
    */
    using Denoiser = std::function<std::vector<float> (const std::vector<float>& atModelRate)>;

    /** A denoising that could not be done, in words for the user. */
    struct Failure : std::runtime_error
    {
        using std::runtime_error::runtime_error;
    };

    /** How the pieces are laid out, in seconds of the audio. */
    struct Layout
    {
        double shortest = 4.0, typical = 8.0, longest = 12.0; /**< piece lengths (contentcuts) */
        double leadIn = 3.0;                                  /**< audio run through the model before a piece and discarded */
        double crossFade = 0.02;                              /**< a piece's output reaches this far into the next one's */
        double leadOut = 0.25;                                /**< audio run after a piece's cross-fade, for the model's look-ahead */
    };
    Layout layout; /**< Not a setting: tests make pieces short. */

    /** Denoises the range of every channel, piece by piece, through throughModelRate; a piece
        remembered under the same input, rate and modelAndSettings (the model and its settings:
        anything else that changes the output) is taken from PieceStore::shared(), and every
        piece worked out is remembered there. Each piece's output is written as soon as no piece
        still to read its window needs what lies beneath it. When any piece fails or memory runs
        out, stops and returns why: the pieces written by then keep their output (the reason then
        says so) and the rest of the range keeps its samples. Stop is requested then, and when
        the calling render is asked to stop (renderguards::stopRequested()), whose caller throws
        the buffer away.
    */
    static juce::String denoiseRange (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range,
                                      double sampleRate, const Denoiser& denoise, juce::uint64 modelAndSettings,
                                      pieceworkers::Stop& stop, const Layout& layout);

    /** n samples of one channel through denoise at the model's rate and back, as long as they
        came: samples the round trip does not give back keep their values. Non-finite samples
        go to the denoiser as silence. When shouldStop answers true during a conversion, throws
        Failure.
    */
    static std::vector<float> throughModelRate (const float* samples, int n, double sampleRate, const Denoiser& denoise,
                                                const std::function<bool()>& shouldStop = {});

    /** What one piece's run holds at its peak, for a window of windowSamples at sampleRate: the
        share of pieceworkers::memoryBudget() it takes while it runs.
    */
    static std::size_t bytesPerRun (juce::int64 windowSamples, double sampleRate);

    /** The denoiser's model folder: DOREZ_MODEL_DIR when set (unchecked), else the first folder
        that holds models/DeepFilterNet3/enc.onnx beside the executable's "Resources" or above
        the working directory or the executable; an empty path when there is none.
    */
    static juce::File defaultModelDir();

    /** Why a Denoise placed now would leave the audio unchanged (no neural runtime in this
        build, or a model file missing from defaultModelDir), with how to mend it; empty when
        it can run.
    */
    static juce::String unavailableReason();

    /** How the user gets the model files. */
    static juce::String fetchModelsHint();

private:
    struct FailureReport
    {
        std::mutex mutex;
        juce::String text;
    };

    void report (const juce::String& failure);

    std::shared_ptr<FailureReport> failureReport = std::make_shared<FailureReport>();
};
