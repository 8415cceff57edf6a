#include "document/AtomicFileWriter.h"

#include "document/ForwardingStream.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Writes straight to a file descriptor so that every short write and every error of write,
// lseek, fsync and close is seen; juce::FileOutputStream drops the result of its own buffer
// flushes and only notices a write that fails outright.
class AtomicFileWriter::Stream : public juce::OutputStream
{
public:
    Stream (int descriptor, size_t bufferSize) : fd (descriptor), buffer (std::max<size_t> (bufferSize, 1)) {}

    ~Stream() override
    {
        if (fd >= 0)
            ::close (fd);
    }

    bool failed() const noexcept { return hasFailed; }
    // The system's error number of the first failure, or 0.
    int getErrorNumber() const noexcept { return errorNumber; }

    bool write (const void* data, size_t numBytes) override
    {
        if (hasFailed)
            return discard (numBytes);
        if (fd < 0)
            return false;
        if (buffered + numBytes > buffer.size())
        {
            if (! pushBuffer())
                return discard (numBytes);
            if (numBytes >= buffer.size())
                return writeFully (static_cast<const char*> (data), numBytes);
        }
        std::memcpy (buffer.data() + buffered, data, numBytes);
        buffered += numBytes;
        return true;
    }

    juce::int64 getPosition() override { return position + (juce::int64) buffered; }

    bool setPosition (juce::int64 newPosition) override
    {
        if (newPosition == getPosition())
            return true;
        if (hasFailed || ! pushBuffer() || ::lseek (fd, (off_t) newPosition, SEEK_SET) != (off_t) newPosition)
        {
            fail (errno);
            position = newPosition; // see discard()
            return true;
        }
        position = newPosition;
        return true;
    }

    void flush() override { pushBuffer(); }

    // Pushes out what is buffered, syncs and closes; false when anything ever failed.
    bool finish()
    {
        pushBuffer();
        if (fd >= 0)
        {
            if (! hasFailed && ::fsync (fd) != 0)
                fail (errno);
            if (::close (fd) != 0)
                fail (errno);
            fd = -1;
        }
        return ! hasFailed;
    }

private:
    bool fail (int error)
    {
        if (! hasFailed)
            errorNumber = error;
        hasFailed = true;
        buffered = 0;
        return false;
    }

    // Once something failed nothing more reaches the file, but positions still move as if it
    // did: JUCE's writers go on to rewrite their headers and assert that their seeks and
    // positions work out. The failure itself is kept for commit.
    bool discard (size_t numBytes)
    {
        position += (juce::int64) numBytes;
        return false;
    }

    bool pushBuffer()
    {
        if (hasFailed || fd < 0)
            return ! hasFailed;
        const auto count = buffered;
        buffered = 0;
        return writeFully (buffer.data(), count);
    }

    bool writeFully (const char* data, size_t numBytes)
    {
        while (numBytes > 0)
        {
            const auto written = ::write (fd, data, numBytes);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
            {
                fail (written < 0 ? errno : 0);
                return discard (numBytes);
            }
            data += written;
            numBytes -= (size_t) written;
            position += written;
        }
        return true;
    }

    int fd;
    std::vector<char> buffer;
    size_t buffered = 0;
    juce::int64 position = 0;
    bool hasFailed = false;
    int errorNumber = 0;
};

namespace
{
// A replacement keeps the permissions of the file it replaces.
void copyPermissions (const juce::File& from, int fd)
{
    struct stat info;
    if (::stat (from.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode))
        ::fchmod (fd, info.st_mode & 07777);
}
}

AtomicFileWriter::AtomicFileWriter (const juce::File& targetFile, size_t bufferSize) : target (targetFile)
{
    if (target.isDirectory())
    {
        openError = "Could not write to a folder: " + target.getFullPathName();
        openErrorNumber = EISDIR;
        return;
    }

    temporary = std::make_unique<juce::TemporaryFile> (target, juce::TemporaryFile::useHiddenFile);
    const int fd = ::open (temporary->getFile().getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
    {
        openErrorNumber = errno;
        openError = "Could not open for writing: " + target.getFullPathName();
        return;
    }
    copyPermissions (target, fd);
    stream = std::make_unique<Stream> (fd, bufferSize);
}

AtomicFileWriter::~AtomicFileWriter()
{
    stream.reset(); // closed before the temporary file is deleted
}

bool AtomicFileWriter::isOpen() const noexcept
{
    return stream != nullptr;
}

juce::OutputStream& AtomicFileWriter::getStream()
{
    jassert (isOpen());
    return *stream;
}

std::unique_ptr<juce::OutputStream> AtomicFileWriter::createStreamForOwner()
{
    return std::make_unique<ForwardingStream> (getStream());
}

bool AtomicFileWriter::hasFailed() const noexcept
{
    return stream != nullptr && stream->failed();
}

bool AtomicFileWriter::commit (const juce::String& writeFailureMessage, juce::String& error)
{
    if (! isOpen())
    {
        error = openError;
        return false;
    }
    jassert (! committed);
    if (committed || ! stream->finish())
    {
        error = writeFailureMessage;
        return false;
    }
    // rename() replaces the target in one step: there is never a moment without a file.
    if (std::rename (temporary->getFile().getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
    {
        renameErrorNumber = errno;
        error = "Could not overwrite: " + target.getFullPathName();
        return false;
    }
    committed = true;
    return true;
}

juce::String AtomicFileWriter::getFailureReason() const
{
    if (! isOpen())
        return reasonFor (openErrorNumber);
    if (stream->failed())
        return reasonFor (stream->getErrorNumber());
    return reasonFor (renameErrorNumber);
}

juce::String AtomicFileWriter::saysWhy (const juce::String& failure) const
{
    const auto reason = openErrorNumber == EISDIR ? juce::String() : getFailureReason();
    if (reason.isEmpty())
        return failure;
    return failure + (failure.endsWithChar ('.') ? " " : ". ") + reason;
}

juce::String AtomicFileWriter::reasonFor (int errorNumber)
{
    switch (errorNumber)
    {
        case 0:
            return {};
        case ENOSPC:
            return "The disk is full.";
        case EDQUOT:
            return "Your disk quota is used up.";
        case EFBIG:
            return "The file is too large for this disk.";
        case EROFS:
            return "The disk is read-only.";
        case EACCES:
        case EPERM:
            return "The folder is read-only.";
        case ENOENT:
        case ENOTDIR:
            return "The folder does not exist.";
        case EISDIR:
            return "A folder has that name.";
        case ENAMETOOLONG:
            return "The file name is too long.";
        case EIO:
            return "The disk reported an error.";
        case EMFILE:
        case ENFILE:
            return "Too many files are open.";
        default:
            // The system's own words for the rare rest, as a sentence.
            return juce::String (std::strerror (errorNumber)).trimCharactersAtEnd (".") + ".";
    }
}
