/*
 * Exports generated audio into a temporary folder and reads the files back to check their format,
 * length, channel order and content. Files are read through the program's own formats, through
 * libvorbisfile and libav as independent decoders, or byte by byte where a header field matters.
 * Many tests walk a table of cases, each row pairing a request with the result it must give.
 * Failures are provoked with bad rates, missing or locked folders, size limits and full disks;
 * after each, the error text, the previous target and leftover files are checked. Preview tests
 * also watch the disk reserve and the memory in use.
 */
#include "document/AudioExport.h"
#include "document/AacEncoder.h"
#include "document/Mp3Encoder.h"
#include "document/PlatformAudioFormat.h"
#include "storage/AudioBudget.h"
#include "storage/AudioDiskCache.h"
#include "storage/AudioStorage.h"
#include "tests/document/FileSizeLimit.h"
#include "tests/document/HeapPeak.h"
#include "tests/document/ReadOnlyFolder.h"
#include "tests/document/ResidentMemory.h"
#include "tests/document/SmallDisk.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <vorbis/vorbisfile.h>

// The libav headers declare plain C functions without guarding them for C++, so without this block
// the linker would look for mangled names.
extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cmath>
#include <cstring>

namespace
{
// The defaults double as the failure result: a bit rate of 0 means that no valid frame was found.
struct Mp3Frame
{
    int bitrateKbps = 0;
    bool mono = false;
};

// Reads the header of the second MPEG audio frame (the first may be LAME's Info frame).
Mp3Frame secondFrame (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    const auto* bytes = static_cast<const unsigned char*> (data.getData());
    static const int mpeg1[] = { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 };
    static const int mpeg2[] = { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 };
    static const int rates1[] = { 44100, 48000, 32000 };

    size_t offset = 0;
    Mp3Frame frame;
    // The first pass only finds the length of the first frame; the second overwrites the fields
    // with those of the frame that counts.
    for (int index = 0; index < 2; ++index)
    {
        // A frame starts with eleven set bits. If they are missing, or fewer than four bytes
        // remain, the computed offset was wrong or the file is too short.
        if (offset + 4 > data.getSize() || bytes[offset] != 0xff || (bytes[offset + 1] & 0xe0) != 0xe0)
            return {};
        const bool isMpeg1 = (bytes[offset + 1] & 0x08) != 0;
        const bool isMpeg25 = (bytes[offset + 1] & 0x10) == 0;
        const int bitrateIndex = bytes[offset + 2] >> 4;
        const int rateIndex = (bytes[offset + 2] >> 2) & 3;
        const int padding = (bytes[offset + 2] >> 1) & 1;
        frame.bitrateKbps = (isMpeg1 ? mpeg1 : mpeg2)[bitrateIndex];
        // Mode 3 in the top two bits is single channel; the other three modes carry two.
        frame.mono = (bytes[offset + 3] >> 6) == 3;
        // MPEG-2 halves the MPEG-1 rates and MPEG-2.5 quarters them: 44100 becomes 22050 or 11025.
        const int rate = rates1[rateIndex] / (isMpeg1 ? 1 : (isMpeg25 ? 4 : 2));
        // Steps to the next header. At 192 kbit/s and 44100 Hz that is 144 * 192000 / 44100 = 626
        // bytes, rounded down, plus one if the frame is padded.
        offset += (size_t) ((isMpeg1 ? 144 : 72) * frame.bitrateKbps * 1000 / rate + padding);
    }
    return frame;
}

std::unique_ptr<juce::AudioFormatReader> openReader (const juce::File& file)
{
    // The format manager is needed just to create the reader, which the caller then owns. A file
    // that no format recognises gives null.
    juce::AudioFormatManager formats;
    registerAudioFormats (formats);
    return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file));
}

// Returns an empty buffer if the file cannot be opened, so a failed read shows up as a wrong
// channel or sample count in the caller's checks.
juce::AudioBuffer<float> readAll (const juce::File& file)
{
    auto reader = openReader (file);
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    return audio;
}

// Each value is a whole number divided by 2^23, so a 24-bit file can hold it without rounding and
// a comparison may ask for identical bits. The range runs from -1 to just below 1.
juce::AudioBuffer<float> loud24BitAudio (int numChannels, int numSamples)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    // The fixed seed gives the same audio on each run.
    juce::Random random (11);
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (c, i, (float) (random.nextInt (16777216) - 8388608) / 8388608.0f);
    // Makes sure that the largest positive 24-bit value occurs, where a wrong scale or a clipping
    // error would show first.
    buffer.setSample (0, 0, 8388607.0f / 8388608.0f);
    return buffer;
}

// Each channel a sine of its own frequency, so that channel mix-ups show.
juce::AudioBuffer<float> distinctSines (int numChannels, int numSamples, double rate)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    for (int c = 0; c < numChannels; ++c)
    {
        // The channels get 220, 440, 660 Hz and so on, quiet enough at 0.1 that six of them can be
        // folded together without clipping.
        const auto sine = testsignals::sine (1, numSamples, rate, 220.0 * (c + 1), 0.1f);
        buffer.copyFrom (c, 0, sine, 0, 0, numSamples);
    }
    return buffer;
}

// Each channel of a Vorbis file as libvorbisfile decodes it, in the file's own channel order.
std::vector<std::vector<float>> decodeVorbis (const juce::File& file)
{
    OggVorbis_File vorbis;
    if (ov_fopen (file.getFullPathName().toRawUTF8(), &vorbis) != 0)
        return {};
    // The link number -1 asks for the section at the current position, which in a freshly opened
    // file is the first.
    std::vector<std::vector<float>> channels ((size_t) ov_info (&vorbis, -1)->channels);
    for (;;)
    {
        float** pcm = nullptr;
        int section = 0;
        // Returns the number of frames decoded, 0 at the end or a negative value on an error; both
        // of the latter end the loop. The sample pointers belong to the library and hold until the
        // next call, so the samples are copied at once.
        const long count = ov_read_float (&vorbis, &pcm, 4096, &section);
        if (count <= 0)
            break;
        for (size_t c = 0; c < channels.size(); ++c)
            channels[c].insert (channels[c].end(), pcm[c], pcm[c] + count);
    }
    // Also closes the file that ov_fopen opened.
    ov_clear (&vorbis);
    return channels;
}

// The file as a player built on libavformat and libavcodec hears it: priming and padding are
// dropped as far as the file declares them.
juce::AudioBuffer<float> decodeWithLibav (const juce::File& file)
{
    av_log_set_level (AV_LOG_ERROR); // the decoder notes every trimmed frame
    AVFormatContext* format = nullptr;
    // On failure the library frees the context itself, and nothing else has been allocated yet, so
    // there is nothing to clean up.
    if (avformat_open_input (&format, file.getFullPathName().toRawUTF8(), nullptr, nullptr) < 0)
        return {};
    std::vector<std::vector<float>> channels;
    const AVCodec* decoder = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // A file without readable stream information or without audio gives -1. Decoding is then
    // skipped and the result has no channels.
    const int stream = avformat_find_stream_info (format, nullptr) >= 0
        ? av_find_best_stream (format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0)
        : -1;
    // Each step depends on the one before it, and the codec is assigned inside the condition. If a
    // step fails, the code falls through to the shared cleanup with an empty channel list.
    if (stream >= 0 && (codec = avcodec_alloc_context3 (decoder)) != nullptr && avcodec_parameters_to_context (codec, format->streams[stream]->codecpar) >= 0 && avcodec_open2 (codec, decoder, nullptr) >= 0)
    {
        channels.resize ((size_t) codec->ch_layout.nb_channels);
        // A packet may yield no frame or several, so this takes frames until the decoder asks for
        // more input.
        auto receive = [&]
        {
            while (avcodec_receive_frame (codec, frame) >= 0)
            {
                // Planar float means one array of floats per channel, which the cast below relies
                // on.
                EXPECT_EQ (frame->format, AV_SAMPLE_FMT_FLTP);
                for (size_t c = 0; c < channels.size(); ++c)
                {
                    const auto* samples = reinterpret_cast<const float*> (frame->extended_data[c]);
                    channels[c].insert (channels[c].end(), samples, samples + frame->nb_samples);
                }
                av_frame_unref (frame);
            }
        };
        while (av_read_frame (format, packet) >= 0)
        {
            if (packet->stream_index == stream)
                avcodec_send_packet (codec, packet);
            av_packet_unref (packet);
            receive();
        }
        // A null packet marks the end of the input. The decoder then gives up the frames it was
        // holding back, and the last receive collects them; without it the tail would be missing.
        avcodec_send_packet (codec, nullptr);
        receive();
    }
    // The free functions accept pointers that are still null, so this cleanup also serves the
    // paths on which no codec was created.
    av_frame_free (&frame);
    av_packet_free (&packet);
    avcodec_free_context (&codec);
    avformat_close_input (&format);

    // With no channels there is no first channel to ask for its length, hence the 0.
    juce::AudioBuffer<float> audio ((int) channels.size(), channels.empty() ? 0 : (int) channels.front().size());
    for (size_t c = 0; c < channels.size(); ++c)
        audio.copyFrom ((int) c, 0, channels[c].data(), audio.getNumSamples());
    return audio;
}

// Goertzel level of one frequency.
double toneLevel (const std::vector<float>& samples, double frequency, double rate)
{
    // The filter resonates at the given frequency as the samples run through it, which is cheaper
    // than a full transform for a few known tones.
    const double coefficient = 2.0 * std::cos (juce::MathConstants<double>::twoPi * frequency / rate);
    double previous = 0.0, beforePrevious = 0.0;
    for (const float sample : samples)
    {
        const double current = sample + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    // Rounding can push the power of an absent tone slightly below zero, so it is clamped before
    // the root. The result grows with the number of samples and suits comparisons within one
    // recording only.
    return std::sqrt (std::max (0.0, previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious));
}

// Which of the frequencies is loudest in the samples.
int loudestTone (const std::vector<float>& samples, const std::vector<double>& frequencies, double rate)
{
    // Stays -1 when no tone has a level above zero, as in pure silence, and so matches no channel
    // index.
    int loudest = -1;
    double level = 0.0;
    for (size_t i = 0; i < frequencies.size(); ++i)
        if (const double l = toneLevel (samples, frequencies[i], rate); l > level)
        {
            level = l;
            loudest = (int) i;
        }
    return loudest;
}

// dwChannelMask of a WAVE_FORMAT_EXTENSIBLE file; 0 without one, -1 when unreadable.
int wavChannelMask (const juce::File& file)
{
    juce::MemoryBlock data;
    // The first twelve bytes are the RIFF tag, the size and the WAVE tag; the chunks start after
    // them.
    if (! file.loadFileAsData (data) || data.getSize() < 12)
        return -1;
    const auto* bytes = static_cast<const char*> (data.getData());
    for (size_t offset = 12; offset + 8 <= data.getSize();)
    {
        const auto size = (size_t) juce::ByteOrder::littleEndianInt (bytes + offset + 4);
        if (std::memcmp (bytes + offset, "fmt ", 4) == 0)
        {
            const auto* fmt = bytes + offset + 8;
            // Only the extensible form, with tag 0xfffe and a body of at least 40 bytes, has a
            // mask. A plain PCM or float header counts as having none.
            if (size < 40 || (juce::uint16) juce::ByteOrder::littleEndianShort (fmt) != 0xfffe)
                return 0;
            // The mask follows 16 bytes of basic format, the extension size and the valid bits: 16
            // + 2 + 2 = 20.
            return (int) juce::ByteOrder::littleEndianInt (fmt + 20);
        }
        // Skips the eight-byte chunk header and the body. A body of odd size is followed by a pad
        // byte, so 999 bytes take up 1000.
        offset += 8 + size + (size & 1);
    }
    return -1;
}

// Gives each test a folder of its own and removes it afterwards, so counting the files in it shows
// whether an export left something behind.
class ExportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The random part of the name keeps test processes that run side by side out of each
        // other's folders.
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("dorez-export-test-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    // Visible and hidden files are counted separately and added, so a hidden temporary file does
    // not escape the check.
    int filesInFolder() const { return folder.getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, "*") + hiddenFiles(); }

    int hiddenFiles() const
    {
        int count = 0;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
            count += entry.isHidden() ? 1 : 0;
        return count;
    }

    juce::File folder;
};
}

TEST_F (ExportTest, Mp3BitRatesChannelsAndModes)
{
    struct Case
    {
        int rate;
        int channels;
        int bitrate;
        bool fullStereo;
        int expectedKbps;
        bool expectedMono;
    };
    // At 22050 Hz the stream is MPEG-2, whose bit rates end at 160, so a request for 192 is
    // lowered. Six channels come out as two, and a mono source stays mono even when full stereo is
    // asked for.
    const std::vector<Case> cases {
        { 22050, 2, 192, false, 160, false },
        { 22050, 2, 128, false, 128, false },
        { 44100, 6, 192, false, 192, false },
        { 48000, 1, 256, true, 256, true },
    };
    for (const auto& c : cases)
    {
        const auto target = file ("take.mp3");
        Mp3Encoder::Settings settings;
        settings.bitrateKbps = c.bitrate;
        settings.fullStereo = c.fullStereo;
        juce::String error;
        // The rate is also passed as the number of samples, so each case encodes one second.
        ASSERT_TRUE (Mp3Encoder::encodeToFile (distinctSines (c.channels, c.rate, c.rate), c.rate, settings, target, error)) << error;
        const auto frame = secondFrame (target);
        EXPECT_EQ (frame.bitrateKbps, c.expectedKbps) << c.rate << " " << c.bitrate;
        EXPECT_EQ (frame.mono, c.expectedMono) << c.channels;

        const auto reader = openReader (target);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ ((int) reader->numChannels, c.expectedMono ? 1 : 2);
        EXPECT_EQ (reader->sampleRate, (double) c.rate);
    }
    // All cases write the same name, so one file must remain, with no temporary file beside it.
    EXPECT_EQ (filesInFolder(), 1);
}

TEST_F (ExportTest, EncoderRefusals)
{
    const auto target = file ("take.mp3");
    juce::String error;
    // A buffer with channels but no samples is refused before a file is created.
    EXPECT_FALSE (Mp3Encoder::encodeToFile (juce::AudioBuffer<float> (2, 0), 44100.0, {}, target, error));
    EXPECT_EQ (error, "Nothing to encode.");
    EXPECT_FALSE (AacEncoder::encodeToFile (juce::AudioBuffer<float> (1, 0), 44100.0, 192, file ("take.m4a"), error));
    EXPECT_EQ (error, "Nothing to encode.");

    const auto audio = testsignals::sine (2, 4000, 12345.0, 440.0, 0.5f);
    // 12345 Hz is not one of the AAC sample rates, so the encoder must refuse it with a message
    // that points at the rate.
    EXPECT_FALSE (AacEncoder::encodeToFile (audio, 12345.0, 192, file ("take.m4a"), error));
    EXPECT_EQ (error, "Could not create the AAC file (this sample rate may be unsupported for AAC).");

    const auto missingFolder = file ("missing").getChildFile ("take.mp3");
    EXPECT_FALSE (Mp3Encoder::encodeToFile (audio, 44100.0, {}, missingFolder, error));
    EXPECT_EQ (error, "Could not open for writing: " + missingFolder.getFullPathName() + ". The folder does not exist.");
    // Covers the refusals above together: none may leave a file, not even an empty one.
    EXPECT_EQ (filesInFolder(), 0);
}

TEST_F (ExportTest, M4aExportReadsBackWithTheRightLengthAndRate)
{
    struct Case
    {
        const char* name;
        int channels;
        double rate;
        int length;
        int bitrate;
    };
    // None of the lengths is a multiple of the 1024 samples in an AAC frame, so the exact length
    // comes back only if priming and padding are trimmed. The last row asks for 2000 kbit/s at
    // 22050 Hz, which must still succeed.
    const std::vector<Case> cases {
        { "stereo.m4a", 2, 44100.0, 44100 + 123, 192 },
        { "mono.aac", 1, 48000.0, 10000, 96 },
        { "surround.m4a", 6, 22050.0, 5000, 2000 },
    };
    for (const auto& c : cases)
    {
        const auto target = file (c.name);
        AudioExport::ExportOptions options;
        options.aacBitrateKbps = c.bitrate;
        juce::String error;
        ASSERT_TRUE (AudioExport::exportToFile (distinctSines (c.channels, c.length, c.rate), c.rate, 24, target, options, error)) << error;

        const auto decoded = readAll (target);
        EXPECT_EQ (decoded.getNumChannels(), c.channels == 1 ? 1 : 2) << c.name;
        EXPECT_EQ (decoded.getNumSamples(), c.length) << c.name;
        EXPECT_EQ (openReader (target)->sampleRate, c.rate) << c.name;
        // The sines have an amplitude of 0.1, so a peak above 0.05 rules out a silent file of the
        // right length.
        EXPECT_GT (decoded.getMagnitude (0, decoded.getNumSamples()), 0.05f) << c.name;
    }
}

TEST (AudioExport, ExtensionsAndBitDepths)
{
    // The comparison includes the order of the list, not just its members.
    EXPECT_EQ (AudioExport::writableExtensions(), juce::StringArray ("wav", "aiff", "aif", "flac", "ogg", "mp3", "m4a", "aac"));
    EXPECT_TRUE (AudioExport::isWritableExtension ("WAV"));
    EXPECT_TRUE (AudioExport::isWritableExtension (".flac"));
    EXPECT_FALSE (AudioExport::isWritableExtension ("opus"));
    EXPECT_TRUE (AudioExport::isLossyExtension ("M4A"));
    EXPECT_FALSE (AudioExport::isLossyExtension ("aiff"));

    const juce::Array<int> wav { 8, 16, 24, 32 }, aiff { 8, 16, 24 }, flac { 16, 24 }, ogg { 32 };
    struct Case
    {
        int requested;
        juce::Array<int> offered;
        int expected;
    };
    // A depth that is offered is kept. Otherwise the result depends on the list: 20 gives 16 from
    // the WAV depths but 24 from the FLAC ones, and 8 rises to 16 for FLAC. An empty list leaves
    // the request as it is.
    const std::vector<Case> cases {
        { 32, wav, 32 },
        { 32, aiff, 24 },
        { 32, flac, 24 },
        { 20, wav, 16 },
        { 20, flac, 24 },
        { 16, ogg, 32 },
        { 12, wav, 8 },
        { 8, flac, 16 },
        { 20, {}, 20 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (AudioExport::chooseBitDepth (c.requested, c.offered), c.expected) << c.requested;
}

TEST_F (ExportTest, JuceFormatsWriteTheChosenDepthExactly)
{
    struct Case
    {
        const char* name;
        int requested;
        int expectedBits;
        bool exact;
    };
    // Rows are exact where a lossless format keeps at least the 24 bits the source uses. The
    // 16-bit rows round, and Ogg is lossy and reads back as 32-bit float. The upper-case name
    // shows that the case of the extension does not matter.
    const std::vector<Case> cases {
        { "take.WAV", 24, 24, true },
        { "take.wav", 20, 16, false },
        { "take.flac", 20, 24, true },
        { "take.flac", 32, 24, true },
        { "take.aiff", 32, 24, true },
        { "take.aif", 16, 16, false },
        { "take.ogg", 16, 32, false },
    };
    const auto audio = loud24BitAudio (2, 3000);
    for (const auto& c : cases)
    {
        const auto target = file (c.name);
        AudioExport::ExportOptions options;
        options.bitsPerSample = c.requested;
        juce::String error;
        // The 16 passed here as the source depth must give way to the depth in the options: the
        // first row still produces 24 bits.
        ASSERT_TRUE (AudioExport::exportToFile (audio, 48000.0, 16, target, options, error)) << c.name << ": " << error;
        const auto reader = openReader (target);
        ASSERT_NE (reader, nullptr) << c.name;
        EXPECT_EQ ((int) reader->bitsPerSample, c.expectedBits) << c.name;
        EXPECT_EQ (reader->sampleRate, 48000.0);
        if (c.exact)
        {
            EXPECT_TRUE (testsignals::bitIdentical (readAll (target), audio)) << c.name;
        }
        target.deleteFile();
    }
}

TEST_F (ExportTest, ChannelAndRateConversions)
{
    const auto layout = juce::AudioChannelSet::create5point1();
    const auto surround = loud24BitAudio (6, 1000);
    struct Case
    {
        const char* name;
        int channels;
        double rate;
        AudioConvert::DownmixMap downmix;
        juce::AudioBuffer<float> expected;
    };
    // A channel count or rate of 0 keeps the source's own. The expected audio comes from the
    // AudioConvert functions, so the test checks which conversion the export picks. A rate half a
    // hertz away from the source must not trigger resampling.
    const std::vector<Case> cases {
        { "folded-default.wav", 2, 0.0, {}, AudioConvert::convertChannels (surround, 2, layout) },
        { "folded-map.wav", 2, 0.0, AudioConvert::DownmixMap (6, { 0.0f, -1.0f }),
          AudioConvert::downmixToStereo (surround, AudioConvert::DownmixMap (6, { 0.0f, -1.0f }), layout) },
        { "mono.wav", 1, 0.0, {}, AudioConvert::convertChannels (surround, 1, layout) },
        { "resampled.wav", 0, 44100.0, {}, AudioConvert::resample (surround, 48000.0, 44100.0) },
        { "nearly-same-rate.wav", 0, 48000.5, {}, surround },
    };
    for (const auto& c : cases)
    {
        AudioExport::ExportOptions options;
        options.layout = layout;
        options.numChannels = c.channels;
        options.sampleRate = c.rate;
        options.downmix = c.downmix;
        // 32-bit WAV stores the floats as they are, so the converted audio can be compared bit for
        // bit.
        options.bitsPerSample = 32;
        juce::String error;
        ASSERT_TRUE (AudioExport::exportToFile (surround, 48000.0, 24, file (c.name), options, error)) << error;
        EXPECT_TRUE (testsignals::bitIdentical (readAll (file (c.name)), c.expected)) << c.name;
        // The header holds a whole number, so 48000.5 reads back as 48000.
        EXPECT_EQ (openReader (file (c.name))->sampleRate, c.rate > 0.0 ? (double) (int) c.rate : 48000.0) << c.name;
    }
    // 1000 samples at 44100 / 48000 come to 918.75, so the resampled length is rounded up to 919.
    ASSERT_EQ (AudioConvert::resample (surround, 48000.0, 44100.0).getNumSamples(), 919);
}

TEST_F (ExportTest, SurroundToMp3ReadsBackAsStereo)
{
    AudioExport::ExportOptions options;
    // The channel count is left at its default, so the fold to stereo must come from the format
    // itself.
    options.layout = juce::AudioChannelSet::create5point1();
    juce::String error;
    ASSERT_TRUE (AudioExport::exportToFile (distinctSines (6, 44100, 44100.0), 44100.0, 24, file ("surround.mp3"), options, error)) << error;
    const auto reader = openReader (file ("surround.mp3"));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ ((int) reader->numChannels, 2);
}

TEST_F (ExportTest, FailuresKeepTheExistingTargetAndLeaveNoTemporaryFiles)
{
    const auto audio = testsignals::sine (2, 2000, 48000.0, 440.0, 0.5f);
    struct Case
    {
        const char* name;
        double rate;
        juce::String message;
    };
    // The rows fail at different points: two when the writer is created and two because the format
    // is unknown. The message names the extension in lower case even if the file has it in
    // capitals.
    const std::vector<Case> cases {
        { "take.flac", 2000000.0, "Could not create a FLAC file writer." },
        { "take.m4a", 12345.0, "Could not create the AAC file (this sample rate may be unsupported for AAC)." },
        { "take.opus", 48000.0, "Unsupported export format: .opus" },
        { "take.OPUS", 48000.0, "Unsupported export format: .opus" },
    };
    for (const auto& c : cases)
    {
        const auto target = file (c.name);
        // An earlier file with known text stands at the target, so an export that opened or
        // deleted it before failing would be caught.
        ASSERT_TRUE (target.replaceWithText ("the user's previous take"));
        AudioExport::ExportOptions options;
        options.sampleRate = c.rate;
        juce::String error;
        EXPECT_FALSE (AudioExport::exportToFile (audio, 48000.0, 24, target, options, error)) << c.name;
        EXPECT_EQ (error, c.message) << c.name;
        EXPECT_EQ (target.loadFileAsString(), "the user's previous take") << c.name;
        EXPECT_EQ (hiddenFiles(), 0) << c.name;
        target.deleteFile();
    }

    const auto unwritable = file ("no-such-folder").getChildFile ("take.wav");
    juce::String error;
    EXPECT_FALSE (AudioExport::exportToFile (audio, 48000.0, 24, unwritable, {}, error));
    EXPECT_EQ (error, "Could not open for writing: " + unwritable.getFullPathName() + ". The folder does not exist.");
}

TEST_F (ExportTest, SuccessReplacesTheExistingTarget)
{
    const auto target = file ("take.wav");
    ASSERT_TRUE (target.replaceWithText ("old"));
    juce::String error;
    ASSERT_TRUE (AudioExport::exportToFile (testsignals::sine (1, 100, 48000.0, 440.0, 0.5f), 48000.0, 24, target, {}, error)) << error;
    // A length of 100 shows that the new audio is in place, and the count of one file shows that
    // the old one was replaced and no temporary file is left.
    EXPECT_EQ (readAll (target).getNumSamples(), 100);
    EXPECT_EQ (filesInFolder(), 1);
}

TEST (AudioExport, SizeEstimatesForTenSecondsOfStereo)
{
    struct Case
    {
        const char* format;
        int mode;
        juce::int64 bytes;
        bool exact;
    };
    // The WAV row is 441000 frames * 2 channels * 3 bytes = 2646000, plus 104 bytes of header;
    // AIFF adds 54. FLAC is put at 0.55 of the raw size. MP3 at 192 kbit/s gives 24000 bytes a
    // second, so 240000. An unknown format gives 0.
    const std::vector<Case> cases {
        { "wav", 0, 2646104, true },
        { ".WAV", 0, 2646104, true },
        { "aiff", 0, 2646054, true },
        { "aif", 0, 2646054, true },
        { "flac", 0, 1455300, false },
        { "ogg", 0, 244096, false },
        { "mp3", 0, 240000, false },
        { "mp3", 1, 240000, false },
        { "mp3", 2, 237500, false },
        { "m4a", 0, 301440, false },
        { "aac", 0, 301440, false },
        { "opus", 0, 0, false },
    };
    for (const auto& c : cases)
    {
        AudioExport::ExportOptions options;
        options.mp3Mode = c.mode;
        const auto estimate = AudioExport::estimateFileSize (44100.0, 441000, 2, c.format, options);
        EXPECT_EQ (estimate.bytes, c.bytes) << c.format << " " << c.mode;
        EXPECT_EQ (estimate.exact, c.exact) << c.format << " " << c.mode;
    }

    AudioExport::ExportOptions options;
    // Ten seconds at 22050 Hz in mono with two bytes a sample are 441000 bytes, plus the 104 of
    // the header. The estimate must therefore use the converted format, not the source's.
    options.numChannels = 1;
    options.sampleRate = 22050.0;
    options.bitsPerSample = 16;
    EXPECT_EQ (AudioExport::estimateFileSize (44100.0, 441000, 2, "wav", options).bytes, 441104);
    options.oggQuality = 42;
    // 250 kbit/s, at 125 bytes per second for each, over 10 s, plus 4096 bytes of fixed overhead.
    EXPECT_EQ (AudioExport::estimateFileSize (44100.0, 441000, 2, "ogg", options).bytes, 10 * 250 * 125 + 4096);

    // No audio or a rate of zero must give 0; a duration cannot be worked out from a zero rate.
    EXPECT_EQ (AudioExport::estimateFileSize (44100.0, 0, 2, "wav", {}).bytes, 0);
    EXPECT_EQ (AudioExport::estimateFileSize (0.0, 441000, 2, "wav", {}).bytes, 0);
}

TEST (AudioExport, PreviewsDecodeWhatWasEncoded)
{
    const auto audio = distinctSines (2, 48000, 48000.0);
    struct Case
    {
        const char* format;
        int channels;
        double rate;
        int length;
    };
    // The length must be exact for the lossy formats too, so encoder delay and padding have to be
    // removed before the audio is handed back.
    const std::vector<Case> cases {
        { "flac", 2, 48000.0, 48000 },
        { ".MP3", 2, 48000.0, 48000 },
        { "m4a", 2, 48000.0, 48000 },
        { "ogg", 2, 48000.0, 48000 },
    };
    for (const auto& c : cases)
    {
        AudioStorage::Buffer decoded;
        double rate = 0.0;
        juce::int64 bytes = -1;
        juce::String error;
        ASSERT_TRUE (AudioExport::encodeForPreview (audio, 48000.0, 24, c.format, {}, decoded, rate, bytes, error)) << c.format << ": " << error;
        EXPECT_EQ (decoded->getNumChannels(), c.channels) << c.format;
        EXPECT_EQ (rate, c.rate) << c.format;
        if (c.length >= 0)
        {
            EXPECT_EQ (decoded->getNumSamples(), c.length) << c.format;
        }
        EXPECT_GT (bytes, 1000) << c.format;
    }

    AudioStorage::Buffer decoded;
    double rate = 0.0;
    // Starts at -1 so that the 0 expected after the refusal can only have been written by the
    // call.
    juce::int64 bytes = -1;
    juce::String error;
    EXPECT_FALSE (AudioExport::encodeForPreview (audio, 48000.0, 24, "opus", {}, decoded, rate, bytes, error));
    EXPECT_EQ (error, "Unsupported export format: .opus");
    EXPECT_EQ (bytes, 0);
}

// The encoded file of a preview lies in the audio cache and counts against its reserve: without
// room for it, the preview is refused in the cache's words before anything is written.
TEST (AudioExport, APreviewWithoutRoomOnTheDiskIsRefusedBeforeItWrites)
{
    // Ten seconds of 16-bit stereo need 1920000 bytes, far more than the 1024 left above the
    // reserve.
    const auto audio = testsignals::sine (2, 48000 * 10, 48000.0, 440.0, 0.5f);
    // The cache folder is shared by the process and may already hold files, so the test compares
    // counts instead of expecting none.
    const auto before = AudioDiskCache::processFolder().getNumberOfChildFiles (juce::File::findFiles);
    const AudioDiskCache::ScopedFreeSpace full (AudioDiskCache::keptFreeBytes() + 1024);
    AudioStorage::Buffer decoded;
    double rate = 0.0;
    juce::int64 bytes = -1;
    juce::String error;
    EXPECT_FALSE (AudioExport::encodeForPreview (audio, 48000.0, 16, "wav", {}, decoded, rate, bytes, error));
    EXPECT_TRUE (error.startsWith ("Not enough room for the preview: The disk is full: ")) << error;
    EXPECT_TRUE (error.contains (AudioDiskCache::processFolder().getFullPathName())) << error;
    EXPECT_EQ (AudioDiskCache::processFolder().getNumberOfChildFiles (juce::File::findFiles), before);
}

// The encoded preview of audio four times the memory budget: the decoded audio stays in the
// store (here, on disk), so the process holds no copy of it beyond the budget and a few MB.
TEST (AudioExport, ThePreviewOfAudioLongerThanTheBudgetStaysWithinIt)
{
    constexpr juce::int64 budget = 4 << 20;
    const AudioBudget::ScopedMachine machine (2 * budget);
    // Two channels of floats take 8 bytes a frame, so four budgets of 4 MiB hold 2097152 frames.
    constexpr int frames = (int) (4 * budget / (2 * sizeof (float)));
    auto source = AudioStorage::allocate (2, frames);
    // If the source were held in memory, the figures below would say nothing about the preview, so
    // the test insists on disk storage first.
    ASSERT_TRUE (AudioStorage::isOnDisk (*source));
    for (int c = 0; c < 2; ++c)
    {
        auto* samples = source->getWritePointer (c);
        for (int i = 0; i < frames; ++i)
            samples[i] = 0.5f * (float) std::sin (0.03 * (c + 1) * i);
    }
    const SourceAudio::Version audio (SourceAudio::SharedBuffer (std::move (source)));

    // Measured after the source has been filled, so its cost is not charged to the preview.
    const auto before = documenttest::anonymousBytes();
    ASSERT_GT (before, 0);
    const documenttest::HeapPeak heap;
    AudioStorage::Buffer decoded;
    double decodedRate = 0.0;
    juce::int64 bytes = 0;
    juce::String error;
    ASSERT_TRUE (AudioExport::encodeForPreview (audio, 44100.0, 16, "ogg", {}, decoded, decodedRate, bytes, error)) << error;
    const auto grown = documenttest::anonymousBytes() - before;

    // The Ogg stream may come back slightly shorter or longer, but a preview cut short to save
    // memory would miss this by far.
    EXPECT_NEAR (decoded->getNumSamples(), frames, 2048);
    constexpr juce::int64 aFewMB = 4 << 20;
    // Under the address sanitizer freed heap stays resident a while (its quarantine), so there
    // the heap in use is what tells; elsewhere the anonymous memory.
    if (heap.available())
    {
        // The limit is 8 MiB, while one full copy of the decoded audio needs 16, so holding a copy
        // in memory fails the test.
        EXPECT_LT (heap.bytes(), budget + aFewMB);
    }
    else
    {
        EXPECT_LT (grown, budget + aFewMB);
    }
}

TEST_F (ExportTest, WriteFailuresAnywhereInTheFileKeepTheExistingTarget)
{
    const auto audio = testsignals::noise (2, 88200, 0.5f);
    struct Case
    {
        const char* extension;
        juce::StringArray messages;
    };
    // MP3 has two possible messages, because the limit can be met while blocks are written or when
    // the encoder flushes its last frame.
    const std::vector<Case> cases {
        { "wav", { "Failed to write audio data. The file is too large for this disk." } },
        { "aiff", { "Failed to write audio data. The file is too large for this disk." } },
        { "flac", { "Failed to write audio data. The file is too large for this disk." } },
        { "ogg", { "Failed to write audio data. The file is too large for this disk." } },
        { "mp3", { "Could not write MP3 data. The file is too large for this disk.", "Could not write final MP3 frame. The file is too large for this disk." } },
        { "m4a", { "Could not write AAC data. The file is too large for this disk." } },
    };
    for (const auto& c : cases)
    {
        const auto reference = file (juce::String ("reference.") + c.extension);
        juce::String error;
        // A first export without a limit gives the exact size, from which the cut points are
        // worked out. The file is then deleted so that the target is the only file to count.
        ASSERT_TRUE (AudioExport::exportToFile (audio, 44100.0, 24, reference, {}, error)) << error;
        const auto size = reference.getSize();
        ASSERT_TRUE (reference.deleteFile());

        // At the header, in the middle of the audio, and only the very last byte missing.
        for (const auto limit : { (juce::int64) 10, size / 2, size - 1 })
        {
            const auto target = file (juce::String ("take.") + c.extension);
            ASSERT_TRUE (target.replaceWithText ("the user's previous take"));
            // Starts as true, so the expected false has to come from the export itself.
            bool exported = true;
            {
                // The limit lasts just for the export. Left in force, it could also hinder the
                // next case from writing its files.
                const documenttest::FileSizeLimit limited ((rlim_t) limit);
                exported = AudioExport::exportToFile (audio, 44100.0, 24, target, {}, error);
            }
            const auto where = juce::String (c.extension) + " cut at " + juce::String (limit) + " of " + juce::String (size);
            EXPECT_FALSE (exported) << where;
            EXPECT_TRUE (c.messages.contains (error)) << where << ": " << error;
            EXPECT_EQ (target.loadFileAsString(), "the user's previous take") << where;
            // One file is the old target alone: the partly written export must be gone.
            EXPECT_EQ (filesInFolder(), 1) << where;
            target.deleteFile();
        }
    }
}

TEST_F (ExportTest, ErrorsNameTheRealCause)
{
    const auto audio = testsignals::sine (2, 2000, 48000.0, 440.0, 0.5f);
    for (const auto* name : { "take.wav", "take.ogg", "take.mp3", "take.m4a" })
    {
        const auto folderTarget = file (name);
        // A folder stands where the file should go. The message must say so, and the folder must
        // not be removed to make room.
        ASSERT_TRUE (folderTarget.createDirectory());
        juce::String error;
        EXPECT_FALSE (AudioExport::exportToFile (audio, 48000.0, 24, folderTarget, {}, error)) << name;
        EXPECT_EQ (error, "Could not write to a folder: " + folderTarget.getFullPathName()) << name;
        EXPECT_TRUE (folderTarget.isDirectory()) << name;
    }

    // Covers both standalone encoders and one format written through JUCE, which must give the
    // same message.
    for (const auto* name : { "take.m4a", "take.mp3", "take.flac" })
    {
        const auto missing = file ("no-such-folder").getChildFile (name);
        juce::String error;
        EXPECT_FALSE (AudioExport::exportToFile (audio, 48000.0, 24, missing, {}, error)) << name;
        EXPECT_EQ (error, "Could not open for writing: " + missing.getFullPathName() + ". The folder does not exist.") << name;
    }
}

// An export that cannot be written says why, as a failed save does: a read-only folder, a disk
// that fills up while the file is written. The file it would have replaced stays as it was.
TEST_F (ExportTest, AFailedExportSaysWhyInEveryFormat)
{
    const auto audio = testsignals::noise (2, 88200, 0.5f);
    struct Case
    {
        const char* extension;
        juce::StringArray writeFailures; // where the disk fills up decides which
    };
    const std::vector<Case> cases {
        { "wav", { "Failed to write audio data." } },
        { "aiff", { "Failed to write audio data." } },
        { "flac", { "Failed to write audio data." } },
        { "ogg", { "Failed to write audio data." } },
        { "mp3", { "Could not write MP3 data.", "Could not write final MP3 frame." } },
        { "m4a", { "Could not write AAC data." } },
    };
    const auto locked = file ("locked");
    ASSERT_TRUE (locked.createDirectory());
    // At 32 KiB the disk is too small for each format: two seconds of noise make 529200 bytes of
    // 24-bit audio, and even at 192 kbit/s about 48000.
    const documenttest::SmallDisk disk (32 * 1024);
    for (const auto& c : cases)
    {
        juce::String error;
        const auto inLocked = locked.getChildFile (juce::String ("take.") + c.extension);
        ASSERT_TRUE (inLocked.replaceWithText ("the user's previous take"));
        {
            // Kept in a scope of its own so that the guard has ended before the next case writes
            // its previous take into the same folder.
            const documenttest::ReadOnlyFolder readOnly (locked);
            // Some users and file systems may write despite the permission bits. The export would
            // then succeed, so the test says that its premise is missing.
            ASSERT_TRUE (readOnly.locks()) << "this file system lets the test write into a read-only folder";
            EXPECT_FALSE (AudioExport::exportToFile (audio, 44100.0, 24, inLocked, {}, error)) << c.extension;
        }
        EXPECT_EQ (error, "Could not open for writing: " + inLocked.getFullPathName() + ". The folder is read-only.") << c.extension;
        EXPECT_EQ (inLocked.loadFileAsString(), "the user's previous take") << c.extension;

        if (! disk.mounted())
            continue; // only root mounts a small disk
        const auto onFullDisk = disk.getFolder().getChildFile (juce::String ("take.") + c.extension);
        ASSERT_TRUE (onFullDisk.replaceWithText ("the user's previous take"));
        // Clears the read-only message, so the next check cannot be judged by the text of the
        // earlier failure.
        error.clear();
        EXPECT_FALSE (AudioExport::exportToFile (audio, 44100.0, 24, onFullDisk, {}, error)) << c.extension;
        // The cause is 19 characters long with its leading full stop. Dropping 18 keeps that stop,
        // so what remains can be compared with the whole sentences in the table.
        EXPECT_TRUE (error.endsWith (". The disk is full.") && c.writeFailures.contains (error.dropLastCharacters (18))) << c.extension << ": " << error;
        EXPECT_EQ (onFullDisk.loadFileAsString(), "the user's previous take") << c.extension;
        EXPECT_EQ (disk.getFolder().getNumberOfChildFiles (juce::File::findFiles, "*"), 1) << c.extension;
        onFullDisk.deleteFile();
    }
    // Comes after the loop so that the read-only half has run for each format; the skip then
    // reports that the other half did not.
    if (! disk.mounted())
        GTEST_SKIP() << "the full disk needs root to mount it";
}

TEST_F (ExportTest, OggKeepsEverySpeakerInItsVorbisPlace)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set layout;
        std::vector<int> vorbisOrder;
    };
    // Entry n names the source channel expected in Vorbis channel n. For 5.1 the source order is
    // left, right, centre, LFE and the surround pair, while Vorbis puts the centre second and the
    // LFE last: 0, 2, 1, 4, 5, 3.
    const std::vector<Case> cases {
        { Set::createLCR(), { 0, 2, 1 } },
        { Set::create5point0(), { 0, 2, 1, 3, 4 } },
        { Set::create5point1(), { 0, 2, 1, 4, 5, 3 } },
        { Set::create7point1(), { 0, 2, 1, 4, 5, 6, 7, 3 } },
    };
    constexpr double rate = 48000.0;
    for (const auto& c : cases)
    {
        const int n = c.layout.size();
        std::vector<double> tones;
        juce::AudioBuffer<float> audio (n, (int) rate);
        for (int i = 0; i < n; ++i)
        {
            // The LFE gets 60 Hz, a pitch that fits a low-frequency channel. The others are 300 Hz
            // apart, so no two channels share a tone and the loudest one names its source.
            tones.push_back (c.layout.getTypeOfChannel (i) == Set::LFE ? 60.0 : 400.0 + 300.0 * i);
            audio.copyFrom (i, 0, testsignals::sine (1, audio.getNumSamples(), rate, tones.back(), 0.2f), 0, 0, audio.getNumSamples());
        }
        AudioExport::ExportOptions options;
        options.layout = c.layout;
        const auto target = file ("surround.ogg");
        juce::String error;
        ASSERT_TRUE (AudioExport::exportToFile (audio, rate, 24, target, options, error)) << error;

        // Decoded with libvorbisfile, which keeps the order of the file. The program's own reader
        // could hide a wrong order by undoing it.
        const auto decoded = decodeVorbis (target);
        ASSERT_EQ ((int) decoded.size(), n) << c.layout.getDescription();
        for (int slot = 0; slot < n; ++slot)
            EXPECT_EQ (loudestTone (decoded[(size_t) slot], tones, rate), c.vorbisOrder[(size_t) slot])
                << c.layout.getDescription() << ", Vorbis channel " << slot;
    }
}

TEST_F (ExportTest, SurroundOggReadsBackWithEverySpeakerWhereItWas)
{
    using Set = juce::AudioChannelSet;
    constexpr double rate = 48000.0;
    // The counterpart of the test above: here the program's own reader must undo the reordering,
    // so channel c has to come back as channel c.
    for (const auto& layout : { Set::createLCR(), Set::create5point0(), Set::create5point1(), Set::create7point1() })
    {
        const int n = layout.size();
        std::vector<double> tones;
        juce::AudioBuffer<float> audio (n, (int) rate);
        for (int i = 0; i < n; ++i)
        {
            tones.push_back (layout.getTypeOfChannel (i) == Set::LFE ? 60.0 : 400.0 + 300.0 * i);
            audio.copyFrom (i, 0, testsignals::sine (1, audio.getNumSamples(), rate, tones.back(), 0.2f), 0, 0, audio.getNumSamples());
        }
        AudioExport::ExportOptions options;
        options.layout = layout;
        const auto target = file ("surround.ogg");
        juce::String error;
        ASSERT_TRUE (AudioExport::exportToFile (audio, rate, 24, target, options, error)) << error;

        const auto decoded = readAll (target);
        ASSERT_EQ (decoded.getNumChannels(), n) << layout.getDescription();
        for (int c = 0; c < n; ++c)
        {
            // toneLevel works on vectors, so the channel is copied out of the buffer.
            const std::vector<float> channel (decoded.getReadPointer (c), decoded.getReadPointer (c) + decoded.getNumSamples());
            EXPECT_EQ (loudestTone (channel, tones, rate), c) << layout.getDescription() << ", channel " << c;
        }
    }
}

TEST_F (ExportTest, WavMasksNameTheSpeakersInMaskOrder)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set layout;
        int mask;
        std::vector<int> fileOrder;
    };
    // The file order follows the bits of the mask from the lowest up, and fileOrder gives the
    // source channel for each place. 0x637 is 0x63f without the LFE bit 0x8, so the later channels
    // move up by one.
    const std::vector<Case> cases {
        { Set::create7point1(), 0x63f, { 0, 1, 2, 3, 6, 7, 4, 5 } }, // back pair before the side pair
        { Set::create7point0(), 0x637, { 0, 1, 2, 5, 6, 3, 4 } },
        { Set::create5point1(), 0x3f, { 0, 1, 2, 3, 4, 5 } },
        { Set::create7point1SDDS(), 0xff, { 0, 1, 2, 3, 4, 5, 6, 7 } },
        { Set::ambisonic (1), 0, { 0, 1, 2, 3 } }, // no speakers to name: no mask
    };
    for (const auto& c : cases)
    {
        const int n = c.layout.size();
        std::vector<float> values;
        // Gives each channel its own constant level in steps of 1/8, from -0.375 upwards. 24 bits
        // hold these values exactly, so the comparison needs no tolerance.
        for (int i = 0; i < n; ++i)
            values.push_back (0.125f * (float) (i + 1) - 0.5f);
        AudioExport::ExportOptions options;
        options.layout = c.layout;
        const auto target = file ("surround.wav");
        juce::String error;
        ASSERT_TRUE (AudioExport::exportToFile (testsignals::channelsOf (values, 100), 48000.0, 24, target, options, error)) << error;

        EXPECT_EQ (wavChannelMask (target), c.mask) << c.layout.getDescription();
        const auto decoded = readAll (target);
        ASSERT_EQ (decoded.getNumChannels(), n);
        for (int slot = 0; slot < n; ++slot)
            EXPECT_EQ (decoded.getSample (slot, 50), values[(size_t) c.fileOrder[(size_t) slot]])
                << c.layout.getDescription() << ", file channel " << slot;
    }
}

TEST_F (ExportTest, Mp3DecodesWithTheSourcesLengthAndTiming)
{
    struct Case
    {
        int rate;
        int channels;
        int mode;
        int kbps;
        int length;
        int click;
    };
    // The lengths and click positions avoid the start of the file and cover three sample rates,
    // mono and stereo, and all three modes used in these tests.
    const std::vector<Case> cases {
        { 44100, 2, 0, 192, 44100 + 321, 10000 },
        { 48000, 1, 2, 0, 30000, 777 },
        { 22050, 2, 1, 128, 22050, 20000 },
    };
    for (const auto& c : cases)
    {
        juce::AudioBuffer<float> audio (c.channels, c.length);
        audio.clear();
        // A single click in silence marks one moment, so a shift caused by the encoder delay can
        // be read off directly.
        for (int channel = 0; channel < c.channels; ++channel)
            audio.setSample (channel, c.click, 0.9f);
        Mp3Encoder::Settings settings;
        settings.mode = c.mode;
        settings.bitrateKbps = c.kbps;
        const auto target = file ("click.mp3");
        juce::String error;
        ASSERT_TRUE (Mp3Encoder::encodeToFile (audio, c.rate, settings, target, error)) << error;

        // Uses a decoder from outside the program, which knows the delay and padding only from
        // what the file declares.
        const auto decoded = decodeWithLibav (target);
        ASSERT_EQ (decoded.getNumChannels(), c.channels);
        int loudest = 0;
        // Lossy coding smears the click, so its place is taken to be the sample with the largest
        // magnitude.
        for (int i = 0; i < decoded.getNumSamples(); ++i)
            if (std::abs (decoded.getSample (0, i)) > std::abs (decoded.getSample (0, loudest)))
                loudest = i;
        // Without the Info frame decoders play about 2257 samples of priming and 3100 too many.
        EXPECT_NEAR (decoded.getNumSamples(), c.length, 1) << c.rate;
        EXPECT_NEAR (loudest, c.click, 2) << c.rate;
    }
}

TEST_F (ExportTest, ExactSizeEstimatesMatchTheWrittenFiles)
{
    struct Case
    {
        const char* name;
        int sourceChannels;
        int channels;
        int bits;
        double rate;
        int length;
        juce::AudioChannelSet layout;
    };
    // The rows pick out what can upset the sum: 999 bytes of 8-bit mono need a pad byte, surround
    // has its own layout, 32 bits fall to 24 in AIFF, and resampling 4801 frames to 44100 Hz gives
    // 4410.9, which the estimate must round as the resampler does.
    const std::vector<Case> cases {
        { "mono16.wav", 1, 0, 16, 0.0, 1001, {} },
        { "stereo24.wav", 2, 0, 24, 0.0, 4410, {} },
        { "odd8.wav", 1, 0, 8, 0.0, 999, {} },
        { "float.wav", 2, 0, 32, 0.0, 500, {} },
        { "surround.wav", 6, 0, 24, 0.0, 777, juce::AudioChannelSet::create5point1() },
        { "folded.wav", 6, 2, 16, 0.0, 777, juce::AudioChannelSet::create5point1() },
        { "resampled.wav", 2, 0, 24, 44100.0, 4801, {} },
        { "almost-same-rate.wav", 2, 0, 24, 48000.5, 48000, {} },
        { "deep.aiff", 2, 0, 32, 0.0, 1000, {} },
        { "odd8.aif", 1, 0, 8, 0.0, 1001, {} },
        { "stereo16.aif", 2, 0, 16, 22050.0, 1000, {} },
    };
    for (const auto& c : cases)
    {
        AudioExport::ExportOptions options;
        options.numChannels = c.channels;
        options.bitsPerSample = c.bits;
        options.sampleRate = c.rate;
        options.layout = c.layout;
        const auto target = file (c.name);
        juce::String error;
        ASSERT_TRUE (AudioExport::exportToFile (testsignals::noise (c.sourceChannels, c.length, 0.5f), 48000.0, 24, target, options, error)) << error;
        // Gets the source's format and the same options as the export, so it has to work out the
        // fold, the new length and the depth by itself.
        const auto estimate = AudioExport::estimateFileSize (48000.0, c.length, c.sourceChannels, target.getFileExtension(), options);
        EXPECT_TRUE (estimate.exact) << c.name;
        EXPECT_EQ (estimate.bytes, target.getSize()) << c.name;
    }

    // A constant bit rate still gives MP3 files of their own length: not exact.
    const auto mp3 = file ("cbr.mp3");
    juce::String error;
    ASSERT_TRUE (AudioExport::exportToFile (testsignals::noise (2, 441000, 0.5f), 44100.0, 24, mp3, {}, error)) << error;
    const auto estimate = AudioExport::estimateFileSize (44100.0, 441000, 2, "mp3", {});
    EXPECT_FALSE (estimate.exact);
    // The estimate is 240000 bytes for ten seconds at 192 kbit/s. Whole frames and the extra
    // leading frame make the file differ a little, so 2 percent is allowed.
    EXPECT_NEAR ((double) estimate.bytes, (double) mp3.getSize(), 0.02 * (double) mp3.getSize());
}
