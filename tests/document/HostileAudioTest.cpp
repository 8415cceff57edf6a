#include "document/AudioCodec.h"
#include "document/AudioDocument.h"
#include "document/AudioExport.h"
#include "document/AudioFileReading.h"
#include "document/Mp3Encoder.h"
#include "document/PlatformAudioFormat.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

// Crafted and damaged audio files: each one once crashed, hung or exhausted memory in a
// reader. The bytes are built here, so no binary fixture lives in the repository.
namespace
{
// Little- and big-endian byte writers for the crafted headers.
struct Bytes
{
    juce::MemoryOutputStream out;

    Bytes& tag (const char* fourCC)
    {
        out.write (fourCC, 4);
        return *this;
    }
    Bytes& le16 (int v)
    {
        out.writeShort ((short) v);
        return *this;
    }
    Bytes& le32 (juce::int64 v)
    {
        out.writeInt ((int) (juce::uint32) v);
        return *this;
    }
    Bytes& be16 (int v)
    {
        out.writeShortBigEndian ((short) v);
        return *this;
    }
    Bytes& be32 (juce::int64 v)
    {
        out.writeIntBigEndian ((int) (juce::uint32) v);
        return *this;
    }
    Bytes& raw (const juce::MemoryBlock& block)
    {
        out.write (block.getData(), block.getSize());
        return *this;
    }
    Bytes& text (const juce::String& s)
    {
        out.write (s.toRawUTF8(), s.getNumBytesAsUTF8());
        return *this;
    }
    Bytes& zeros (size_t n)
    {
        out.writeRepeatedByte (0, n);
        return *this;
    }
    juce::MemoryBlock block() { return out.getMemoryBlock(); }
};

struct WavFmt
{
    int format = 1;
    int channels = 1;
    juce::int64 rate = 44100;
    int bits = 16;
    juce::int64 bytesPerSecond = -1; // -1: derived from the other fields
    bool extensible = false;         // WAVE_FORMAT_EXTENSIBLE with a PCM sub-format
    juce::uint32 channelMask = 0x3f; // of an extensible header
};

juce::MemoryBlock chunk (const char* id, const juce::MemoryBlock& body, juce::int64 declaredLength = -1)
{
    Bytes b;
    b.tag (id).le32 (declaredLength >= 0 ? declaredLength : (juce::int64) body.getSize()).raw (body);
    return b.block();
}

// A RIFF/WAVE file: fmt, the chunks given, then a data chunk that may claim more than it holds.
juce::MemoryBlock wavFile (const WavFmt& fmt, const juce::MemoryBlock& data, juce::int64 declaredDataBytes = -1,
                           const juce::MemoryBlock& chunksBeforeData = {}, const juce::MemoryBlock& chunksAfterData = {})
{
    const int blockAlign = (fmt.channels & 0xffff) * fmt.bits / 8;
    Bytes fmtBody;
    fmtBody.le16 (fmt.format).le16 (fmt.channels).le32 (fmt.rate).le32 (fmt.bytesPerSecond >= 0 ? fmt.bytesPerSecond : fmt.rate * blockAlign).le16 (blockAlign).le16 (fmt.bits);
    if (fmt.extensible)
        fmtBody.le16 (22).le16 (fmt.bits).le32 (fmt.channelMask).le32 (1).le32 (0x00100000).le32 (0xaa000080).le32 (0x719b3800);

    Bytes body;
    body.tag ("WAVE").raw (chunk ("fmt ", fmtBody.block())).raw (chunksBeforeData).raw (chunk ("data", data, declaredDataBytes)).raw (chunksAfterData);
    Bytes file;
    file.tag ("RIFF").le32 ((juce::int64) body.out.getDataSize()).raw (body.block());
    return file.block();
}

// 16-bit little-endian samples counting up from 1, interleaved.
juce::MemoryBlock pcm16 (int channels, int frames)
{
    Bytes b;
    for (int i = 0; i < frames * channels; ++i)
        b.le16 (i + 1);
    return b.block();
}

// An 80-bit extended float, as AIFF stores its rate.
juce::MemoryBlock extendedRate (juce::uint32 rate)
{
    int exponent = 31;
    while (exponent > 0 && (rate & (1u << exponent)) == 0)
        --exponent;
    Bytes b;
    b.be16 (16383 + exponent).be32 ((juce::int64) rate << (31 - exponent)).be32 (0);
    return b.block();
}

struct AiffComm
{
    int channels = 1;
    juce::int64 frames = 0;
    int bits = 16;
    juce::uint32 rate = 44100;
};

juce::MemoryBlock aiffFile (const AiffComm& comm, const juce::MemoryBlock* soundData,
                            juce::int64 declaredSoundBytes = -1, const juce::MemoryBlock& otherChunks = {})
{
    Bytes commBody;
    commBody.be16 (comm.channels).be32 (comm.frames).be16 (comm.bits).raw (extendedRate (comm.rate));
    Bytes body;
    body.tag ("AIFF").tag ("COMM").be32 (18).raw (commBody.block()).raw (otherChunks);
    if (soundData != nullptr)
    {
        const auto length = declaredSoundBytes >= 0 ? declaredSoundBytes : (juce::int64) soundData->getSize() + 8;
        body.tag ("SSND").be32 (length).be32 (0).be32 (0).raw (*soundData);
    }
    Bytes file;
    file.tag ("FORM").be32 ((juce::int64) body.out.getDataSize()).raw (body.block());
    return file.block();
}

juce::MemoryBlock be16Samples (int channels, int frames)
{
    Bytes b;
    for (int i = 0; i < frames * channels; ++i)
        b.be16 (i + 1);
    return b.block();
}

juce::MemoryBlock randomBytes (size_t size, juce::int64 seed)
{
    juce::MemoryBlock block (size);
    juce::Random random (seed);
    for (size_t i = 0; i < size; ++i)
        static_cast<unsigned char*> (block.getData())[i] = (unsigned char) random.nextInt (256);
    return block;
}

juce::MemoryBlock firstBytes (const juce::MemoryBlock& block, size_t count)
{
    return juce::MemoryBlock (block.getData(), std::min (count, block.getSize()));
}

class HostileFiles : public ::testing::Test
{
protected:
    void SetUp() override { folder = testsignals::makeTempFolder ("hostile"); }
    void TearDown() override { folder.deleteRecursively(); }

    juce::File write (const juce::String& name, const juce::MemoryBlock& bytes)
    {
        const auto file = folder.getChildFile (name);
        EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        return file;
    }

    // A document holding known audio; a refused load must leave all of it as it was.
    static void fill (AudioDocument& doc) { doc.setAudio (testsignals::constant (2, 100, 0.25f), 22050.0, 16); }

    static void expectUnchanged (const AudioDocument& doc, const juce::String& name)
    {
        EXPECT_EQ (doc.source.getNumChannels(), 2) << name;
        EXPECT_EQ (doc.source.getNumSamples(), 100) << name;
        EXPECT_EQ (doc.sampleRate, 22050.0) << name;
    }

    juce::File folder;
};

struct HostileCase
{
    const char* name;
    juce::MemoryBlock bytes;
};

std::vector<HostileCase> refusedFiles()
{
    std::vector<HostileCase> cases;
    const auto someData = pcm16 (1, 8);

    // JUCE reads the channel count as a signed short; the negative count reached the buffer.
    for (int channels : { 32768, 65535 })
    {
        WavFmt fmt;
        fmt.channels = channels;
        cases.push_back ({ "wav with a negative channel count", wavFile (fmt, juce::MemoryBlock (8, true)) });
    }
    // A frame larger than the readers' scratch buffer made them loop forever.
    {
        WavFmt fmt;
        fmt.channels = 3000;
        cases.push_back ({ "wav of 3000 channels", wavFile (fmt, juce::MemoryBlock (6000 * 2, true)) });
        AiffComm comm;
        comm.channels = 3000;
        comm.frames = 2;
        const juce::MemoryBlock sound (12000, true);
        cases.push_back ({ "aiff of 3000 channels", aiffFile (comm, &sound) });
    }
    // Naming more discrete channels than a channel set can number (found by the fuzzer).
    {
        WavFmt fmt;
        fmt.format = 0xfffe;
        fmt.extensible = true;
        fmt.channels = 262;
        cases.push_back ({ "extensible wav of 262 channels", wavFile (fmt, juce::MemoryBlock (262 * 2, true)) });
    }
    // Dividing INT_MIN by -1 while guessing a frame size from a nonsense bit depth.
    {
        WavFmt fmt;
        fmt.rate = 0xffffffff;
        fmt.bits = 0xffff;
        fmt.bytesPerSecond = 0x80000000;
        cases.push_back ({ "wav with a negative rate and odd depth", wavFile (fmt, someData) });
    }
    // Rates outside what a document can play or process.
    for (juce::int64 rate : { 1LL, 999LL, 4000000LL, 0x80000000LL })
    {
        WavFmt fmt;
        fmt.rate = rate;
        cases.push_back ({ "wav at an unusable rate", wavFile (fmt, someData) });
    }
    // Depths the PCM readers cannot decode came back as silence or divided by zero.
    {
        WavFmt fmt;
        fmt.bits = 12;
        cases.push_back ({ "wav of 12 bits", wavFile (fmt, someData) });
        AiffComm comm;
        comm.bits = 0;
        comm.frames = 4;
        cases.push_back ({ "aiff of 0 bits", aiffFile (comm, &someData) });
    }
    // Without a sound chunk the AIFF reader read its own header as samples.
    {
        AiffComm comm;
        comm.frames = 100;
        cases.push_back ({ "aiff without sound data", aiffFile (comm, nullptr) });
    }
    // A header claiming 2^31 frames over no data at all opened as 12 hours of silence (a WAV
    // claiming more than 2^31 - 1 is refused with the length limit instead, see
    // LongerThanADocumentHoldsIsRefusedWithTheLimit).
    {
        WavFmt fmt;
        fmt.bits = 8;
        cases.push_back ({ "wav claiming 2^31 - 1 frames", wavFile (fmt, {}, 0x7fffffff) });
        AiffComm comm;
        comm.frames = 0x7fffffff;
        const juce::MemoryBlock none;
        cases.push_back ({ "aiff claiming 2^31 frames", aiffFile (comm, &none, 0x7ffffff0) });
    }
    // Vorbis inside WAV went to a second reader that trusts its header.
    {
        WavFmt fmt;
        fmt.format = 0x674f;
        cases.push_back ({ "wav holding ogg vorbis", wavFile (fmt, someData) });
    }
    cases.push_back ({ "random bytes", randomBytes (20000, 7) });
    cases.push_back ({ "empty", {} });
    return cases;
}
}

TEST_F (HostileFiles, RefusedFilesLeaveTheDocumentAsItWas)
{
    for (const auto& c : refusedFiles())
    {
        for (const auto* extension : { ".wav", ".aif", ".mp3", ".flac" })
        {
            const auto file = write (juce::String ("hostile") + extension, c.bytes);
            AudioDocument doc;
            fill (doc);
            juce::String error;
            EXPECT_FALSE (doc.loadWav (file, error)) << c.name << extension;
            EXPECT_TRUE (error.startsWith ("Could not read: " + file.getFullPathName())) << c.name << ": " << error;
            expectUnchanged (doc, c.name);
        }

        const auto before = std::make_shared<juce::AudioBuffer<float>> (testsignals::constant (3, 10, 0.5f));
        auto out = before;
        double rate = 1234.0;
        EXPECT_FALSE (AudioCodec::decodeAudio (c.bytes, out, rate)) << c.name;
        EXPECT_EQ (out, before) << c.name;
        EXPECT_EQ (rate, 1234.0) << c.name;
    }
}

TEST_F (HostileFiles, TooManyChannelsIsExplained)
{
    WavFmt fmt;
    fmt.channels = AudioFileReading::maxChannels + 1;
    const auto file = write ("wide.wav", wavFile (fmt, juce::MemoryBlock ((size_t) fmt.channels * 2 * 4, true)));
    AudioDocument doc;
    juce::String error;
    EXPECT_FALSE (doc.loadWav (file, error));
    EXPECT_EQ (error, "Could not read: " + file.getFullPathName() + ". It has more than the " + juce::String (AudioFileReading::maxChannels) + " channels a document can hold.");

    // The limit itself opens.
    fmt.channels = AudioFileReading::maxChannels;
    const auto widest = write ("widest.wav", wavFile (fmt, pcm16 (fmt.channels, 3)));
    ASSERT_TRUE (doc.loadWav (widest, error)) << error;
    EXPECT_EQ (doc.source.getNumChannels(), AudioFileReading::maxChannels);
    EXPECT_EQ (doc.source.getNumSamples(), 3);
}

TEST_F (HostileFiles, TooManyChannelsInAnyHeaderGiveTheSameReason)
{
    // A plain WAV header, an extensible one (refused before JUCE names its channels) and AIFF,
    // also with a channel count JUCE reads as negative.
    const int wide = AudioFileReading::maxChannels + 1;
    WavFmt plain;
    plain.channels = wide;
    WavFmt extensible = plain;
    extensible.format = 0xfffe;
    extensible.extensible = true;
    AiffComm comm;
    comm.channels = wide;
    comm.frames = 2;
    const auto sound = be16Samples (wide, 2);
    AiffComm negative = comm;
    negative.channels = 65535;
    const std::vector<std::pair<const char*, juce::MemoryBlock>> cases {
        { "plain.wav", wavFile (plain, pcm16 (wide, 2)) },
        { "extensible.wav", wavFile (extensible, pcm16 (wide, 2)) },
        { "wide.aif", aiffFile (comm, &sound) },
        { "negative.aif", aiffFile (negative, &sound) },
    };
    for (const auto& [name, bytes] : cases)
    {
        const auto file = write (name, bytes);
        AudioDocument doc;
        fill (doc);
        juce::String error;
        EXPECT_FALSE (doc.loadWav (file, error)) << name;
        EXPECT_EQ (error, "Could not read: " + file.getFullPathName() + ". It has more than the " + juce::String (AudioFileReading::maxChannels) + " channels a document can hold.") << name;
        expectUnchanged (doc, name);
    }
}

TEST_F (HostileFiles, AnExtensibleChannelMaskWithItsTopBitSetOpens)
{
    // The top bit alone once reached JUCE as INT_MIN, whose negation is undefined.
    struct Case
    {
        juce::uint32 mask;
        int channels;
        juce::AudioChannelSet layout;
    };
    const std::vector<Case> cases {
        { 0x80000000u, 2, juce::AudioChannelSet::stereo() },
        { 0x80000003u, 2, juce::AudioChannelSet::stereo() },
        { 0xffffffffu, 2, {} },
        { 0x80000000u, 3, juce::AudioChannelSet::discreteChannels (3) },
    };
    for (const auto& c : cases)
    {
        WavFmt fmt;
        fmt.format = 0xfffe;
        fmt.extensible = true;
        fmt.channels = c.channels;
        fmt.channelMask = c.mask;
        const auto file = write ("mask.wav", wavFile (fmt, pcm16 (c.channels, 5)));
        AudioDocument doc;
        juce::String error;
        ASSERT_TRUE (doc.loadWav (file, error)) << error;
        EXPECT_EQ (doc.source.getNumChannels(), c.channels) << c.mask;
        EXPECT_EQ (doc.source.getNumSamples(), 5) << c.mask;
        if (! c.layout.isDisabled())
        {
            EXPECT_EQ (doc.getChannelLayout(), c.layout) << c.mask;
        }
    }
}

TEST_F (HostileFiles, TruncatedPcmOpensWithTheFramesItHolds)
{
    // 1000 stereo frames declared, 500 and a half present.
    const auto full = pcm16 (2, 1000);
    const auto held = firstBytes (full, 500 * 4 + 2);
    WavFmt fmt;
    fmt.channels = 2;
    const AiffComm comm { 2, 1000, 16, 44100 };
    const auto bigEndian = be16Samples (2, 1000);
    const auto heldBigEndian = firstBytes (bigEndian, 500 * 4 + 2);
    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
    };
    const std::vector<Case> cases {
        { "cut.wav", wavFile (fmt, held, (juce::int64) full.getSize()) },
        { "cut.aif", aiffFile (comm, &heldBigEndian, (juce::int64) bigEndian.getSize() + 8) },
    };
    for (const auto& c : cases)
    {
        AudioDocument doc;
        juce::String error;
        ASSERT_TRUE (doc.loadWav (write (c.name, c.bytes), error)) << c.name << ": " << error;
        ASSERT_EQ (doc.source.getNumSamples(), 500) << c.name;
        EXPECT_EQ (doc.source.getSample (0, 499), (float) (999) / 32768.0f) << c.name;
        EXPECT_EQ (doc.source.getSample (1, 499), (float) (1000) / 32768.0f) << c.name;
    }

    // Cut in a later block of a long file: every frame before the cut survives.
    WavFmt mono;
    const auto longData = pcm16 (1, 150000);
    AudioDocument doc;
    juce::String error;
    ASSERT_TRUE (doc.loadWav (write ("long.wav", wavFile (mono, firstBytes (longData, 2 * 140001 + 1), (juce::int64) longData.getSize())), error)) << error;
    ASSERT_EQ (doc.source.getNumSamples(), 140001);
    EXPECT_EQ (doc.source.getSample (0, 140000), (float) (juce::int16) 140001 / 32768.0f);
}

TEST_F (HostileFiles, MetadataChunksCannotHangOrExhaustTheReader)
{
    const auto data = pcm16 (1, 50);
    WavFmt fmt;
    const auto deepXml = juce::String::repeatedString ("<a>", 100000);
    const juce::MemoryBlock xml (deepXml.toRawUTF8(), deepXml.getNumBytesAsUTF8());
    Bytes adtl;
    adtl.tag ("adtl").tag ("labl").le32 (5).le32 (1).raw (juce::MemoryBlock ("x", 1));
    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
    };
    const std::vector<Case> cases {
        // calloc of 4 GB for the broadcast extension.
        { "huge bext", wavFile (fmt, data, -1, {}, chunk ("bext", juce::MemoryBlock (16, true), 0xfffffff0)) },
        { "huge smpl", wavFile (fmt, data, -1, {}, chunk ("smpl", juce::MemoryBlock (16, true), 0xfffffff0)) },
        // An odd-length list at the very end, without its pad byte, spun forever.
        { "unpadded list", wavFile (fmt, data, -1, {}, chunk ("LIST", adtl.block())) },
        // Nested XML recursed until the stack ran out.
        { "deep iXML", wavFile (fmt, data, -1, chunk ("iXML", xml)) },
    };
    for (const auto& c : cases)
    {
        AudioDocument doc;
        juce::String error;
        ASSERT_TRUE (doc.loadWav (write ("meta.wav", c.bytes), error)) << c.name << ": " << error;
        EXPECT_EQ (doc.source.getNumSamples(), 50) << c.name;
    }

    // Apple loop categories were scanned three bytes at a time past their end.
    const AiffComm comm { 1, 50, 16, 44100 };
    const auto sound = be16Samples (1, 50);
    Bytes cate;
    cate.tag ("cate").be32 (5).zeros (4).text ("A").zeros (1);
    AudioDocument doc;
    juce::String error;
    ASSERT_TRUE (doc.loadWav (write ("loop.aif", aiffFile (comm, &sound, -1, cate.block())), error)) << error;
    EXPECT_EQ (doc.source.getNumSamples(), 50);
}

namespace
{
// Whole 24-bit steps, so the codec stores them as FLAC.
juce::AudioBuffer<float> steps24 (int channels, int frames)
{
    juce::AudioBuffer<float> audio (channels, frames);
    juce::Random random (5);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            audio.setSample (c, i, (float) (random.nextInt (1 << 20) - (1 << 19)) / 8388608.0f);
    return audio;
}

juce::MemoryBlock flacOf (const juce::AudioBuffer<float>& audio)
{
    juce::String codec;
    auto block = AudioCodec::encodeAudioLossless (audio, 48000.0, codec);
    EXPECT_EQ (codec, "flac24");
    return block;
}

// Rewrites the 36-bit sample total of a FLAC file's STREAMINFO block.
juce::MemoryBlock withFlacTotal (juce::MemoryBlock flac, juce::uint64 total)
{
    auto* bytes = static_cast<unsigned char*> (flac.getData());
    juce::uint64 packed = 0;
    for (int i = 0; i < 8; ++i)
        packed = (packed << 8) | bytes[18 + i];
    packed = (packed & ~((juce::uint64 (1) << 36) - 1)) | total;
    for (int i = 7; i >= 0; --i, packed >>= 8)
        bytes[18 + i] = (unsigned char) (packed & 0xff);
    return flac;
}

// An MPEG-1 layer III stream of silent mono frames behind an Info frame that claims
// frameCount frames.
juce::MemoryBlock mp3WithInfoFrameCount (juce::int64 frameCount, int silentFrames)
{
    constexpr int frameBytes = 417; // 128 kbit/s at 44100 Hz, no padding
    Bytes b;
    b.tag ("\xff\xfb\x90\xc0").zeros (17).tag ("Info").be32 (1).be32 (frameCount).zeros (frameBytes - 33);
    for (int i = 0; i < silentFrames; ++i)
        b.tag ("\xff\xfb\x90\xc0").zeros (frameBytes - 4);
    return b.block();
}
}

TEST_F (HostileFiles, CompressedLengthsComeFromTheDataNotTheHeader)
{
    // A FLAC header claiming 2^31 - 1 frames over a few thousand.
    const auto audio = steps24 (2, 3000);
    const auto bomb = withFlacTotal (flacOf (audio), 0x7fffffff);
    AudioDocument doc;
    juce::String error;
    ASSERT_TRUE (doc.loadWav (write ("bomb.flac", bomb), error)) << error;
    EXPECT_TRUE (testsignals::bitIdentical (doc.source.toBuffer(), audio));

    // An MP3 Info frame claiming 0x7fffffff frames over four silent ones.
    const auto mp3 = write ("bomb.mp3", mp3WithInfoFrameCount (0x7fffffff, 4));
    if (doc.loadWav (mp3, error))
    {
        EXPECT_LE (doc.source.getNumSamples(), 4 * 1152);
        EXPECT_EQ (doc.source.toBuffer().getMagnitude (0, doc.source.getNumSamples()), 0.0f);
    }
}

// A header that counts more frames than a document holds is refused before anything is
// decoded or sized from it, with the limit in the program's words: the file is not damaged.
TEST_F (HostileFiles, LongerThanADocumentHoldsIsRefusedWithTheLimit)
{
    WavFmt byteMono;
    byteMono.bits = 8;
    byteMono.rate = 48000;
    AiffComm longAiff;
    longAiff.channels = 2;
    longAiff.frames = 0x90000000;
    const auto sound = be16Samples (2, 8);
    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        juce::int64 frames;
        double rate;
    };
    const std::vector<Case> cases {
        { "long.wav", wavFile (byteMono, juce::MemoryBlock (1000, true), 0xffffff00), 0xffffff00, 48000.0 },
        { "long.flac", withFlacTotal (flacOf (steps24 (2, 3000)), 3000000000), 3000000000, 48000.0 },
        { "long.aif", aiffFile (longAiff, &sound), 0x90000000, 44100.0 },
        { "2^31 frames over no data.wav", wavFile (WavFmt { 1, 1, 44100, 8 }, {}, 0x80000000), 0x80000000, 44100.0 },
    };
    for (const auto& c : cases)
    {
        AudioDocument doc;
        fill (doc);
        juce::String error;
        EXPECT_FALSE (doc.loadWav (write (c.name, c.bytes), error)) << c.name;
        EXPECT_EQ (error, AudioFileReading::tooLongToOpen (c.frames, c.rate)) << c.name;
        expectUnchanged (doc, c.name);
    }
    EXPECT_EQ (AudioFileReading::tooLongToOpen (0xffffff00, 48000.0),
               "This recording is too long to open: DOR EZ holds at most 2,147,483,647 frames per file (12 h 25 min at 48 kHz); this one has 4,294,967,040.");
    EXPECT_EQ (AudioFileReading::tooLongToOpen (-1, 44100.0),
               "This recording is too long to open: DOR EZ holds at most 2,147,483,647 frames per file (13 h 31 min at 44.1 kHz); this one has more.");
}

TEST_F (HostileFiles, TruncatedFlacOpensWithTheBlocksItHolds)
{
    const auto audio = steps24 (2, 20000);
    const auto flac = flacOf (audio);
    AudioDocument doc;
    juce::String error;
    ASSERT_TRUE (doc.loadWav (write ("cut.flac", firstBytes (flac, flac.getSize() * 6 / 10)), error)) << error;
    const int held = doc.source.getNumSamples();
    EXPECT_GT (held, 0);
    EXPECT_LT (held, 20000);
    const auto opened = doc.source.toBuffer();
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (std::memcmp (opened.getReadPointer (c), audio.getReadPointer (c), sizeof (float) * (size_t) held), 0);
}

TEST (HostileBlobs, TruncatedOrDamagedBlobsAreDecodeFailures)
{
    juce::String codec;
    const auto flac = flacOf (steps24 (2, 20000));
    const auto f32 = AudioCodec::encodeAudioLossless (testsignals::noise (2, 5000, 1.5f), 44100.0, codec);
    ASSERT_EQ (codec, "f32");

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
    };
    const std::vector<Case> cases {
        { "flac cut in the frames", firstBytes (flac, flac.getSize() * 6 / 10) },
        { "flac cut in the header", firstBytes (flac, 30) },
        { "float wav cut in the data", firstBytes (f32, f32.getSize() - 6) },
        { "flac claiming more than it holds", withFlacTotal (flac, 0x7fffffff) },
    };
    for (const auto& c : cases)
    {
        const auto before = std::make_shared<juce::AudioBuffer<float>> (testsignals::constant (1, 7, 0.5f));
        auto out = before;
        double rate = 8000.0;
        EXPECT_FALSE (AudioCodec::decodeAudio (c.bytes, out, rate)) << c.name;
        EXPECT_EQ (out, before) << c.name;
        EXPECT_EQ (rate, 8000.0) << c.name;
    }
}

TEST_F (HostileFiles, Mp3KeepsItsLengthAndStartExact)
{
    // A click well inside a second of silence: the encoder's delay and padding must not
    // move it or change the length.
    juce::AudioBuffer<float> click (1, 44100);
    click.clear();
    click.setSample (0, 10000, 0.9f);
    const auto file = folder.getChildFile ("click.mp3");
    juce::String error;
    ASSERT_TRUE (Mp3Encoder::encodeToFile (click, 44100.0, {}, file, error)) << error;

    AudioDocument doc;
    ASSERT_TRUE (doc.loadWav (file, error)) << error;
    ASSERT_EQ (doc.source.getNumSamples(), 44100);
    int loudest = 0;
    for (int i = 0; i < 44100; ++i)
        if (std::abs (doc.source.getSample (0, i)) > std::abs (doc.source.getSample (0, loudest)))
            loudest = i;
    EXPECT_NEAR (loudest, 10000, 1);
}
