#pragma once

#include "analysis/neural/OnnxModel.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

/** The YAMNet sound-event classifier ("yamnet.onnx"): class scores of a 16 kHz mono signal, one
    row per 0.48 s frame. Classes are known only by index. Also owns the rule that finds the
    model folder, and one shared classifier per folder through getCached.
*/
class Yamnet
{
public:
    /** Class scores per frame. */
    struct Result
    {
        std::vector<std::vector<float>> scores; /**< one row per frame, one score per class; empty: no result */
    };

    /** Shorter signals are padded with zeros up to one 0.96 s window. */
    static constexpr int minimumSamples = 15360;
    /** The samples the graph reads for one row: a 0.96 s patch of 25 ms frames every 10 ms. */
    static constexpr int patchSamples = 15600;
    /** Samples between the starts of two rows (0.48 s). */
    static constexpr int patchHopSamples = 7680;
    /** Rows per run of the graph. Rows are independent, so a long signal goes through the graph
        in runs of this many patches, overlapping by the part of a patch that the next one
        shares: the graph's memory stays that of about 30 s, whatever the length.
    */
    static constexpr int patchesPerRun = 64;

    /** The stretch of the signal one pass of the graph reads. */
    struct Run
    {
        int64_t start = 0;
        int64_t length = 0;
    };
    /** The passes classify makes over numSamples samples, in order. Each one's rows depend on
        its own stretch only, so a caller that holds one stretch at a time and classifies it
        alone gets the same rows. */
    static std::vector<Run> runsOf (int64_t numSamples);

    /** Loads "yamnet.onnx" from modelDir; see isValid. */
    explicit Yamnet (const juce::File& modelDir);

    /** The model file is loaded. */
    bool isValid() const;

    /** Empty on any failure: no model, no samples, a failing run or an output that is not
        {frames, classes}. Never throws. Signals longer than patchesPerRun rows run in several
        passes whose rows are the same as one pass over the whole signal. A worker passes
        shouldStop, asked before each pass; a stopped classification is empty too.
    */
    Result classify (const float* samples, int numSamples, const std::function<bool()>& shouldStop = {}) const;

    /** $QEL_YAMNET_DIR when set; else Resources/models/yamnet beside the executable's folder;
        else the first models/yamnet holding the file, upward from the working directory, then
        from the executable's folder; else a file with an empty path.
    */
    static juce::File defaultModelDir();

    /** Null when the folder's classifier is not valid; remembered until clearCache. */
    static std::shared_ptr<Yamnet> getCached (const juce::File& modelDir);
    /** Forgets every cached classifier; holders keep theirs. */
    static void clearCache();

    std::shared_ptr<OnnxModel> model; /**< Null when the file could not be loaded. */
    std::string inputName;            /**< The graph's waveform input. */
    std::string outputName;           /**< The graph's score output. */

private:
    // One run of the graph over samples, its rows appended to rows; false on any failure.
    bool appendRows (const float* samples, int numSamples, std::vector<std::vector<float>>& rows) const;
};
