#include "plugins/ChildProcessScanner.h"

namespace
{
const char* const answerTag = "SCANNED";

// How often the wait for the child looks at the scan's stop request.
constexpr int pollMs = 20;

// A killed child is gone at once; this only collects its exit status.
constexpr int reapMs = 1000;
}

ChildProcessScanner::ChildProcessScanner (juce::File scannerProgram, ScansHere scansHereToUse)
    : program (std::move (scannerProgram)), scansHere (std::move (scansHereToUse))
{
}

bool ChildProcessScanner::findPluginTypesFor (juce::AudioPluginFormat& format,
                                              juce::OwnedArray<juce::PluginDescription>& result,
                                              const juce::String& fileOrIdentifier)
{
    if (scansHere != nullptr && scansHere (format))
    {
        format.findAllTypesForFile (result, fileOrIdentifier);
        return true;
    }

    // Failures are reported through takeFailedFiles, never by returning false: JUCE would put
    // the file on the blocklist from this (the scan's) thread, and the blocklist takes no lock.
    const juce::TemporaryFile answer;
    juce::ChildProcess child;
    if (! child.start (juce::StringArray { program.getFullPathName(), format.getName(), fileOrIdentifier,
                                           answer.getFile().getFullPathName() },
                       0))
    {
        noteFailure (fileOrIdentifier);
        return true;
    }

    while (! child.waitForProcessToFinish (pollMs))
    {
        if (shouldExit())
        {
            child.kill();
            child.waitForProcessToFinish (reapMs);
            return true; // stopped, not failed
        }
    }

    // JUCE reports a child killed by a signal as exit code 0: only the answer tells.
    const auto xml = juce::parseXML (answer.getFile());
    if (xml == nullptr || ! xml->hasTagName (answerTag))
    {
        noteFailure (fileOrIdentifier);
        return true;
    }
    for (const auto* element : xml->getChildIterator())
    {
        juce::PluginDescription description;
        if (description.loadFromXml (*element))
            result.add (new juce::PluginDescription (description));
    }
    return true;
}

juce::StringArray ChildProcessScanner::takeFailedFiles()
{
    const juce::ScopedLock lock (failedLock);
    auto files = failed;
    failed.clear();
    return files;
}

void ChildProcessScanner::noteFailure (const juce::String& fileOrIdentifier)
{
    const juce::ScopedLock lock (failedLock);
    failed.addIfNotAlreadyThere (fileOrIdentifier);
}

int ChildProcessScanner::scanForParent (const juce::StringArray& arguments)
{
    if (arguments.size() != 3)
        return 2;

    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();
    for (auto* format : formats.getFormats())
    {
        if (format->getName() != arguments[0])
            continue;
        juce::OwnedArray<juce::PluginDescription> found;
        format->findAllTypesForFile (found, arguments[1]);
        juce::XmlElement answer (answerTag);
        for (const auto* description : found)
            answer.addChildElement (description->createXml().release());
        return answer.writeTo (juce::File (arguments[2])) ? 0 : 1;
    }
    return 2;
}
