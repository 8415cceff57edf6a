// A VST3 module that never returns from its entry point, or (BROKEN_VST3_CRASHES) dies in it:
// what a broken plug-in does to the process that scans it.

#include <cstdlib>
#include <unistd.h>

extern "C" __attribute__ ((visibility ("default"))) bool ModuleEntry (void*)
{
#if BROKEN_VST3_CRASHES
    std::abort();
#else
    for (;;)
        pause();
#endif
}

extern "C" __attribute__ ((visibility ("default"))) void* GetPluginFactory()
{
    return nullptr;
}
