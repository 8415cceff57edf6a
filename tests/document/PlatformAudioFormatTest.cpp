#include "document/PlatformAudioFormat.h"
#include "document/AacEncoder.h"
#include "document/AudioExport.h"
#include "document/AudioFileReading.h"
#include "document/ExactPcmWriter.h"
#include "document/Mp3Encoder.h"
#include "storage/AudioBudget.h"
#include "storage/AudioDiskCache.h"
#include "storage/AudioStorage.h"
#include "tests/document/HeapPeak.h"
#include "tests/document/ResidentMemory.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C"
{
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace
{
// A CAF file of 16-bit PCM, muxed by libavformat (no encoder needed for PCM).
juce::File writeCaf (const juce::File& file, const std::vector<std::vector<int16_t>>& channels, int rate)
{
    AVFormatContext* context = nullptr;
    avformat_alloc_output_context2 (&context, nullptr, "caf", file.getFullPathName().toRawUTF8());
    auto* stream = avformat_new_stream (context, nullptr);
    stream->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
    stream->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
    stream->codecpar->sample_rate = rate;
    stream->codecpar->bits_per_coded_sample = 16;
    stream->codecpar->block_align = 2 * (int) channels.size();
    av_channel_layout_default (&stream->codecpar->ch_layout, (int) channels.size());
    stream->time_base = AVRational { 1, rate };
    avio_open (&context->pb, file.getFullPathName().toRawUTF8(), AVIO_FLAG_WRITE);
    EXPECT_GE (avformat_write_header (context, nullptr), 0);

    const size_t frames = channels.front().size();
    std::vector<int16_t> interleaved;
    for (size_t i = 0; i < frames; ++i)
        for (const auto& channel : channels)
            interleaved.push_back (channel[i]);
    auto* packet = av_packet_alloc();
    av_new_packet (packet, (int) (interleaved.size() * sizeof (int16_t)));
    std::memcpy (packet->data, interleaved.data(), interleaved.size() * sizeof (int16_t));
    packet->pts = packet->dts = 0;
    packet->duration = (int64_t) frames;
    packet->stream_index = 0;
    EXPECT_GE (av_write_frame (context, packet), 0);
    av_packet_free (&packet);
    av_write_trailer (context);
    avio_closep (&context->pb);
    avformat_free_context (context);
    return file;
}

std::unique_ptr<juce::AudioFormatReader> readerFor (const juce::MemoryBlock& data)
{
    PlatformAudioFormat format;
    return std::unique_ptr<juce::AudioFormatReader> (format.createReaderFor (new juce::MemoryInputStream (data, true), true));
}
}

TEST (PlatformAudioFormat, RegisteredBesideTheBasicFormats)
{
    juce::AudioFormatManager formats;
    registerAudioFormats (formats);
    for (const auto* extension : { ".wav", ".aif", ".aiff", ".flac", ".ogg", ".mp3", ".m4a", ".aac", ".mp4", ".caf" })
        EXPECT_NE (formats.findFormatForFileExtension (extension), nullptr) << extension;
    EXPECT_EQ (formats.findFormatForFileExtension (".m4a")->getFormatName(), "Platform audio");
}

TEST (PlatformAudioFormat, ReadsCafPcmExactly)
{
    const juce::TemporaryFile temporary (".caf");
    const std::vector<std::vector<int16_t>> channels { { 0, 16384, -32768, 32767, 1 }, { -1, 2, -3, 4, -5 } };
    writeCaf (temporary.getFile(), channels, 32000);

    juce::AudioFormatManager formats;
    registerAudioFormats (formats);
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (temporary.getFile()));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, 32000.0);
    ASSERT_EQ (reader->numChannels, 2u);
    ASSERT_EQ (reader->lengthInSamples, 5);

    // Read from an offset and past the end: the tail is silent.
    juce::AudioBuffer<float> audio (2, 6);
    audio.clear();
    ASSERT_TRUE (reader->read (&audio, 0, 6, 1, true, true));
    for (int c = 0; c < 2; ++c)
    {
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (audio.getSample (c, i), (float) channels[(size_t) c][(size_t) i + 1] / 32768.0f) << c << " " << i;
        EXPECT_EQ (audio.getSample (c, 4), 0.0f);
    }
}

TEST (PlatformAudioFormat, ReadsM4aFromAStreamAndRefusesOtherData)
{
    const juce::TemporaryFile temporary (".m4a");
    juce::String error;
    ASSERT_TRUE (AacEncoder::encodeToFile (testsignals::sine (2, 3000, 44100.0, 1000.0, 0.5f), 44100.0, 128, temporary.getFile(), error)) << error;
    juce::MemoryBlock m4a;
    ASSERT_TRUE (temporary.getFile().loadFileAsData (m4a));

    const auto reader = readerFor (m4a);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 3000);
    EXPECT_EQ (reader->numChannels, 2u);

    // A WAV file opens in libavformat too, but it is not this format's to read.
    juce::MemoryBlock wav;
    {
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::MemoryOutputStream (wav, false), 44100.0, 1, 16, {}, 0));
        ASSERT_TRUE (ExactPcmWriter::write (*writer, testsignals::sine (1, 1000, 44100.0, 440.0, 0.5f)));
    }
    EXPECT_EQ (readerFor (wav), nullptr);

    const juce::String text ("plain words, not audio at all");
    EXPECT_EQ (readerFor (juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8())), nullptr);
    EXPECT_EQ (readerFor (juce::MemoryBlock (1, true)), nullptr);

    // A cut-off file gives what can be decoded, or nothing.
    const juce::MemoryBlock truncated (m4a.getData(), m4a.getSize() / 3);
    if (const auto partial = readerFor (truncated))
    {
        EXPECT_LE (partial->lengthInSamples, 3000);
    }
}

TEST (PlatformAudioFormat, DecodesFarMoreThanItsBytesSuggestIntoOneBuffer)
{
    // Forty seconds of silence compress to almost nothing, so the room made from the file's
    // size is far too small and the buffer grows several times; the noise at the end shows
    // every sample survives the moves. Whole 24-bit steps come back exactly from FLAC.
    constexpr int rate = 48000, silent = 40 * rate, loud = 377;
    juce::AudioBuffer<float> audio (3, silent + loud);
    audio.clear();
    juce::Random random (12);
    for (int c = 0; c < 3; ++c)
        for (int i = silent; i < silent + loud; ++i)
            audio.setSample (c, i, (float) (random.nextInt (1 << 23) - (1 << 22)) / 8388608.0f);

    const juce::TemporaryFile temporary (".flac");
    AudioExport::ExportOptions options;
    options.bitsPerSample = 24;
    juce::String error;
    ASSERT_TRUE (AudioExport::exportToFile (audio, rate, 24, temporary.getFile(), options, error)) << error;
    ASSERT_LT (temporary.getFile().getSize() * 16 * 2, (juce::int64) silent);

    juce::AudioFormatManager formats;
    registerAudioFormats (formats);
    AudioFileReading::Audio decoded;
    ASSERT_TRUE (AudioFileReading::readFile (formats, temporary.getFile(), decoded, error)) << error;
    EXPECT_FALSE (decoded.truncated);
    EXPECT_EQ (decoded.bitsPerSample, 24);
    EXPECT_TRUE (testsignals::bitIdentical (*decoded.samples, audio));
}

// Decoded samples go into the budgeted storage as they come, not into a heap buffer handed over
// at the end: over the budget they land in the disk cache, whether the file states its length
// or holds far more than its size suggests, and the heap holds only the decoder's buffers.
TEST (PlatformAudioFormat, DecodesIntoTheBudgetedStorageAStretchAtATime)
{
    constexpr juce::int64 mebibyte = 1 << 20;
    constexpr int rate = 48000;
    auto silentThenLoud = testsignals::gridNoise (2, 50 * rate);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::clear (silentThenLoud.getWritePointer (c), 49 * rate);
    struct Case
    {
        const char* name;
        juce::AudioBuffer<float> audio;
    };
    Case cases[] = { { "a stated length", testsignals::gridNoise (2, 1 << 21) }, // 16 MiB as float
                     { "more than its size suggests", std::move (silentThenLoud) } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const juce::TemporaryFile temporary (".flac");
        AudioExport::ExportOptions options;
        options.bitsPerSample = 24;
        juce::String error;
        ASSERT_TRUE (AudioExport::exportToFile (c.audio, rate, 24, temporary.getFile(), options, error)) << error;

        juce::AudioFormatManager formats;
        registerAudioFormats (formats);
        AudioFileReading::Audio decoded;
        {
            const AudioBudget::ScopedMachine machine (8 * mebibyte); // a budget of 4 MiB
            const documenttest::HeapPeak peak;
            ASSERT_TRUE (AudioFileReading::readFile (formats, temporary.getFile(), decoded, error)) << error;
            if (peak.available())
            {
                EXPECT_LT (peak.bytes(), 4 * mebibyte);
            }
        }
        EXPECT_TRUE (AudioStorage::isOnDisk (*decoded.samples));
        EXPECT_FALSE (decoded.truncated);
        EXPECT_TRUE (testsignals::bitIdentical (*decoded.samples, c.audio));
    }
}

namespace
{
// The most resident memory while reading file, beyond what was resident before.
juce::int64 residentGrowthReading (juce::AudioFormatManager& formats, const juce::File& file, AudioFileReading::Audio& decoded)
{
    documenttest::releaseFreedMemory();
    EXPECT_TRUE (documenttest::resetResidentPeak());
    const auto before = documenttest::statusBytes ("VmRSS");
    juce::String error;
    EXPECT_TRUE (AudioFileReading::readFile (formats, file, decoded, error)) << error;
    return documenttest::residentPeakBytes() - before;
}
}

// A stream that counts no frames decodes into blocks beyond a small room, joined into one buffer
// at the end. The join never holds the audio twice: it holds no more than reading the same audio
// with its length stated, and audio that fits in memory once stays there rather than going to
// the disk for want of room for a second copy.
TEST (PlatformAudioFormat, JoiningTheDecodedBlocksNeverHoldsTheAudioTwice)
{
    constexpr juce::int64 mebibyte = 1 << 20;
    constexpr int rate = 48000;
    const auto audio = testsignals::gridNoise (2, 85 * rate); // 31 MiB as float: most of one block
    const auto audioBytes = (juce::int64) audio.getNumChannels() * audio.getNumSamples() * (juce::int64) sizeof (float);
    const juce::TemporaryFile stated (".flac"), unstated (".flac");
    AudioExport::ExportOptions options;
    options.bitsPerSample = 24;
    juce::String error;
    ASSERT_TRUE (AudioExport::exportToFile (audio, rate, 24, stated.getFile(), options, error)) << error;
    {
        // STREAMINFO's 36-bit total of samples, 0 for "not known", as a stream writer leaves it.
        juce::MemoryBlock bytes;
        ASSERT_TRUE (stated.getFile().loadFileAsData (bytes));
        auto* total = static_cast<unsigned char*> (bytes.getData()) + 21;
        total[0] &= 0xf0;
        std::fill (total + 1, total + 5, (unsigned char) 0);
        ASSERT_TRUE (unstated.getFile().replaceWithData (bytes.getData(), bytes.getSize()));
    }

    juce::AudioFormatManager formats;
    registerAudioFormats (formats);
    // Room for the decoder's block (32 MiB) and the audio once, not for a second copy.
    const AudioBudget::ScopedMachine machine (2 * 48 * mebibyte);
    juce::int64 growthStated = 0, growthJoined = 0;
    {
        AudioFileReading::Audio decoded;
        growthStated = residentGrowthReading (formats, stated.getFile(), decoded);
    }
    AudioFileReading::Audio decoded;
    growthJoined = residentGrowthReading (formats, unstated.getFile(), decoded);
    // The address sanitizer's quarantine keeps what each decode frees, by amounts that vary
    // from run to run: the comparison holds where memory is the program's own.
    if (! documenttest::HeapPeak().available())
    {
        EXPECT_LT (growthJoined, growthStated + audioBytes / 2)
            << "resident memory grew by " << growthJoined / mebibyte << " MiB, " << growthStated / mebibyte << " MiB with the length stated";
    }
    EXPECT_FALSE (AudioStorage::isOnDisk (*decoded.samples));
    EXPECT_TRUE (testsignals::bitIdentical (*decoded.samples, audio));
}

namespace
{
// A long file's first served bytes: frames repeated over and over, in a stream that says it is
// claimed bytes long and ends after served. furthest is how far reading got (a look for a tag at
// the end reads nothing).
class LongStream : public juce::InputStream
{
public:
    LongStream (const juce::MemoryBlock& framesToRepeat, juce::int64 claimedBytes, juce::int64 servedBytes, juce::int64& furthestRead)
        : frames (framesToRepeat), claimed (claimedBytes), served (servedBytes), furthest (furthestRead)
    {
    }

    juce::int64 getTotalLength() override { return claimed; }
    bool isExhausted() override { return position >= served; }
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override
    {
        position = std::clamp<juce::int64> (newPosition, 0, claimed);
        return true;
    }

    int read (void* destBuffer, int maxBytesToRead) override
    {
        const auto count = (int) std::clamp<juce::int64> (served - position, 0, maxBytesToRead);
        auto* dest = static_cast<char*> (destBuffer);
        for (int done = 0; done < count;)
        {
            const auto at = (size_t) ((position + done) % (juce::int64) frames.getSize());
            const auto n = std::min ((size_t) (count - done), frames.getSize() - at);
            std::memcpy (dest + done, static_cast<const char*> (frames.getData()) + at, n);
            done += (int) n;
        }
        position += count;
        if (count > 0)
            furthest = std::max (furthest, position);
        return count;
    }

private:
    const juce::MemoryBlock& frames;
    const juce::int64 claimed, served;
    juce::int64& furthest;
    juce::int64 position = 0;
};
}

// An MP3 without a frame count says how long it is only by being decoded. One whose length,
// projected from what is decoded, is well past what a document holds is refused as soon as the
// projection stands, not after decoding gigabytes; one projected within the margin decodes on.
TEST (PlatformAudioFormat, AStreamWithoutACountProjectedPastTheLimitIsRefusedEarly)
{
    // Constant 320 kbps at 48 kHz: every frame is 960 bytes of 1152 samples. The first frame,
    // LAME's Info tag with the count, is dropped.
    constexpr int rate = 48000, frameBytes = 960, framesPerFrame = 1152;
    constexpr juce::int64 mebibyte = 1 << 20;
    const juce::TemporaryFile temporary (".mp3");
    juce::String error;
    ASSERT_TRUE (Mp3Encoder::encodeToFile (testsignals::noise (2, 2 * rate, 0.5f), rate, { 0, 320 }, temporary.getFile(), error)) << error;
    juce::MemoryBlock mp3;
    ASSERT_TRUE (temporary.getFile().loadFileAsData (mp3));
    ASSERT_GT (mp3.getSize(), (size_t) 2 * frameBytes);
    ASSERT_EQ ((unsigned char) mp3[frameBytes], 0xff);
    const juce::MemoryBlock counted (mp3.getData(), (size_t) (mp3.getSize() / frameBytes * frameBytes));
    const juce::MemoryBlock uncounted (counted.begin() + frameBytes, counted.getSize() - frameBytes);

    struct Case
    {
        const char* name;
        double projectedTimesLimit;
        juce::int64 served;
        bool refused;
    };
    const Case cases[] = { { "three times the limit", 3.0, 48 * mebibyte, true },
                           { "within the margin", 1.4, 16 * mebibyte, false } };
    juce::AudioFormatManager formats;
    registerAudioFormats (formats);
    // The room made from the length libav estimates (past the limit) has no place on the disk;
    // the audio decoded does.
    const AudioDiskCache::ScopedFreeSpace disk (AudioDiskCache::keptFreeBytes() + 1024 * mebibyte);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto claimed = (juce::int64) (c.projectedTimesLimit * (double) AudioFileReading::maxFrames / framesPerFrame) * frameBytes;
        juce::int64 furthest = 0;
        AudioFileReading::Audio decoded;
        const auto outcome = AudioFileReading::readStream (formats, std::make_unique<LongStream> (uncounted, claimed, c.served, furthest), decoded, error);
        if (c.refused)
        {
            EXPECT_EQ (outcome, AudioFileReading::Outcome::tooLong);
            EXPECT_EQ (error, AudioFileReading::tooLongToOpen (-1, rate));
            EXPECT_LT (furthest, c.served / 4) << "read " << furthest / mebibyte << " MiB";
        }
        else
        {
            ASSERT_EQ (outcome, AudioFileReading::Outcome::read) << error;
            EXPECT_EQ (furthest, c.served);
            EXPECT_GE (decoded.samples->getNumSamples(), (c.served / frameBytes - 1) * framesPerFrame);
        }
    }
}

TEST (ExactPcmWriter, WriterChannelsBeyondTheBufferAreSilent)
{
    juce::MemoryBlock block;
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::MemoryOutputStream (block, false), 48000.0, 3, 24, {}, 0));
    const auto mono = testsignals::constant (1, 50, 0.5f);
    ASSERT_TRUE (ExactPcmWriter::write (*writer, mono));
    writer.reset();

    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::MemoryInputStream (block, false), true));
    ASSERT_NE (reader, nullptr);
    juce::AudioBuffer<float> audio (3, 50);
    reader->read (&audio, 0, 50, 0, true, true);
    EXPECT_EQ (audio.getMagnitude (0, 0, 50), 0.5f);
    EXPECT_EQ (audio.getMagnitude (1, 0, 50), 0.0f);
    EXPECT_EQ (audio.getMagnitude (2, 0, 50), 0.0f);
}
