#pragma once

#include <juce_core/juce_core.h>

#include <dlfcn.h>

namespace testhost
{
// The LSP plug-in library keeps allocations in its own globals; once the host unloads it, the
// leak checker would take them for leaks. Holding the library open keeps them reachable.
inline void keepLspLibraryLoaded()
{
    for (const auto& library : juce::File ("/usr/lib/lv2/lsp-plugins.lv2")
                                   .findChildFiles (juce::File::findFiles, false, "lsp-plugins-lv2-*.so"))
        dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_NODELETE);
}
}
