#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

/** Reads each plug-in file in a child process (the scanner program), so a plug-in that hangs or
    crashes while it is read takes only that process with it: a scan asked to stop (the pool
    job's shouldExit) kills the child at once instead of waiting for the plug-in, and that file
    is simply not scanned yet. A child that overruns the time limit, dies or gives no answer
    once it has begun reading the plug-in (it marks the answer file first) leaves its file on
    the failed list; a failure of the scanner program itself (not found, not started, ended or
    overran the time limit before it reached the plug-in, its answer not written) fails no file
    and is reported on its own. Formats whose scan runs no plug-in code may be read in this
    process instead.
*/
class ChildProcessScanner : public juce::KnownPluginList::CustomScanner
{
public:
    /** True for a format read in this process. */
    using ScansHere = std::function<bool (const juce::AudioPluginFormat&)>;

    /** How long one plug-in file may take to be read before its child is killed. */
    static constexpr int defaultTimeoutMs = 30000;

    /** The scanner program's exit codes for its own failures (any other ending without an
        answer, once the plug-in's reading began, is the plug-in's doing).
    */
    enum ExitCode
    {
        answered = 0,
        badRequest = 2,
        answerNotWritten = 3,
        // What JUCE's child process exits with when the program could not be executed.
        notExecuted = 255
    };

    ChildProcessScanner (juce::File scannerProgram, ScansHere scansHere, int timeoutMs = defaultTimeoutMs);

    bool findPluginTypesFor (juce::AudioPluginFormat& format, juce::OwnedArray<juce::PluginDescription>& result,
                             const juce::String& fileOrIdentifier) override;

    /** The files whose child died, gave no answer or overran the time limit since the last
        call: the plug-ins' own failures; any thread.
    */
    juce::StringArray takeFailedFiles();

    /** One line per plug-in that overran the time limit since the last call, naming it; any
        thread.
    */
    juce::StringArray takeTimeoutNotices();

    /** What went wrong with the scanner program itself since the last call (its first failure),
        in the user's words; empty when it worked. Any thread.
    */
    juce::String takeScannerFailure();

    /** The scanner program's side, arguments "<format name> <file or identifier> <answer file>":
        marks the answer file as reading, then describes what the file holds in it. The exit code
        (see ExitCode).
    */
    static int scanForParent (const juce::StringArray& arguments);

private:
    const juce::File program;
    const ScansHere scansHere;
    const int timeoutMs;
    juce::CriticalSection failedLock;
    juce::StringArray failed;
    juce::StringArray timeoutNotices;
    juce::String scannerFailure;

    enum class Ending
    {
        finished,
        stopped,
        timedOut
    };
    Ending waitForChild (juce::ChildProcess& child);
    void noteFailure (const juce::String& fileOrIdentifier);
    void noteTimeout (juce::AudioPluginFormat& format, const juce::String& fileOrIdentifier);
    void noteScannerFailure (const juce::String& text);
};
