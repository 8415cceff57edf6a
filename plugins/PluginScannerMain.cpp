// The scanner program: reads one plug-in file for the program's plug-in scan, in a process of
// its own that the scan may kill (see ChildProcessScanner).

#include "plugins/ChildProcessScanner.h"

int main (int argc, char* argv[])
{
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));
    return ChildProcessScanner::scanForParent (arguments);
}
