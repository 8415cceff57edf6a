#include "document/LibavFunctions.h"

#include <initializer_list>

#include <dlfcn.h>

namespace
{
// The major versions the headers describe: a library of another major version has another
// interface, so it is never taken instead.
#define DOREZ_LIBAV_SONAME(stem, major) "lib" stem ".so." AV_STRINGIFY (major)

struct Handles
{
    void* avutil = nullptr;
    void* swresample = nullptr;
    void* avcodec = nullptr;
    void* avformat = nullptr;

    // Dependencies first, so that each library finds the ones it needs already loaded.
    bool open() noexcept
    {
        avutil = dlopen (DOREZ_LIBAV_SONAME ("avutil", LIBAVUTIL_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
        swresample = dlopen (DOREZ_LIBAV_SONAME ("swresample", LIBSWRESAMPLE_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
        avcodec = dlopen (DOREZ_LIBAV_SONAME ("avcodec", LIBAVCODEC_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
        avformat = dlopen (DOREZ_LIBAV_SONAME ("avformat", LIBAVFORMAT_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
        return avutil != nullptr && swresample != nullptr && avcodec != nullptr && avformat != nullptr;
    }

    void close() noexcept
    {
        for (auto* handle : { avformat, avcodec, swresample, avutil })
            if (handle != nullptr)
                dlclose (handle);
    }
};

bool resolve (const Handles& handles, libav::Functions& functions) noexcept
{
    bool complete = true;
#define DOREZ_LIBAV_RESOLVE(library, name)                                                         \
    functions.name = reinterpret_cast<decltype (functions.name)> (dlsym (handles.library, #name)); \
    complete = complete && functions.name != nullptr;
    DOREZ_LIBAV_FUNCTIONS (DOREZ_LIBAV_RESOLVE)
#undef DOREZ_LIBAV_RESOLVE
    return complete;
}

const libav::Functions* loadOnce() noexcept
{
    static libav::Functions functions;
    Handles handles;
    if (! handles.open() || ! resolve (handles, functions))
    {
        handles.close();
        return nullptr;
    }
    functions.av_log_set_level (AV_LOG_QUIET);
    return &functions; // the libraries stay loaded for the life of the process
}
}

namespace libav
{
const Functions* load() noexcept
{
    static const Functions* const loaded = loadOnce();
    return loaded;
}
}
