#pragma once

#include <juce_core/juce_core.h>

/** Where a neural model's files are found on disk, the same way for every model. */
namespace ModelFolders
{
/** The folder the environment variable names when it is set and not empty, or the folder
    named like relativeFolder's last part inside it when only that one holds probeFile (otherwise
    unchecked; a relative path is taken from the working directory). Otherwise the first folder
    `relativeFolder` that holds probeFile: beside the executable's "Resources", then below
    the working directory or one of its parents, then below the executable's folder or one
    of its parents. A File with an empty path when there is none.
*/
juce::File find (const char* environmentVariable, const juce::String& relativeFolder, const juce::String& probeFile);
}
