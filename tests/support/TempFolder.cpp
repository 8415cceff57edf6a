/*
 * Joins the prefix and a random UUID into a folder name, creates the folder and returns it.
 */
#include "tests/support/TempFolder.h"

namespace testsignals
{
juce::File makeTempFolder (const juce::String& prefix)
{
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile (prefix + "-" + juce::Uuid().toString());
    folder.createDirectory();
    return folder;
}
}
