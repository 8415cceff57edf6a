/*
 * Checks that the project archive writer produces, byte for byte, the zip that JUCE's own builder
 * makes from the same entries, and that it reports failure when the output or a producer fails.
 * The helpers make repeatable contents and a producer that goes back to fill in its start, as a
 * coder does. Entries are queued first and the archive comes out in writeTo, so the blocks that
 * producers refer to must live until that call returns.
 */
#include "document/ProjectArchiveWriter.h"

#include <gtest/gtest.h>

namespace
{
struct Entry
{
    juce::String name;
    juce::MemoryBlock data;
    // 0 stores the data as it is; the deflated entries use 9. Streamed entries keep 0, because
    // addStreamed takes no level and the builder must store them too for the bytes to match.
    int compression = 0;
    bool streamed = false;
};

// Writes data as a coder does: its start left blank, the rest in uneven parts, then the start
// written once the rest is known.
ProjectArchiveWriter::Producer producerOf (const juce::MemoryBlock& data)
{
    // Holds a reference, not a copy: data must outlive each call of the producer.
    return [&data] (juce::OutputStream& out)
    {
        const auto size = data.getSize();
        const auto blank = std::min<size_t> (size, 40);
        const auto* bytes = static_cast<const char*> (data.getData());
        if (blank > 0 && ! out.writeRepeatedByte (0, blank))
            return false;
        for (size_t done = blank; done < size;)
        {
            // The step depends on the position, so the pieces differ in size: from 40 it writes 41
            // bytes, from 81 it writes 82, and so on, with the last cut to what remains.
            const auto count = std::min<size_t> (size - done, 1 + done % 70001);
            if (! out.write (bytes + done, count))
                return false;
            done += count;
        }
        // Kept so that the stream is left at its end again after the start is rewritten.
        const auto end = out.getPosition();
        return blank == 0 || (out.setPosition (0) && out.write (bytes, blank) && out.setPosition (end));
    };
}

juce::MemoryBlock randomBytes (size_t size, int seed)
{
    juce::MemoryBlock block (size);
    juce::Random random (seed);
    for (size_t i = 0; i < size; ++i)
        block[i] = (char) random.nextInt (256);
    return block;
}

juce::MemoryBlock textBytes (const juce::String& text)
{
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

// JUCE 7.0.5 copies an empty block through a null pointer.
juce::MemoryBlock copyOf (const juce::MemoryBlock& block)
{
    return block.isEmpty() ? juce::MemoryBlock() : juce::MemoryBlock (block);
}

std::string bytesOf (const juce::MemoryBlock& block)
{
    // The length is passed explicitly because the bytes may contain zeros, which would otherwise
    // end the string early.
    return block.isEmpty() ? std::string() : std::string ((const char*) block.getData(), block.getSize());
}
} // namespace

TEST (ProjectArchiveWriter, WritesTheBytesJucesBuilderWrites)
{
    const juce::Time time (2026, 11, 14, 23, 41, 37); // odd seconds, as the builder packs them
    const std::vector<Entry> entries {
        { "audio.flac", randomBytes (300001, 1), 0 },
        { "empty.bin", {}, 0 },
        { "manifest.json", textBytes (juce::String ("{\"app\": \"DOR EZ\", \"notes\": [") + juce::String::repeatedString ("1, ", 500) + "2]}"), 9 },
        { "assets/ir-1.f32.wav", randomBytes (5000, 2), 9 },
        { juce::String::fromUTF8 ("r\xc3\xa4ume/\xc3\xbc.json"), textBytes ("{}"), 9 },
        { "empty-deflated", {}, 9 },
        { "streamed.flac", randomBytes (ProjectArchiveWriter::headBytes * 3 + 17, 4), 0, true },
        { "streamed-short.wav", randomBytes (1000, 5), 0, true },
        { "streamed-empty.wav", {}, 0, true },
    };

    juce::ZipFile::Builder builder;
    ProjectArchiveWriter writer;
    for (const auto& entry : entries)
    {
        builder.addEntry (new juce::MemoryInputStream (copyOf (entry.data)), entry.compression, entry.name, time);
        if (entry.streamed)
            writer.addStreamed (entry.name, time, producerOf (entry.data));
        else
            writer.add (copyOf (entry.data), entry.name, entry.compression, time);
    }
    juce::MemoryOutputStream expected, actual;
    // writeString adds a terminating zero, so both archives begin at position 5.
    expected.writeString ("lead"); // an archive that does not start its stream
    actual.writeString ("lead");
    ASSERT_TRUE (builder.writeToStream (expected, nullptr));
    ASSERT_TRUE (writer.writeTo (actual));
    EXPECT_EQ (bytesOf (actual.getMemoryBlock()), bytesOf (expected.getMemoryBlock()));
}

TEST (ProjectArchiveWriter, AFailedWriteIsReported)
{
    ProjectArchiveWriter writer;
    writer.add (randomBytes (1000, 3), "audio.flac", 0, juce::Time::getCurrentTime());
    // A stream that takes nothing.
    struct Refusing : juce::OutputStream
    {
        void flush() override {}
        bool setPosition (juce::int64) override { return false; }
        juce::int64 getPosition() override { return 0; }
        bool write (const void*, size_t) override { return false; }
    } refusing;
    EXPECT_FALSE (writer.writeTo (refusing));
}

TEST (ProjectArchiveWriter, AStreamedEntryThatGoesBackPastItsHeadOrFailsFailsTheArchive)
{
    // Twice the head, so that the position 10 bytes past it still lies within what was written:
    // the seek goes back, not beyond the end.
    const auto data = randomBytes (ProjectArchiveWriter::headBytes * 2, 6);
    const std::vector<std::pair<const char*, ProjectArchiveWriter::Producer>> producers {
        { "rewrites past the head", [&data] (juce::OutputStream& out)
          {
              return out.write (data.getData(), data.getSize()) && out.setPosition ((juce::int64) ProjectArchiveWriter::headBytes + 10) && out.writeByte (1);
          } },
        { "fails", [] (juce::OutputStream& out)
          {
              // One byte goes out before the producer reports failure, so the entry has already
              // begun.
              return out.writeByte (1) && false;
          } },
    };
    for (const auto& [name, produce] : producers)
    {
        ProjectArchiveWriter writer;
        writer.addStreamed ("audio.flac", juce::Time::getCurrentTime(), produce);
        juce::MemoryOutputStream out;
        EXPECT_FALSE (writer.writeTo (out)) << name;
    }
}
