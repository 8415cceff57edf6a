/*
 * Synthesises short signals in memory and encodes them as WAV, AIFF, FLAC, Ogg Vorbis, MP3, AAC,
 * CAF and the project codec's own blocks. main resolves the folder and writeSeeds gathers every
 * result in one flag, so a file that fails does not stop the later ones but still turns the exit
 * code to 1.
 */
#include "document/AacEncoder.h"
#include "document/AudioCodec.h"
#include "document/ExactPcmWriter.h"
#include "document/Mp3Encoder.h"

#include <iostream>
#include <iterator>
#include <limits>

// Writes a few small valid files per reader into <folder>/<reader>/, for the fuzzer to
// mutate: usage fuzz_seeds <folder>.
namespace
{
juce::AudioBuffer<float> tone (int channels, int frames)
{
    juce::AudioBuffer<float> audio (channels, frames);
    // Samples are whole multiples of 1/8192 with a peak of 4000/8192, about 0.49, so 16 and 24
    // bits hold them exactly. Channel c runs at c + 1 times the first one's frequency, which keeps
    // the channels distinct.
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            audio.setSample (c, i, (float) std::round (std::sin (0.05 * (i + 1) * (c + 1)) * 4000.0) / 8192.0f);
    return audio;
}

// A float file whose samples are NaN, infinities and values far past full scale, between
// ordinary ones: what a reader passes on as it stands, and what drawing must take.
juce::AudioBuffer<float> nonFinite (int channels, int frames)
{
    constexpr auto inf = std::numeric_limits<float>::infinity();
    const float pattern[] = { std::numeric_limits<float>::quiet_NaN(), inf, -inf, 1.0e30f, -3.0e38f, 0.25f };
    auto audio = tone (channels, frames);
    // Channel 0 replaces the even frames and channel 1 the odd ones; the tone stays in between. In
    // channel 0, frame 0 is NaN, frame 2 infinity, and frame 12 NaN again.
    for (int c = 0; c < channels; ++c)
        for (int i = c; i < frames; i += 2)
            audio.setSample (c, i, pattern[(size_t) (i / 2) % std::size (pattern)]);
    return audio;
}

bool writeWithJuce (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& audio, int bits, int quality = 0)
{
    // A JUCE output stream opens an existing file at its end, so an old seed has to go first or
    // the new one would be appended to it.
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), 44100.0, (unsigned int) audio.getNumChannels(), bits, {}, quality));
    if (writer == nullptr)
        return false;
    // A writer that was created owns the stream and deletes it, so the unique_ptr lets go here. On
    // the null return above it still owns the stream and frees it.
    stream.release();
    return ExactPcmWriter::write (*writer, audio);
}

// 16-bit big-endian PCM in a Core Audio file: header, description and data chunks.
bool writeCaf (const juce::File& file, const juce::AudioBuffer<float>& audio)
{
    juce::MemoryOutputStream out;
    const int channels = audio.getNumChannels();
    out.write ("caff", 4);
    out.writeShortBigEndian (1);
    out.writeShortBigEndian (0);
    out.write ("desc", 4);
    // The 32 bytes are the double, the four characters and the five ints that follow.
    out.writeInt64BigEndian (32);
    out.writeDoubleBigEndian (44100.0);
    out.write ("lpcm", 4);
    out.writeIntBigEndian (0);
    out.writeIntBigEndian (2 * channels);
    out.writeIntBigEndian (1);
    out.writeIntBigEndian (channels);
    out.writeIntBigEndian (16);
    out.write ("data", 4);
    // The size counts the four-byte int written next as well as the samples: 300 stereo frames
    // give 4 + 1200 = 1204.
    out.writeInt64BigEndian (4 + 2 * channels * audio.getNumSamples());
    out.writeIntBigEndian (0);
    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int c = 0; c < channels; ++c)
            out.writeShortBigEndian ((short) std::lround (audio.getSample (c, i) * 32767.0f));
    return file.replaceWithData (out.getData(), out.getDataSize());
}

bool writeSeeds (const juce::File& folder)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;
    juce::String error;
    bool ok = true;
    // Makes the reader's subfolder as a side effect, so the encoders find it in place.
    const auto seed = [&] (const char* reader, const char* name)
    {
        auto dir = folder.getChildFile (reader);
        dir.createDirectory();
        return dir.getChildFile (name);
    };

    for (int bits : { 8, 16, 24, 32 })
        ok &= writeWithJuce (wav, seed ("wav", ("pcm" + juce::String (bits) + ".wav").toRawUTF8()), tone (bits == 16 ? 2 : 1, 200), bits);
    ok &= writeWithJuce (wav, seed ("wav", "surround.wav"), tone (6, 40), 16);
    ok &= writeWithJuce (wav, seed ("wav", "nonfinite.wav"), nonFinite (2, 100), 32);
    for (int bits : { 8, 16, 24 })
        ok &= writeWithJuce (aiff, seed ("aiff", ("pcm" + juce::String (bits) + ".aif").toRawUTF8()), tone (bits == 16 ? 2 : 1, 200), bits);
    ok &= writeWithJuce (flac, seed ("flac", "stereo16.flac"), tone (2, 1500), 16);
    ok &= writeWithJuce (flac, seed ("flac", "mono24.flac"), tone (1, 1500), 24);
    ok &= writeWithJuce (ogg, seed ("ogg", "stereo.ogg"), tone (2, 3000), 16, 0);
    ok &= Mp3Encoder::encodeToFile (tone (1, 3000), 44100.0, {}, seed ("mp3", "mono.mp3"), error);
    ok &= Mp3Encoder::encodeToFile (tone (2, 3000), 44100.0, {}, seed ("mp3", "stereo.mp3"), error);
    ok &= AacEncoder::encodeToFile (tone (2, 2048), 44100.0, 64, seed ("m4a", "stereo.m4a"), error);
    ok &= writeCaf (seed ("caf", "stereo.caf"), tone (2, 300));

    juce::String codec;
    for (auto* name : { "flac24", "f32" })
    {
        auto audio = tone (2, 700);
        // 0.1f is no multiple of 2^-23, so this one sample takes the audio off the 24-bit grid
        // that the tone lies on.
        if (juce::String (name) == "f32")
            audio.setSample (0, 3, 0.1f);
        const auto block = AudioCodec::encodeAudioLossless (audio, 48000.0, codec);
        ok &= seed ("codec", name).replaceWithData (block.getData(), block.getSize());
    }
    if (! ok)
        std::cerr << "fuzz_seeds: could not write every seed " << error << std::endl;
    return ok;
}
}

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: fuzz_seeds <folder>" << std::endl;
        return 2;
    }
    // A relative argument is resolved against the working directory; getChildFile takes an
    // absolute one as it is.
    return writeSeeds (juce::File (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]))) ? 0 : 1;
}
