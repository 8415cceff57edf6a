#include "document/ProjectArchiveWriter.h"

#include <gtest/gtest.h>

namespace
{
struct Entry
{
    juce::String name;
    juce::MemoryBlock data;
    int compression = 0;
};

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
    };

    juce::ZipFile::Builder builder;
    ProjectArchiveWriter writer;
    for (const auto& entry : entries)
    {
        builder.addEntry (new juce::MemoryInputStream (copyOf (entry.data)), entry.compression, entry.name, time);
        writer.add (copyOf (entry.data), entry.name, entry.compression, time);
    }
    juce::MemoryOutputStream expected, actual;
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
