#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// Writes a file beside its target and moves it over the target only when every byte reached
// the file system. Every file the program replaces (exports, encoded audio, project files,
// indexes) goes through one of these, so that a full disk, a file size limit or a vanished
// device never leaves a cut-short file where the user's file was.
//
//     AtomicFileWriter out (target);
//     if (! out.isOpen())                   -> report out.getOpenError()
//     write to out.getStream(), or hand out.createStreamForOwner() to an owner that deletes
//     its stream when done (JUCE's format writers finish their files in their destructors)
//     if (! out.commit ("Could not write …", error))  -> report error
//
// The stream records every failed write, seek and flush, including short writes and failures
// of the final flush, sync and close, and commit then refuses to replace the target. After a
// failure nothing more reaches the file: writes report failure, while seeks report success and
// positions move on as if the bytes had been written, so that a writer that rewrites its
// header in its destructor finishes without tripping over its own checks. Destroying the writer without a successful commit deletes the
// temporary file. The temporary file is hidden, lives in the target's folder (so the final
// rename is atomic) and takes the permissions of the file it replaces.
//
// A target that is a folder is refused. Not thread-safe: one thread writes one file.
class AtomicFileWriter
{
public:
    // For exported audio, hundreds of megabytes handed over a frame at a time: one system call
    // per megabyte instead of one per 32 KB.
    static constexpr size_t audioFileBufferSize = 1u << 20;

    explicit AtomicFileWriter (const juce::File& target, size_t bufferSize = 32768);
    ~AtomicFileWriter();

    AtomicFileWriter (const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator= (const AtomicFileWriter&) = delete;

    const juce::File& getTarget() const noexcept { return target; }

    // False when the target is a folder or the temporary file could not be created.
    bool isOpen() const noexcept;

    // "Could not write to a folder: <path>" or "Could not open for writing: <path>"; empty when open.
    const juce::String& getOpenError() const noexcept { return openError; }

    // The stream to write to; valid while this writer lives. Seeks are allowed (headers that
    // are rewritten at the end). Only call when isOpen().
    juce::OutputStream& getStream();

    // A stream that forwards everything to getStream(), for an owner that deletes the stream
    // it is given; deleting it pushes out what is buffered.
    std::unique_ptr<juce::OutputStream> createStreamForOwner();

    // True once any write, seek or flush has failed.
    bool hasFailed() const noexcept;

    // Why the first failure (opening, writing, syncing, closing or renaming) happened, as one
    // sentence for the user ("The disk is full."), or empty when the system gave no reason.
    juce::String getFailureReason() const;
    // The sentence for one of the system's error numbers (errno), empty for 0.
    static juce::String reasonFor (int errorNumber);
    // failure (a message of the caller's or of this writer) followed by getFailureReason(), as a
    // failed save says it: "Failed to write audio data. The disk is full." A target that is a
    // folder is said by its open error alone.
    juce::String saysWhy (const juce::String& failure) const;

    // Flushes, syncs and closes the temporary file and, when nothing failed, renames it over the
    // target. On a write failure error becomes writeFailureMessage; when the rename fails it
    // becomes "Could not overwrite: <path>". Either way the target is left as it was.
    bool commit (const juce::String& writeFailureMessage, juce::String& error);

    class Stream;

private:
    juce::File target;
    juce::String openError;
    std::unique_ptr<juce::TemporaryFile> temporary;
    std::unique_ptr<Stream> stream;
    int openErrorNumber = 0, renameErrorNumber = 0;
    bool committed = false;
};
