#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

/** Reads each plug-in file in a child process (the scanner program), so a plug-in that hangs or
    crashes while it is read takes only that process with it: a scan asked to stop (the pool
    job's shouldExit) kills the child at once instead of waiting for the plug-in, and a child
    that dies or gives no answer leaves its file on the failed list. Formats whose scan runs no
    plug-in code may be read in this process instead.
*/
class ChildProcessScanner : public juce::KnownPluginList::CustomScanner
{
public:
    /** True for a format read in this process. */
    using ScansHere = std::function<bool (const juce::AudioPluginFormat&)>;

    ChildProcessScanner (juce::File scannerProgram, ScansHere scansHere);

    bool findPluginTypesFor (juce::AudioPluginFormat& format, juce::OwnedArray<juce::PluginDescription>& result,
                             const juce::String& fileOrIdentifier) override;

    /** The files whose child died or gave no answer since the last call; any thread. */
    juce::StringArray takeFailedFiles();

    /** The scanner program's side, arguments "<format name> <file or identifier> <answer file>":
        describes what the file holds in the answer file. The exit code.
    */
    static int scanForParent (const juce::StringArray& arguments);

private:
    const juce::File program;
    const ScansHere scansHere;
    juce::CriticalSection failedLock;
    juce::StringArray failed;

    void noteFailure (const juce::String& fileOrIdentifier);
};
