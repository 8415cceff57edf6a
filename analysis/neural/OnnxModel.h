#pragma once

#include <juce_core/juce_core.h>

#include <onnxruntime_cxx_api.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

/** One model file in one inference session of ONNX Runtime, run on float tensors. Nothing else
    in the program touches a runtime handle. Every file is loaded once per process through
    getCached, which also remembers files that failed to load until clearCache.
*/
class OnnxModel
{
public:
    /** A float tensor. */
    struct Tensor
    {
        std::vector<int64_t> shape; /**< outermost first */
        std::vector<float> data;    /**< row-major, last dimension fastest */

        /** Product of the dimensions; 0 for an empty shape. */
        int64_t elementCount() const;
    };

    /** Ends runs in flight from another thread: once stop is called, every run given this
        stopper, those running and those to come, ends early with an Ort::Exception. Any thread.
    */
    class Stopper
    {
    public:
        void stop();
        bool stopped() const;

    private:
        friend class OnnxModel;
        // False when already stopped; otherwise options stays registered until forget.
        bool enlist (Ort::RunOptions& options);
        void forget (Ort::RunOptions& options);

        mutable std::mutex mutex;
        bool isStopped = false;
        std::vector<Ort::RunOptions*> running;
    };

    /** Throws Ort::Exception when the runtime refuses the file. */
    explicit OnnxModel (const juce::File& modelFile);
    /** Ends the session. */
    ~OnnxModel();

    OnnxModel (const OnnxModel&) = delete;
    OnnxModel& operator= (const OnnxModel&) = delete;

    /** Null when the file cannot be loaded; the failure is remembered until clearCache. */
    static std::shared_ptr<OnnxModel> getCached (const juce::File& modelFile);
    /** Forgets every cached model and failure; holders keep theirs. */
    static void clearCache();

    /** One inference: inputs[i] feeds inputNames[i]; one tensor per output name, in that order.
        The inputs are wrapped in place and must stay unchanged until the call returns. Throws
        Ort::Exception for anything the runtime rejects, for an input whose data does not fill its
        shape exactly, for an output that is not float, and when stopper (if given) was stopped.
        An output whose shape the graph declares (fixed sizes, or sizes named like an input's)
        is written by the runtime straight into the tensor returned; others are copied out.
        Runs on the calling thread; several threads may run one model at once.
    */
    std::vector<Tensor> run (const std::vector<std::string>& inputNames, const std::vector<Tensor>& inputs,
                             const std::vector<std::string>& outputNames, Stopper* stopper = nullptr);

    /** What the graph declares of one input or output. */
    struct Declared
    {
        std::string name;
        bool isFloat = false;
        std::vector<int64_t> dimensions;         /**< a free dimension is -1 */
        std::vector<std::string> dimensionNames; /**< empty where unnamed; free dimensions of one name have one size */
    };

    /** The graph's input names, in its order. */
    std::vector<std::string> inputNames() const;

    /** The graph's output names, in its order. */
    std::vector<std::string> outputNames() const;
    /** Declared dimensions of each input; a free dimension is -1. */
    std::vector<std::vector<int64_t>> inputShapes() const;

    /** The loaded ONNX Runtime's version; empty when the runtime cannot be loaded. */
    static juce::String runtimeVersion();

private:
    // The shape each output name will have for these inputs, empty where the graph leaves it open.
    std::vector<std::vector<int64_t>> foreseenShapes (const std::vector<std::string>& inputNames, const std::vector<Tensor>& inputs,
                                                      const std::vector<std::string>& outputNames) const;

    // The process's runtime environment, shared so that it outlives every session, whatever
    // order static destruction takes at exit.
    std::shared_ptr<Ort::Env> environment;
    std::unique_ptr<Ort::Session> session;
    std::vector<Declared> declaredInputs, declaredOutputs;
};
