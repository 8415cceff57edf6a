#include "analysis/neural/OnnxModel.h"

#include "analysis/neural/SharedCache.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <thread>

namespace
{
// The runtime's official Linux builds (from 1.29) start a telemetry uploader with the first
// environment: it would send what the program loads to the runtime's makers, and its thread runs
// on while the exit handlers free the runtime's own statics, which it then reads. It is switched
// off before main, while the process has one thread, so no other thread's getenv meets the change.
[[maybe_unused]] const bool runtimeTelemetryOff = setenv ("ORT_DISABLE_TELEMETRY", "1", 1) == 0;

// The API table every call goes through; newer runtimes serve it unchanged.
constexpr uint32_t apiVersion = 17;

// The runtime is a large library with many static initialisers: linked, it would make every
// start of the program pay for loading it. It is opened the first time a model is used, from
// the program's library path, else from where the build found it (a sanitizer's dlopen looks
// in its own run path, not the program's).
const OrtApiBase* runtimeApiBase()
{
    static const OrtApiBase* const base = []() -> const OrtApiBase*
    {
        void* library = dlopen ("libonnxruntime.so.1", RTLD_NOW | RTLD_LOCAL);
#if defined(DOREZ_ONNXRUNTIME_LIBRARY)
        if (library == nullptr)
            library = dlopen (DOREZ_ONNXRUNTIME_LIBRARY, RTLD_NOW | RTLD_LOCAL);
#endif
        if (library == nullptr)
            return nullptr;
        const auto getApiBase = reinterpret_cast<decltype (&OrtGetApiBase)> (dlsym (library, "OrtGetApiBase"));
        return getApiBase != nullptr ? getApiBase() : nullptr;
    }();
    return base;
}

// The runs are background work (denoising, classification, beats): the pool's threads take the
// batch class, as the render workers do, so that they never preempt the window or the audio.
OrtCustomThreadHandle startPoolThread (void*, OrtThreadWorkerFn work, void* parameter)
{
    auto* thread = new std::thread ([work, parameter]
                                    {
        pthread_setname_np (pthread_self(), "Model pool");
        sched_param parameters {};
        sched_setscheduler (0, SCHED_BATCH, &parameters);
        work (parameter); });
    return reinterpret_cast<OrtCustomThreadHandle> (thread);
}

void joinPoolThread (OrtCustomThreadHandle handle)
{
    std::unique_ptr<std::thread> thread (reinterpret_cast<std::thread*> (const_cast<OrtCustomHandleType*> (handle)));
    thread->join();
}

// Every model shares one pool of intra-op threads, one per core: the runs that memory admits side
// by side share the cores the others leave idle, and the threads sleep between parallel sections
// instead of spinning, so a run waiting on memory never takes a core from another's work.
Ort::ThreadingOptions sharedThreading()
{
    Ort::ThreadingOptions threading;
    threading.SetGlobalIntraOpNumThreads ((int) std::max (1u, std::thread::hardware_concurrency()));
    threading.SetGlobalInterOpNumThreads (1);
    threading.SetGlobalSpinControl (0);
    threading.SetGlobalCustomCreateThreadFn (startPoolThread);
    threading.SetGlobalCustomJoinThreadFn (joinPoolThread);
    return threading;
}

Ort::MemoryInfo cpuArena() { return Ort::MemoryInfo::CreateCpu (OrtArenaAllocator, OrtMemTypeDefault); }

// One arena for every session, kept between runs: the runs in flight reuse what earlier runs
// freed, whichever graph they run. It holds the most the runs side by side ever held together,
// which the slow effects' budget bounds; an arena per session, shrunk after each run, held about
// half as much again at the peak in glibc's heaps between the regions it gave back. The arena
// grows by what a run asks for rather than to the next power of two: a run alone then holds a
// fifth less.
void shareOneArena (Ort::Env& environment)
{
    const Ort::ArenaCfg asRequested (0, 1, -1, -1);
    environment.CreateAndRegisterAllocator (cpuArena(), asRequested);
}

std::shared_ptr<Ort::Env> processEnvironment()
{
    static const std::shared_ptr<Ort::Env> environment = []
    {
        const auto* base = runtimeApiBase();
        if (base == nullptr)
            throw Ort::Exception ("ONNX Runtime could not be loaded.", ORT_FAIL);
        const OrtApi* api = base->GetApi (apiVersion);
        if (api == nullptr)
            throw Ort::Exception ("This ONNX Runtime does not serve API version 17.", ORT_FAIL);
        Ort::InitApi (api);
        auto created = std::make_shared<Ort::Env> (sharedThreading(), ORT_LOGGING_LEVEL_WARNING, "DorEZ");
        shareOneArena (*created);
        return created;
    }();
    return environment;
}

SharedCache<OnnxModel>& modelCache()
{
    static SharedCache<OnnxModel> cache;
    return cache;
}

// The element count the runtime expects for a shape: 1 for a scalar, -1 for a negative dimension.
int64_t elementsForShape (const std::vector<int64_t>& shape)
{
    int64_t count = 1;
    for (const auto dimension : shape)
    {
        if (dimension < 0)
            return -1;
        count *= dimension;
    }
    return count;
}

Ort::Value wrapInput (const Ort::MemoryInfo& memory, const std::string& name, const OnnxModel::Tensor& tensor)
{
    if (elementsForShape (tensor.shape) != (int64_t) tensor.data.size())
        throw Ort::Exception ("Input '" + name + "' holds " + std::to_string (tensor.data.size()) + " values, which do not fill its shape.",
                              ORT_INVALID_ARGUMENT);
    // The runtime only reads inputs; its interface takes them as mutable all the same.
    return Ort::Value::CreateTensor<float> (memory, const_cast<float*> (tensor.data.data()), tensor.data.size(),
                                            tensor.shape.data(), tensor.shape.size());
}

OnnxModel::Tensor copyOutput (const std::string& name, const Ort::Value& value)
{
    if (! value.IsTensor())
        throw Ort::Exception ("Output '" + name + "' is not a tensor.", ORT_INVALID_GRAPH);
    const auto info = value.GetTensorTypeAndShapeInfo();
    if (info.GetElementType() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT)
        throw Ort::Exception ("Output '" + name + "' is not a float tensor.", ORT_INVALID_GRAPH);

    OnnxModel::Tensor tensor;
    tensor.shape = info.GetShape();
    const auto count = info.GetElementCount();
    const float* values = value.GetTensorData<float>();
    tensor.data.assign (values, values + count);
    return tensor;
}

// Each name copied out of the runtime's allocation, which goes back to the runtime's allocator.
template <typename NameAt>
std::vector<std::string> namesOf (size_t count, NameAt&& nameAt)
{
    std::vector<std::string> names;
    for (size_t i = 0; i < count; ++i)
        names.emplace_back (nameAt (i).get());
    return names;
}

template <typename TypeInfoAt>
std::vector<OnnxModel::Declared> declaredOf (const std::vector<std::string>& names, TypeInfoAt&& typeInfoAt)
{
    std::vector<OnnxModel::Declared> declared;
    for (size_t i = 0; i < names.size(); ++i)
    {
        OnnxModel::Declared entry;
        entry.name = names[i];
        const auto typeInfo = typeInfoAt (i);
        if (typeInfo.GetONNXType() == ONNX_TYPE_TENSOR)
        {
            const auto tensorInfo = typeInfo.GetTensorTypeAndShapeInfo();
            entry.isFloat = tensorInfo.GetElementType() == ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT;
            entry.dimensions = tensorInfo.GetShape();
            std::vector<const char*> symbols (entry.dimensions.size(), nullptr);
            tensorInfo.GetSymbolicDimensions (symbols.data(), symbols.size());
            for (const auto* symbol : symbols)
                entry.dimensionNames.emplace_back (symbol != nullptr ? symbol : "");
        }
        declared.push_back (std::move (entry));
    }
    return declared;
}

std::vector<const char*> cStrings (const std::vector<std::string>& names)
{
    std::vector<const char*> pointers;
    pointers.reserve (names.size());
    for (const auto& name : names)
        pointers.push_back (name.c_str());
    return pointers;
}
}

int64_t OnnxModel::Tensor::elementCount() const
{
    if (shape.empty())
        return 0;
    int64_t count = 1;
    for (const auto dimension : shape)
        count *= dimension;
    return count;
}

OnnxModel::OnnxModel (const juce::File& modelFile)
{
    const auto path = modelFile.getFullPathName();
    environment = processEnvironment(); // first: it binds the API table every later call uses
    Ort::SessionOptions options;
    options.DisablePerSessionThreads();
    options.AddConfigEntry ("session.use_env_allocators", "1");
    // Planned blocks fit only the length they were planned for: with pieces of every length the
    // shared arena kept one of each size.
    options.DisableMemPattern();
    // Not the blocked channel layout the full level adds for convolutions: its reorders copy
    // every feature map on the way in and out, which held 40 to 50 MB more per run of 21 s of
    // the denoiser's graphs and took about a third more CPU time.
    options.SetGraphOptimizationLevel (GraphOptimizationLevel::ORT_ENABLE_EXTENDED);

    session = std::make_unique<Ort::Session> (*environment, path.toRawUTF8(), options);
    declaredInputs = declaredOf (inputNames(), [this] (size_t i)
                                 { return session->GetInputTypeInfo (i); });
    declaredOutputs = declaredOf (outputNames(), [this] (size_t i)
                                  { return session->GetOutputTypeInfo (i); });
}

// The session goes first; the environment it was made in follows with the last model.
OnnxModel::~OnnxModel() { session.reset(); }

std::shared_ptr<OnnxModel> OnnxModel::getCached (const juce::File& modelFile)
{
    return modelCache().get (modelFile.getFullPathName(), [&]
                             {
        try
        {
            return std::make_shared<OnnxModel> (modelFile);
        }
        catch (const Ort::Exception&)
        {
            return std::shared_ptr<OnnxModel>(); // not tried again until the cache is cleared
        } });
}

void OnnxModel::clearCache() { modelCache().clear(); }

void OnnxModel::Stopper::stop()
{
    const std::lock_guard<std::mutex> lock (mutex);
    isStopped = true;
    for (auto* options : running)
        options->SetTerminate();
}

bool OnnxModel::Stopper::stopped() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return isStopped;
}

bool OnnxModel::Stopper::enlist (Ort::RunOptions& options)
{
    const std::lock_guard<std::mutex> lock (mutex);
    if (isStopped)
        return false;
    running.push_back (&options);
    return true;
}

void OnnxModel::Stopper::forget (Ort::RunOptions& options)
{
    const std::lock_guard<std::mutex> lock (mutex);
    running.erase (std::remove (running.begin(), running.end(), &options), running.end());
}

std::vector<OnnxModel::Tensor> OnnxModel::run (const std::vector<std::string>& inputNames,
                                               const std::vector<Tensor>& inputs,
                                               const std::vector<std::string>& outputNames, Stopper* stopper)
{
    if (inputNames.size() != inputs.size())
        throw Ort::Exception ("Every input needs exactly one name.", ORT_INVALID_ARGUMENT);

    const auto memory = Ort::MemoryInfo::CreateCpu (OrtArenaAllocator, OrtMemTypeDefault);
    std::vector<Ort::Value> values;
    values.reserve (inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i)
        values.push_back (wrapInput (memory, inputNames[i], inputs[i]));

    // An output the runtime writes into a tensor of ours is never copied, and takes no room in
    // the runtime's arena.
    std::vector<Tensor> outputs (outputNames.size());
    std::vector<Ort::Value> outputValues;
    const auto shapes = foreseenShapes (inputNames, inputs, outputNames);
    for (size_t i = 0; i < outputNames.size(); ++i)
    {
        const auto count = elementsForShape (shapes[i]);
        if (shapes[i].empty() || count <= 0)
        {
            outputValues.emplace_back (nullptr);
            continue;
        }
        outputs[i] = { shapes[i], std::vector<float> ((size_t) count) };
        outputValues.push_back (Ort::Value::CreateTensor<float> (memory, outputs[i].data.data(), outputs[i].data.size(),
                                                                 outputs[i].shape.data(), outputs[i].shape.size()));
    }

    const auto inputPointers = cStrings (inputNames);
    const auto outputPointers = cStrings (outputNames);
    Ort::RunOptions options;
    if (stopper != nullptr && ! stopper->enlist (options))
        throw Ort::Exception ("The run was stopped.", ORT_FAIL);
    // Forgotten on every way out, before the options go.
    struct Enlisted
    {
        Stopper* stopper;
        Ort::RunOptions& options;
        ~Enlisted()
        {
            if (stopper != nullptr)
                stopper->forget (options);
        }
    } const enlisted { stopper, options };
    session->Run (options, inputPointers.data(), values.data(), values.size(), outputPointers.data(), outputValues.data(),
                  outputValues.size());

    for (size_t i = 0; i < outputValues.size(); ++i)
        if (outputs[i].shape.empty())
        {
            outputs[i] = copyOutput (outputNames[i], outputValues[i]);
            outputValues[i] = Ort::Value (nullptr); // the runtime's copy goes at once
        }
    return outputs;
}

std::vector<std::vector<int64_t>> OnnxModel::foreseenShapes (const std::vector<std::string>& inputNames,
                                                             const std::vector<Tensor>& inputs,
                                                             const std::vector<std::string>& outputNames) const
{
    std::map<std::string, int64_t> named;
    for (size_t i = 0; i < inputNames.size(); ++i)
        for (const auto& declared : declaredInputs)
            if (declared.name == inputNames[i] && declared.dimensions.size() == inputs[i].shape.size())
                for (size_t d = 0; d < declared.dimensions.size(); ++d)
                    if (declared.dimensions[d] < 0 && ! declared.dimensionNames[d].empty())
                        named.emplace (declared.dimensionNames[d], inputs[i].shape[d]);

    std::vector<std::vector<int64_t>> shapes (outputNames.size());
    for (size_t i = 0; i < outputNames.size(); ++i)
        for (const auto& declared : declaredOutputs)
        {
            if (declared.name != outputNames[i] || ! declared.isFloat || declared.dimensions.empty())
                continue;
            std::vector<int64_t> shape;
            for (size_t d = 0; d < declared.dimensions.size(); ++d)
            {
                const auto size = named.find (declared.dimensionNames[d]);
                if (declared.dimensions[d] >= 0)
                    shape.push_back (declared.dimensions[d]);
                else if (! declared.dimensionNames[d].empty() && size != named.end())
                    shape.push_back (size->second);
                else
                    break;
            }
            if (shape.size() == declared.dimensions.size())
                shapes[i] = std::move (shape);
        }
    return shapes;
}

std::vector<std::string> OnnxModel::inputNames() const
{
    Ort::AllocatorWithDefaultOptions allocator;
    return namesOf (session->GetInputCount(), [&] (size_t i)
                    { return session->GetInputNameAllocated (i, allocator); });
}

std::vector<std::string> OnnxModel::outputNames() const
{
    Ort::AllocatorWithDefaultOptions allocator;
    return namesOf (session->GetOutputCount(), [&] (size_t i)
                    { return session->GetOutputNameAllocated (i, allocator); });
}

std::vector<std::vector<int64_t>> OnnxModel::inputShapes() const
{
    std::vector<std::vector<int64_t>> shapes;
    for (size_t i = 0, n = session->GetInputCount(); i < n; ++i)
    {
        const auto typeInfo = session->GetInputTypeInfo (i);
        // An input that is not a tensor (a sequence or map) has no dimensions to report.
        if (typeInfo.GetONNXType() == ONNX_TYPE_TENSOR)
            shapes.push_back (typeInfo.GetTensorTypeAndShapeInfo().GetShape());
        else
            shapes.emplace_back();
    }
    return shapes;
}

juce::String OnnxModel::runtimeVersion()
{
    const auto* base = runtimeApiBase();
    return base != nullptr ? juce::String (base->GetVersionString()) : juce::String();
}
