// A saved project is the archive JUCE's zip builder would write for the same entries, and its
// audio is coded exactly as a copy of the source would be.
#include "document/AudioCodec.h"
#include "document/DocumentIO.h"
#include "document/RenderedReading.h"
#include "effects/Gain.h"
#include "effects/Overdub.h"
#include "tests/document/DocumentTestSupport.h"
#include "tests/document/HeapPeak.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
std::string bytesOf (const juce::MemoryBlock& block)
{
    return block.isEmpty() ? std::string() : std::string ((const char*) block.getData(), block.getSize());
}

juce::uint32 littleEndianAt (const std::string& bytes, size_t at, int size)
{
    juce::uint32 value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | (juce::uint8) bytes[at + (size_t) i];
    return value;
}

// The archive with every entry's time and date zeroed, in its local header and its directory
// entry; the compression method of each entry in order.
std::string withoutTimes (std::string bytes, std::vector<int>& methods)
{
    size_t at = 0;
    while (at + 30 <= bytes.size() && littleEndianAt (bytes, at, 4) == 0x04034b50)
    {
        methods.push_back ((int) littleEndianAt (bytes, at + 8, 2));
        bytes.replace (at + 10, 4, 4, '\0');
        at += 30 + littleEndianAt (bytes, at + 26, 2) + littleEndianAt (bytes, at + 28, 2) + littleEndianAt (bytes, at + 18, 4);
    }
    while (at + 46 <= bytes.size() && littleEndianAt (bytes, at, 4) == 0x02014b50)
    {
        bytes.replace (at + 12, 4, 4, '\0');
        at += 46 + littleEndianAt (bytes, at + 28, 2) + littleEndianAt (bytes, at + 30, 2) + littleEndianAt (bytes, at + 32, 2);
    }
    return bytes;
}

// The same entries, in the same order and with the same compression, through JUCE's builder.
std::string rebuiltByJuce (const juce::File& project, const std::vector<int>& methods)
{
    juce::ZipFile zip (project);
    juce::ZipFile::Builder builder;
    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        juce::MemoryBlock data;
        std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (i));
        if (in != nullptr)
            in->readIntoMemoryBlock (data);
        builder.addEntry (new juce::MemoryInputStream (std::move (data)), methods[(size_t) i] == 8 ? 9 : 0, zip.getEntry (i)->filename,
                          juce::Time::getCurrentTime());
    }
    juce::MemoryOutputStream out;
    builder.writeToStream (out, nullptr);
    return bytesOf (out.getMemoryBlock());
}
} // namespace

TEST (ProjectSaveBytes, AProjectIsTheArchiveTheBuilderWritesOfTheSourcesCoding)
{
    const auto folder = testsignals::makeTempFolder ("dorez-project-bytes");
    const auto target = folder.getChildFile ("Session.qel");
    const std::pair<const char*, juce::AudioBuffer<float>> sources[] = {
        { "audio.flac", documenttest::gridAudio (2, 30011) },
        { "audio.f32.wav", testsignals::noise (3, 20000, 0.9f) },
        { "audio.flac", documenttest::gridAudio (2, 250007) }, // longer than a block, in pieces
        { "audio.f32.wav", testsignals::noise (2, 100003, 0.9f) },
    };
    for (const auto& [entry, audio] : sources)
    {
        AudioDocument doc;
        doc.setAudio (audio, 48000.0, 24);
        Gain gain;
        doc.applyEffect (gain, { 0, 1000 }, {});
        doc.addAnnotation (100, 2000, "a note", "me");
        if (audio.getNumSamples() > 50000)
            doc.deleteSelection ({ 40000, 41234 });
        juce::String error;
        ASSERT_TRUE (DocumentIO::saveDocument (doc, target, { 10, 20 }, error)) << error;

        juce::MemoryBlock saved;
        ASSERT_TRUE (target.loadFileAsData (saved));
        std::vector<int> methods, rebuiltMethods;
        const auto savedBytes = withoutTimes (bytesOf (saved), methods);
        ASSERT_EQ (methods, std::vector<int> ({ 0, 8 })) << entry;
        EXPECT_EQ (savedBytes, withoutTimes (rebuiltByJuce (target, methods), rebuiltMethods)) << entry;

        // The audio entry is the coding of a copy of the source, as saving made it before.
        juce::String codec;
        const auto coded = AudioCodec::encodeAudioLossless (doc.copyRange (0, doc.getLength()), doc.sampleRate, codec);
        juce::ZipFile zip (target);
        juce::MemoryBlock stored;
        std::unique_ptr<juce::InputStream> (zip.createStreamForEntry (zip.getIndexOfFileName (entry)))->readIntoMemoryBlock (stored);
        EXPECT_EQ (bytesOf (stored), bytesOf (coded)) << entry;
    }
    folder.deleteRecursively();
}

// An overdub's clip is coded as the archive is written, off the message thread like the source,
// whether it is a buffer of its own or another file's audio in pieces: preparing the save codes
// and copies nothing, and the entries are the codings of the clips' samples the save made before.
TEST (ProjectSaveBytes, AnOverdubsClipIsCodedAsTheArchiveIsWritten)
{
    const auto folder = testsignals::makeTempFolder ("dorez-project-clips");
    const auto target = folder.getChildFile ("Session.qel");
    AudioDocument doc;
    doc.setAudio (documenttest::gridAudio (2, 30011), 48000.0, 24);
    SourceAudio otherFile;
    otherFile.replace (documenttest::gridAudio (2, 250'000));
    otherFile.splice (100'000, 5000, {});
    ASSERT_GT (otherFile.version().numPieces(), 1u);
    struct Clip
    {
        juce::AudioBuffer<float> samples;
        const char* extension;
    };
    const Clip clips[] = {
        { documenttest::gridAudio (2, 250'000), ".flac" },
        { testsignals::noise (1, 240'000, 0.9f), ".f32.wav" },
        { otherFile.toBuffer(), ".flac" },
    };
    juce::StringArray entries { "audio.flac" };
    for (const auto& clip : clips)
    {
        Overdub overdub;
        if (&clip == &clips[2])
            overdub.setSource (RenderedReading::asClip (otherFile.share()), 44100.0, "Other file");
        else
            overdub.setSource (std::make_shared<const juce::AudioBuffer<float>> (clip.samples), 44100.0, "Take");
        const auto id = doc.applyEffect (overdub, { 0, 20000 }, {});
        entries.add ("assets/overdub_" + juce::String (id) + clip.extension);
    }
    entries.add ("manifest.json");

    const documenttest::HeapPeak peak;
    const auto prepared = DocumentIO::prepareSave (doc, target, {});
    if (peak.available())
    {
        EXPECT_LT (peak.bytes(), 256 * 1024);
    }
    bool written = false;
    juce::String error;
    std::thread writer ([&]
                        { written = DocumentIO::writeSave (*prepared, error); });
    writer.join();
    ASSERT_TRUE (written) << error;

    juce::ZipFile zip (target);
    juce::StringArray names;
    for (int i = 0; i < zip.getNumEntries(); ++i)
        names.add (zip.getEntry (i)->filename);
    EXPECT_EQ (names, entries);
    juce::MemoryBlock saved;
    ASSERT_TRUE (target.loadFileAsData (saved));
    std::vector<int> methods, rebuiltMethods;
    const auto savedBytes = withoutTimes (bytesOf (saved), methods);
    EXPECT_EQ (methods, std::vector<int> ({ 0, 0, 0, 0, 8 }));
    EXPECT_EQ (savedBytes, withoutTimes (rebuiltByJuce (target, methods), rebuiltMethods));
    const auto manifest = juce::JSON::parse (std::unique_ptr<juce::InputStream> (zip.createStreamForEntry (zip.getIndexOfFileName ("manifest.json")))->readEntireStreamAsString());
    for (int i = 0; i < 3; ++i)
    {
        const auto& entry = entries[i + 1];
        juce::String codec;
        const auto coded = AudioCodec::encodeAudioLossless (clips[i].samples, 44100.0, codec);
        juce::MemoryBlock stored;
        std::unique_ptr<juce::InputStream> (zip.createStreamForEntry (zip.getIndexOfFileName (entry)))->readIntoMemoryBlock (stored);
        EXPECT_EQ (bytesOf (stored), bytesOf (coded)) << entry;
        EXPECT_EQ (manifest["effects"][i]["overdub"]["audioEntry"].toString(), entry);
    }
    folder.deleteRecursively();
}
