/*
 * Writes ZIP project archives by hand, loads them through DocumentIO::loadDocument and checks what
 * the load leaves behind. deflated() and writeZip() let an entry inflate to one size while its
 * headers declare another, and the small string helpers build manifests whose lists sit at or past
 * a limit. The fixture's load() rewrites one file and loads it into a doc that already holds
 * audio. Refusal tests compare that audio and the dirty flag afterwards, while tests that expect
 * success inspect the effects, clips or samples now in doc. Heap limits are checked where HeapPeak
 * can measure.
 */
#include "document/AudioCodec.h"
#include "document/DocumentIO.h"
#include "effects/Overdub.h"
#include "effects/SpectralEdit.h"
#include "tests/document/DocumentTestSupport.h"
#include "tests/document/HeapPeak.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestSignals.h"
#include "tests/support/plugins/TestHost.h"

#include <gtest/gtest.h>

#include <zlib.h>

// Crafted projects that once overflowed the heap, ended the program or kept loading busy for
// minutes. Every archive is written here; the bombs are a few megabytes of deflate data that
// would inflate to gigabytes.
namespace
{
// The 64-bit type matters: 4 * 1024 * mebibyte is 2^32, which a 32-bit product could not hold.
constexpr juce::int64 mebibyte = 1 << 20;

// A raw deflate stream of prefix followed by `zeros` zero bytes, made without ever holding the
// zeros: after a full flush, every megabyte of zeros compresses to the same bytes.
std::string deflated (const std::string& prefix, juce::int64 zeros)
{
    // Zeroed allocator fields make zlib use its own default allocation functions.
    z_stream z {};
    // Negative window bits give raw deflate without a zlib header or trailer, which is the form a
    // ZIP entry of method 8 holds.
    EXPECT_EQ (deflateInit2 (&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out;
    std::vector<unsigned char> buffer (1 << 20);
    // Feeds one piece of input and returns the bytes it produced. A completely filled buffer may
    // mean that more output is pending, so the loop calls deflate again until some room is left
    // over.
    const auto run = [&] (const void* data, size_t size, int flush)
    {
        std::string produced;
        z.next_in = static_cast<Bytef*> (const_cast<void*> (data));
        z.avail_in = (uInt) size;
        do
        {
            z.next_out = buffer.data();
            z.avail_out = (uInt) buffer.size();
            deflate (&z, flush);
            produced.append (reinterpret_cast<const char*> (buffer.data()), buffer.size() - z.avail_out);
        } while (z.avail_out == 0);
        return produced;
    };

    // The full flush ends the prefix on a byte boundary and clears the match history, so the
    // blocks after it never refer back to the prefix.
    out += run (prefix.data(), prefix.size(), Z_FULL_FLUSH);
    const std::vector<char> megabyte ((size_t) mebibyte, 0);
    std::string block;
    for (juce::int64 done = 0; done < zeros; done += mebibyte)
    {
        const auto size = (size_t) std::min (mebibyte, zeros - done);
        // The first two megabytes are really compressed and later whole ones reuse the second
        // result; a shorter last piece gets a run of its own. For 300 MiB, two runs are made and
        // the block is appended 300 times.
        if (size < (size_t) mebibyte || done < 2 * mebibyte)
            block = run (megabyte.data(), size, Z_FULL_FLUSH);
        out += block;
    }
    // Writes the end-of-stream block. It fits after the repeated blocks because the last full
    // flush left the compressor on a byte boundary with no history, whatever number of copies was
    // appended.
    out += run (nullptr, 0, Z_FINISH);
    deflateEnd (&z);
    return out;
}

// One archive entry as it will lie in the file: data is already compressed when isDeflated is set,
// and nothing compares declaredSize with it.
struct RawEntry
{
    std::string name;
    std::string data;
    bool isDeflated = false;
    juce::uint32 declaredSize = 0; // what the archive says the entry inflates to
};

// An uncompressed entry whose declared size is true.
RawEntry stored (const std::string& name, const std::string& data)
{
    return { name, data, false, (juce::uint32) data.size() };
}

// A ZIP archive written field by field, so that its sizes can say what the test wants.
void writeZip (const juce::File& file, const std::vector<RawEntry>& entries)
{
    // out collects local headers and entry data while directory collects the matching central
    // records, which are appended once the last entry is written.
    juce::MemoryOutputStream out, directory;
    for (const auto& entry : entries)
    {
        // Taken before the local header is written, because the central record has to point at the
        // start of that header.
        const auto offset = (int) out.getPosition();
        const short method = entry.isDeflated ? 8 : 0;
        // Both headers share most of their fields in the same order, so one pass writes each of
        // them. The central record has one more field in front and five more before the name, the
        // last being the offset.
        for (auto* header : { &out, &directory })
        {
            const bool central = header == &directory;
            header->writeInt (central ? 0x02014b50 : 0x04034b50);
            if (central)
                header->writeShort (20);
            header->writeShort (20);
            header->writeShort (0);
            header->writeShort (method);
            header->writeInt (0); // time and date
            header->writeInt (0); // checksum, which the reader does not check
            header->writeInt ((int) entry.data.size());
            // The same claim goes into both headers, so they agree with each other even when they
            // are wrong about the data. 0xffffffff keeps its bit pattern through the cast.
            header->writeInt ((int) entry.declaredSize);
            header->writeShort ((short) entry.name.size());
            header->writeShort (0);
            if (central)
            {
                header->writeShort (0);
                header->writeShort (0);
                header->writeShort (0);
                header->writeInt (0);
                header->writeInt (offset);
            }
            header->write (entry.name.data(), entry.name.size());
        }
        out.write (entry.data.data(), entry.data.size());
    }
    // Must be read before the directory is appended, since the end record stores where the
    // directory begins.
    const auto directoryStart = (int) out.getPosition();
    out << directory;
    out.writeInt (0x06054b50);
    out.writeShort (0);
    out.writeShort (0);
    // The entry count appears twice, once for this disk and once for the whole archive; they are
    // equal in a single-file archive.
    out.writeShort ((short) entries.size());
    out.writeShort ((short) entries.size());
    out.writeInt ((int) directory.getDataSize());
    out.writeInt (directoryStart);
    out.writeShort (0);
    // A failed ASSERT returns from this function only, so load() would still go on to call
    // loadDocument.
    ASSERT_TRUE (file.replaceWithData (out.getData(), out.getDataSize()));
}

// Passing the length keeps zero bytes, which a conversion from a C string would stop at.
std::string bytesOf (const juce::MemoryBlock& block) { return std::string (static_cast<const char*> (block.getData()), block.getSize()); }

// The project codec's bytes for audio; the decoder tells the format from them, whatever the entry's name.
std::string losslessOf (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    juce::String codec;
    return bytesOf (AudioCodec::encodeAudioLossless (audio, sampleRate, codec));
}

// The header of a 32-bit float WAV file whose data chunk declares `frames` mono frames.
std::string floatWavHeader (juce::uint32 frames)
{
    // Makes a 44-byte header for 8000 Hz mono. The RIFF size counts what follows it, 36 header
    // bytes plus the data: 100 frames give 400 data bytes and a RIFF size of 436. Callers append
    // the samples themselves, so the declared length can differ from what is there.
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt ((int) (36 + frames * 4));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (3);
    out.writeShort (1);
    out.writeInt (8000);
    out.writeInt (32000);
    out.writeShort (4);
    out.writeShort (32);
    out.write ("data", 4);
    out.writeInt ((int) (frames * 4));
    return bytesOf (out.getMemoryBlock());
}

// The smallest manifest used here. Tests keep the entry name audio.flac even when the bytes are
// WAV.
const std::string manifest = R"({"version": 1, "audio": {"entry": "audio.flac"}})";

// Gives each test its own temporary folder and a document with known contents, so a refused load
// can be shown to have changed nothing.
class HostileProjectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = testsignals::makeTempFolder ("dorez-hostile-project");
        doc.setAudio (documenttest::gridAudio (1, 100), 8000.0, 16);
        // Starts from a clean state, so a dirty flag seen after a refused load must come from that
        // load.
        doc.markClean();
    }

    void TearDown() override { folder.deleteRecursively(); }

    // Can be called repeatedly within a test: the same file is replaced each time and the warnings
    // of the previous load are dropped, but doc keeps whatever the previous call left in it.
    bool load (const std::vector<RawEntry>& entries, juce::String& error)
    {
        const auto file = folder.getChildFile ("crafted.qel");
        writeZip (file, entries);
        warnings.clear();
        return DocumentIO::loadDocument (file, doc, *host.manager, selection, warnings, error);
    }

    // Declared before doc so that it is destroyed after it, since members are destroyed in reverse
    // order.
    testhost::FakeHost host;
    juce::File folder;
    AudioDocument doc;
    Selection selection;
    juce::StringArray warnings;
};
}

// Covers both directions of a false size: entries that claim the largest 32-bit size, and one that
// claims 100 bytes but inflates to gigabytes. The error text tells whether the manifest or the
// audio was refused.
TEST_F (HostileProjectTest, EntriesThatInflatePastTheirBoundAreRefusedInBoundedMemory)
{
    const juce::String corrupt ("The project manifest is corrupt.");
    const juce::String undecodable ("The project audio could not be decoded.");
    const auto audio = stored ("audio.flac", losslessOf (documenttest::gridAudio (2, 300), 44100.0));
    // Inflates to 4396 MiB, which is 300 MiB past 2^32. A size counted in 32 bits would wrap and
    // look like 300 MiB.
    const auto bomb = deflated ({}, 4 * 1024 * mebibyte + 300 * mebibyte);
    // Stops early if the repeated blocks did not stay small, because several cases below hold
    // their own copy.
    ASSERT_LT (bomb.size(), (size_t) 10 * mebibyte);

    struct Case
    {
        const char* name;
        std::vector<RawEntry> entries;
        juce::String error;
    };
    // Manifest cases carry good audio and audio cases carry a good manifest, so one entry alone
    // causes each refusal. In the last case 1u << 28 frames of 4 bytes declare 1 GiB, while the
    // 400 bytes present make 100 frames.
    const std::vector<Case> cases {
        { "a manifest of 4.3 GB of zeros", { audio, { "manifest.json", bomb, true, 0xffffffffu } }, corrupt },
        { "a manifest of 4.3 GB of zeros that says it is small", { audio, { "manifest.json", bomb, true, 100 } }, corrupt },
        { "a valid manifest padded with 12 MiB of spaces",
          { audio, { "manifest.json", deflated (manifest + std::string (12 * mebibyte, ' '), 0), true, (juce::uint32) (12 * mebibyte) } },
          corrupt },
        { "audio of 4.3 GB of zeros", { { "audio.flac", bomb, true, 0xffffffffu }, stored ("manifest.json", manifest) }, undecodable },
        { "WAV audio of 100 frames followed by 300 MB of zeros",
          { { "audio.flac", deflated (floatWavHeader (100) + std::string (400, '\0'), 300 * mebibyte), true, 0xffffffffu },
            stored ("manifest.json", manifest) },
          undecodable },
        { "WAV audio declaring 1 GiB of data that holds 400 bytes, in an entry said to be 4 GB",
          { { "audio.flac", deflated (floatWavHeader (1u << 28) + std::string (400, '\0'), 0), true, 0xffffffffu },
            stored ("manifest.json", manifest) },
          undecodable },
    };

    // Taken once, before the loop, so a change made by one case would also show in the cases after
    // it.
    const auto before = doc.copyRange (0, doc.getLength());
    for (const auto& c : cases)
    {
        documenttest::HeapPeak peak;
        juce::String error;
        EXPECT_FALSE (load (c.entries, error)) << c.name;
        EXPECT_EQ (error, c.error) << c.name;
        if (peak.available())
        {
            // 160 MiB is below the 300 MiB tail of the WAV case and far below the larger bombs, so
            // holding one of them fully inflated would fail here. The 12 MiB manifest is too small
            // for that and relies on the error check.
            EXPECT_LT (peak.bytes(), 160 * mebibyte) << c.name;
        }
        EXPECT_TRUE (testsignals::bitIdentical (doc.copyRange (0, doc.getLength()), before)) << c.name;
        EXPECT_FALSE (doc.dirty) << c.name;
    }

    // Within their bounds the same kinds of entry load: deflated audio and a deflated manifest.
    juce::String error;
    const auto wav = floatWavHeader (100) + std::string (400, '\0');
    // The WAV is 444 bytes and says so, while the manifest declares 0 and still has to load: a
    // wrong declared size is not by itself a reason for refusal. Its 1 MiB of padding must pass
    // where 12 MiB was refused.
    ASSERT_TRUE (load ({ { "audio.flac", deflated (wav, 0), true, (juce::uint32) wav.size() },
                         { "manifest.json", deflated (manifest + std::string (mebibyte, ' '), 0), true, 0 } },
                       error))
        << error;
    EXPECT_EQ (doc.getLength(), 100);
}

// Unlike a bad manifest or bad main audio, a bad clip does not fail the load. The effect stays in
// the list with a null source, which code using an Overdub has to expect.
TEST_F (HostileProjectTest, AnAssetThatInflatesPastItsBoundLeavesTheOverdubWithoutItsClip)
{
    const auto audio = stored ("audio.flac", losslessOf (documenttest::gridAudio (1, 300), 8000.0));
    const std::string effects = R"({"version": 1, "audio": {"entry": "audio.flac"}, "effects": [{"id": 1, "name": "Overdub",
        "params": [], "overdub": {"audioEntry": "assets/overdub_1.flac", "sourceRate": 8000, "sourceLabel": "bomb"}}]})";
    documenttest::HeapPeak peak;
    juce::String error;
    // The clip inflates to 4097 MiB, one MiB past what 32 bits can count.
    ASSERT_TRUE (load ({ audio, { "assets/overdub_1.flac", deflated ({}, 4 * 1024 * mebibyte + mebibyte), true, 0xffffffffu }, stored ("manifest.json", effects) },
                       error))
        << error;
    if (peak.available())
    {
        EXPECT_LT (peak.bytes(), 160 * mebibyte);
    }
    ASSERT_EQ (doc.effects.size(), 1u);
    const auto* overdub = dynamic_cast<const Overdub*> (doc.effects.front().effect.get());
    ASSERT_NE (overdub, nullptr);
    EXPECT_EQ (overdub->source, nullptr);
}

// Checks memory and result together: the long clip must stay within the heap limit and still
// render exactly what a short one would.
TEST_F (HostileProjectTest, AnOverdubConvertsOnlyWhatItsRegionPlays)
{
    // 2.7 M frames at 1 kHz over a 768 kHz document are 8.3 GB once converted; the region
    // plays ten samples of it.
    const auto clip = testsignals::constant (1, 2700000, 0.5f);
    const std::string effects = R"({"version": 1, "audio": {"entry": "audio.flac"}, "effects": [{"id": 1, "name": "Overdub",
        "params": [{"id": "mix", "value": 1}], "region": {"fullFile": false, "start": 20, "end": 30},
        "overdub": {"audioEntry": "assets/overdub_1.flac", "sourceRate": 1000, "sourceLabel": "long"}}]})";
    const auto audio = testsignals::constant (1, 100, 0.25f);
    documenttest::HeapPeak peak;
    juce::String error;
    ASSERT_TRUE (load ({ stored ("audio.flac", losslessOf (audio, 768000.0)), stored ("assets/overdub_1.flac", losslessOf (clip, 1000.0)),
                         stored ("manifest.json", effects) },
                       error))
        << error;
    if (peak.available())
    {
        // The clip itself is about 10.8 MB of floats at its own rate, so the limit leaves room for
        // decoding it but not for converting it whole.
        EXPECT_LT (peak.bytes(), 256 * mebibyte);
    }

    // The samples compared below depend on this rate, as the reference is applied at 768 kHz.
    EXPECT_EQ (doc.sampleRate, 768000.0);
    const auto rendered = doc.copyRenderedRange (0, doc.getLength());
    Overdub reference;
    // 4000 frames are ample: ten samples at 768 kHz last about 13 microseconds, a small fraction
    // of one frame at 1 kHz. Level, rate and mix match the manifest, so the clip length is the one
    // difference.
    reference.setSource (std::make_shared<const juce::AudioBuffer<float>> (juce::AudioBuffer<float> (testsignals::constant (1, 4000, 0.5f))), 1000.0, "short");
    reference.setParameter ("mix", 1.0f);
    auto expected = audio;
    // Works in place on a copy of the document's audio, so samples outside 20 to 30 must also
    // match the original bit for bit.
    reference.apply (expected, { 20, 30 }, 768000.0);
    EXPECT_TRUE (testsignals::bitIdentical (rendered, expected));
}

// No time is measured here; a render whose cost grows with corners times bins shows as a test that
// runs for minutes.
TEST_F (HostileProjectTest, APolygonOfManyCornersLoadsWithoutPayingForEveryCornerAtEveryBin)
{
    // 20,000 corners zigzagging over 60 s and the whole spectrum: a render that measured every
    // edge at every bin and frame would take minutes.
    std::string points;
    // Even corners lie at 10 Hz and odd ones at 3990 Hz, 3 ms apart. The last is at 19999 * 0.003
    // = 59.997 s, inside the 60 s of audio.
    for (int i = 0; i < 20000; ++i)
        points += (i == 0 ? "[" : ", [") + std::to_string (i * 0.003) + (i % 2 == 0 ? ", 10]" : ", 3990]");
    const auto region = [&] (const std::string& feathers)
    {
        return R"({"shape": "polygon", "startS": 0, "endS": 60, "lowHz": 10, "highHz": 3990, )" + feathers + R"(, "points": [)" + points + "]}";
    };
    // The same polygon goes in twice, once with hard edges and once feathered, so both ways of
    // drawing the mask are loaded.
    const auto effects = R"({"version": 1, "audio": {"entry": "audio.flac"}, "effects": [{"id": 1, "name": "Spectral Edit",
        "params": [{"id": "mode", "value": 2}], "region": {"fullFile": true, "start": 0, "end": 0}, "spectralMask": [)" +
        region (R"("featherHz": 0, "featherMs": 0)") + ", " + region (R"("featherHz": 50, "featherMs": 20)") + "]}]}";

    juce::String error;
    ASSERT_TRUE (load ({ stored ("audio.flac", losslessOf (testsignals::constant (1, 8000 * 60, 0.25f), 8000.0)),
                         stored ("manifest.json", effects) },
                       error))
        << error;
    const auto* edit = dynamic_cast<const SpectralEdit*> (doc.effects.front().effect.get());
    ASSERT_NE (edit, nullptr);
    EXPECT_EQ (edit->mask.regions.size(), 2u);
    // The corners must arrive in full: speed may not come from dropping some of them.
    EXPECT_EQ (edit->mask.regions.front().points.size(), 20000u);
}

namespace
{
// Builds a JSON array of equal items: 3 and "0" give [0, 0, 0], and a count of 0 gives [].
std::string repeated (int count, const std::string& item)
{
    std::string list = "[";
    for (int i = 0; i < count; ++i)
        list += (i == 0 ? "" : ", ") + item;
    return list + "]";
}

// A spectral edit whose mask holds `regions` polygons of `corners` corners each, zigzagging
// over one second between 10 and 20 Hz, so that they cross only a few bins.
std::string spectralEditWith (int regions, int corners)
{
    // Four corners give times 0, 0.25, 0.5 and 0.75 at 10, 20, 10 and 20 Hz. The cast to double
    // matters, as integer division would put each corner at time 0.
    std::string points = "[";
    for (int i = 0; i < corners; ++i)
        points += (i == 0 ? "[" : ", [") + std::to_string ((double) i / corners) + (i % 2 == 0 ? ", 10]" : ", 20]");
    points += "]";
    return R"({"id": 1, "name": "Spectral Edit", "params": [], "spectralMask": )" + repeated (regions, R"({"shape": "polygon", "points": )" + points + "}") + "}";
}

std::string withEffects (const std::string& list)
{
    return R"({"version": 1, "audio": {"entry": "audio.flac"}, "effects": )" + list + "}";
}

std::string objectOf (int members, const std::string& prefix)
{
    // Numbers the members so that their names differ: 3 and "k" give k0, k1 and k2.
    std::string object = "{";
    for (int i = 0; i < members; ++i)
        object += (i == 0 ? "\"" : ", \"") + prefix + std::to_string (i) + "\": 0";
    return object + "}";
}
}

// The counterpart of AProjectAtEveryBoundLoadsWithinTheMemoryBound: several cases here are one
// step past a count that loads there, so a changed limit needs both tests changed.
TEST_F (HostileProjectTest, ManifestsPastWhatALoadMayCostAreRefusedAsCorrupt)
{
    // Each of these costs the load work per item: a render pass per effect and per channel an
    // effect lists, a pass over every bin and frame per mask region and per corner, a search per
    // member of an object.
    const auto audio = stored ("audio.flac", losslessOf (documenttest::gridAudio (1, 8000), 8000.0));
    const std::string gain = R"({"name": "Gain", "params": [{"id": "db", "value": -1}]})";
    // Regions without corners, so that the number of regions is the one count that is too high.
    const auto emptyEdit = [] (int regions)
    {
        return R"({"name": "Spectral Edit", "params": [], "spectralMask": )" + repeated (regions, "{}") + "}";
    };
    const auto manifestWithObject = [] (const std::string& object)
    {
        return R"({"version": 1, "audio": {"entry": "audio.flac"}, "x": )" + object + "}";
    };
    struct Case
    {
        const char* name;
        std::string manifest;
    };
    // Some cases exceed a total rather than a single count. 64 regions of 1025 corners make
    // 65,600, although the region count is allowed and no region comes near 65,536 corners.
    // Likewise five objects of 1000 members each stay under 1024, but hold 5000 names together.
    // Listing channel 0 100,000 times shows that repeats count too, not just distinct channels.
    const std::vector<Case> cases {
        { "1001 effects", withEffects (repeated (1001, gain)) },
        { "a mask of 65 regions", withEffects ("[" + emptyEdit (65) + "]") },
        { "a mask of 65,537 corners", withEffects ("[" + spectralEditWith (1, 65537) + "]") },
        { "a mask of 65,600 corners over 64 regions", withEffects ("[" + spectralEditWith (64, 1025) + "]") },
        { "an effect listing 129 channels", withEffects (R"([{"name": "Gain", "params": [], "channels": )" + repeated (129, "0") + "}]") },
        { "an effect listing one channel 100,000 times", withEffects (R"([{"name": "Gain", "params": [], "channels": )" + repeated (100000, "0") + "}]") },
        { "an object of 1025 members", manifestWithObject (objectOf (1025, "k")) },
        { "an object of 200,000 members", manifestWithObject (objectOf (200000, "k")) },
        { "5000 names of members over five objects",
          manifestWithObject ("{" + std::string (R"("a": )") + objectOf (1000, "a") + R"(, "b": )" + objectOf (1000, "b") + R"(, "c": )" + objectOf (1000, "c") + R"(, "d": )" + objectOf (1000, "d") + R"(, "e": )" + objectOf (1000, "e") + "}") },
    };

    const auto before = doc.copyRange (0, doc.getLength());
    for (const auto& c : cases)
    {
        juce::String error;
        EXPECT_FALSE (load ({ audio, stored ("manifest.json", c.manifest) }, error)) << c.name;
        // One message serves for all these limits, so the case name is what identifies a failure.
        EXPECT_EQ (error, "The project manifest is corrupt.") << c.name;
        EXPECT_TRUE (testsignals::bitIdentical (doc.copyRange (0, doc.getLength()), before)) << c.name;
        EXPECT_FALSE (doc.dirty) << c.name;
    }
}

// Puts the limits on effects, regions, corners and object members into one manifest, which must
// still load.
TEST_F (HostileProjectTest, AProjectAtEveryBoundLoadsWithinTheMemoryBound)
{
    constexpr int frames = 8000;
    // The first effect has 64 regions of 1024 corners, 65,536 in total. The second has 64 plain
    // boxes whose feather is far wider than their 4000 Hz range.
    std::string list = "[" + spectralEditWith (64, 1024) + ", " +
        R"({"name": "Spectral Edit", "params": [], "spectralMask": )" +
        repeated (64, R"({"startS": 0, "endS": 1, "lowHz": 0, "highHz": 4000, "featherHz": 1000000, "featherMs": 0})") + "}";
    // Starts at 2 because two spectral edits are already in the list; 998 gains bring it to 1000
    // effects.
    for (int i = 2; i < 1000; ++i)
        list += R"(, {"name": "Gain", "params": [{"id": "db", "value": -0.01}]})";
    list += "]";
    auto manifestText = withEffects (list);
    // Index 1 is just after the opening brace, so the 1024-member object becomes the first member
    // of the manifest.
    manifestText.insert (1, R"("x": )" + objectOf (1024, "k") + ", ");

    documenttest::HeapPeak peak;
    juce::String error;
    ASSERT_TRUE (load ({ stored ("audio.flac", losslessOf (documenttest::gridAudio (1, frames), 8000.0)), stored ("manifest.json", manifestText) }, error))
        << error;
    if (peak.available())
    {
        // The allowance scales with the audio, but for 8000 frames that part is 4 * 8000 * 4 =
        // 128,000 bytes; the fixed 256 MiB makes up nearly the whole of it.
        EXPECT_LT (peak.bytes(), 4 * frames * (juce::int64) sizeof (float) + 256 * mebibyte);
    }
    EXPECT_EQ (doc.effects.size(), 1000u);
    const auto* edit = dynamic_cast<const SpectralEdit*> (doc.effects.front().effect.get());
    ASSERT_NE (edit, nullptr);
    EXPECT_EQ (edit->mask.regions.size(), 64u);
}

// Three layers are enough to show the sharing, because the source pointers themselves are compared
// rather than the samples.
TEST_F (HostileProjectTest, LayersNamingOneClipShareItsAudio)
{
    // A clip decoded once per layer would hold a thousand copies of it.
    const auto layer = R"({"name": "Overdub", "params": [], "region": {"fullFile": false, "start": 0, "end": 10},
        "overdub": {"audioEntry": "assets/clip.flac", "sourceRate": 8000}})";
    juce::String error;
    ASSERT_TRUE (load ({ stored ("audio.flac", losslessOf (documenttest::gridAudio (1, 100), 8000.0)),
                         stored ("assets/clip.flac", losslessOf (testsignals::constant (1, 4000, 0.5f), 16000.0)),
                         stored ("manifest.json", withEffects (repeated (3, layer))) },
                       error))
        << error;
    ASSERT_EQ (doc.effects.size(), 3u);
    const auto* first = dynamic_cast<const Overdub*> (doc.effects.front().effect.get());
    ASSERT_NE (first, nullptr);
    // Without this check, three layers that had all lost their clip would pass the comparison
    // below, as null equals null.
    ASSERT_NE (first->source, nullptr);
    // The clip was encoded at 16000 Hz while the manifest says 8000, so the rate found in the
    // audio has to win.
    EXPECT_EQ (first->sourceRate, 16000.0);
    for (const auto& instance : doc.effects)
    {
        const auto* overdub = dynamic_cast<const Overdub*> (instance.effect.get());
        ASSERT_NE (overdub, nullptr);
        // Equal pointers mean one buffer in memory; equal samples in separate buffers would fail.
        EXPECT_EQ (overdub->source, first->source);
        // The rate is kept per layer, so sharing the buffer does not by itself prove that later
        // layers took the corrected rate.
        EXPECT_EQ (overdub->sourceRate, 16000.0);
    }
}
