#include "analysis/ModelFolders.h"

namespace
{
// The first start/relativeFolder holding probeFile, climbing from start to the file-system root.
juce::File searchUpward (juce::File folder, const juce::String& relativeFolder, const juce::String& probeFile)
{
    while (folder.isDirectory())
    {
        const auto candidate = folder.getChildFile (relativeFolder);
        if (candidate.getChildFile (probeFile).existsAsFile())
            return candidate;
        const auto parent = folder.getParentDirectory();
        if (parent == folder)
            break;
        folder = parent;
    }
    return {};
}
}

namespace ModelFolders
{
juce::File find (const char* environmentVariable, const juce::String& relativeFolder, const juce::String& probeFile)
{
    const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable (environmentVariable, {});
    if (fromEnvironment.isNotEmpty())
    {
        // Users name either the model's own folder or the one holding it (as the shared
        // models folder is laid out): take whichever holds the files.
        const auto named = juce::File::getCurrentWorkingDirectory().getChildFile (fromEnvironment);
        const auto inside = named.getChildFile (relativeFolder.fromLastOccurrenceOf ("/", false, false));
        if (! named.getChildFile (probeFile).existsAsFile() && inside.getChildFile (probeFile).existsAsFile())
            return inside;
        return named;
    }

    const auto executableFolder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
    const auto bundled = executableFolder.getSiblingFile ("Resources").getChildFile (relativeFolder);
    if (bundled.getChildFile (probeFile).existsAsFile())
        return bundled;

    for (const auto& start : { juce::File::getCurrentWorkingDirectory(), executableFolder })
        if (const auto found = searchUpward (start, relativeFolder, probeFile); found != juce::File())
            return found;
    return {};
}
}
