#include "plugins/ChildProcessScanner.h"

namespace
{
const char* const answerTag = "SCANNED";
// What the child writes in the answer file before the plug-in's code runs: an ending without an
// answer blames the plug-in only once the child had got that far.
const char* const readingTag = "READING";

// How often the wait for the child looks at the scan's stop request and the time limit.
constexpr int pollMs = 20;

// A killed child is gone at once; this only collects its exit status.
constexpr int reapMs = 1000;

juce::String secondsText (int milliseconds)
{
    return milliseconds % 1000 == 0 ? juce::String (milliseconds / 1000) : juce::String (milliseconds / 1000.0, 1);
}

// The scanner's own failure, from an exit without an answer; empty when the plug-in is to blame.
juce::String scannerFailureFor (juce::uint32 exitCode, const juce::File& program, const juce::File& answer)
{
    switch (exitCode)
    {
        case ChildProcessScanner::badRequest:
            return "The plug-in scanner " + program.getFullPathName() + " did not understand the scan's request.";
        case ChildProcessScanner::answerNotWritten:
            return "The plug-in scanner could not write its answer to " + answer.getFullPathName() + ".";
        case ChildProcessScanner::notExecuted:
            return "The plug-in scanner " + program.getFullPathName() + " could not be started.";
        default:
            return {};
    }
}

// Whether the child had begun reading the plug-in: its mark, or its whole answer (a child that
// hangs once it has answered hangs in the plug-in's unloading).
bool childReachedPlugin (const juce::File& answer)
{
    const auto xml = juce::parseXML (answer);
    return xml != nullptr && (xml->hasTagName (readingTag) || xml->hasTagName (answerTag));
}

// The scanner's failure from an ending before it read the plug-in, whatever its exit code.
juce::String failureBeforeReading (juce::uint32 exitCode, const juce::File& program)
{
    // 127: the system's loader could not find a library the program needs.
    if (exitCode == 127)
        return "The plug-in scanner " + program.getFullPathName() + " could not load a library it needs (exit code 127).";
    juce::String text ("The plug-in scanner " + program.getFullPathName() + " ended before it read any plug-in");
    // A child killed by a signal reads as 0.
    if (exitCode != 0)
        text << " (exit code " << juce::String (exitCode) << ")";
    return text + ".";
}
}

ChildProcessScanner::ChildProcessScanner (juce::File scannerProgram, ScansHere scansHereToUse, int timeoutMsToUse)
    : program (std::move (scannerProgram)), scansHere (std::move (scansHereToUse)), timeoutMs (timeoutMsToUse)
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
    if (! program.existsAsFile())
    {
        noteScannerFailure ("The plug-in scanner " + program.getFullPathName() + " was not found.");
        return true;
    }

    const juce::TemporaryFile answer;
    juce::ChildProcess child;
    if (! child.start (juce::StringArray { program.getFullPathName(), format.getName(), fileOrIdentifier,
                                           answer.getFile().getFullPathName() },
                       0))
    {
        noteScannerFailure ("The plug-in scanner " + program.getFullPathName() + " could not be started.");
        return true;
    }

    switch (waitForChild (child))
    {
        case Ending::stopped:
            return true; // not scanned yet: the next scan tries it again
        case Ending::timedOut:
            // Like an early end, the time limit is the plug-in's only once the child reached it.
            if (childReachedPlugin (answer.getFile()))
                noteTimeout (format, fileOrIdentifier);
            else
                noteScannerFailure ("The plug-in scanner " + program.getFullPathName() + " did not begin reading the plug-in within " + secondsText (timeoutMs) + " s.");
            return true;
        case Ending::finished:
            break;
    }

    // JUCE reports a child killed by a signal as exit code 0: only the answer tells.
    const auto xml = juce::parseXML (answer.getFile());
    if (xml == nullptr || ! xml->hasTagName (answerTag))
    {
        auto failure = scannerFailureFor (child.getExitCode(), program, answer.getFile());
        if (failure.isEmpty() && ! childReachedPlugin (answer.getFile()))
            failure = failureBeforeReading (child.getExitCode(), program);
        if (failure.isNotEmpty())
            noteScannerFailure (failure);
        else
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

ChildProcessScanner::Ending ChildProcessScanner::waitForChild (juce::ChildProcess& child)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (! child.waitForProcessToFinish (pollMs))
    {
        const bool stopping = shouldExit();
        if (stopping || juce::Time::getMillisecondCounterHiRes() >= deadline)
        {
            child.kill();
            child.waitForProcessToFinish (reapMs);
            return stopping ? Ending::stopped : Ending::timedOut;
        }
    }
    return Ending::finished;
}

juce::StringArray ChildProcessScanner::takeFailedFiles()
{
    const juce::ScopedLock lock (failedLock);
    auto files = failed;
    failed.clear();
    return files;
}

juce::StringArray ChildProcessScanner::takeTimeoutNotices()
{
    const juce::ScopedLock lock (failedLock);
    auto notices = timeoutNotices;
    timeoutNotices.clear();
    return notices;
}

juce::String ChildProcessScanner::takeScannerFailure()
{
    const juce::ScopedLock lock (failedLock);
    auto text = scannerFailure;
    scannerFailure.clear();
    return text;
}

void ChildProcessScanner::noteFailure (const juce::String& fileOrIdentifier)
{
    const juce::ScopedLock lock (failedLock);
    failed.addIfNotAlreadyThere (fileOrIdentifier);
}

void ChildProcessScanner::noteTimeout (juce::AudioPluginFormat& format, const juce::String& fileOrIdentifier)
{
    const auto name = format.getNameOfPluginFromIdentifier (fileOrIdentifier);
    auto text = name.isNotEmpty() ? name : fileOrIdentifier;
    if (text != fileOrIdentifier)
        text << " (" << fileOrIdentifier << ")";
    text << " did not answer the scan within " << secondsText (timeoutMs) << " s and is blocklisted.";

    noteFailure (fileOrIdentifier);
    const juce::ScopedLock lock (failedLock);
    timeoutNotices.add (text);
}

void ChildProcessScanner::noteScannerFailure (const juce::String& text)
{
    const juce::ScopedLock lock (failedLock);
    if (scannerFailure.isEmpty())
        scannerFailure = text;
}

int ChildProcessScanner::scanForParent (const juce::StringArray& arguments)
{
    if (arguments.size() != 3)
        return badRequest;

    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();
    for (auto* format : formats.getFormats())
    {
        if (format->getName() != arguments[0])
            continue;
        if (! juce::XmlElement (readingTag).writeTo (juce::File (arguments[2])))
            return answerNotWritten;
        juce::OwnedArray<juce::PluginDescription> found;
        format->findAllTypesForFile (found, arguments[1]);
        juce::XmlElement answer (answerTag);
        for (const auto* description : found)
            answer.addChildElement (description->createXml().release());
        return answer.writeTo (juce::File (arguments[2])) ? answered : answerNotWritten;
    }
    return badRequest;
}
