/*
 * Encodes float audio to an MP3 file with LAME, pulling it block by block from a callback so that
 * a long recording need not be in memory at once. The encoder is configured before the output is
 * opened; then come the blocks, the flush, the info frame written over the start, and the commit.
 * That order matters, since the info frame is complete only after the flush. Each failure before
 * the commit returns early with its reason in error.
 */
#include "document/Mp3Encoder.h"

#include "document/AtomicFileWriter.h"

#include <lame/lame.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr int framesPerStretch = 8192;
// 8192 * 5 / 4 + 7200 = 17440 bytes. A longer stretch needs a larger buffer, which this formula
// provides as long as both constants change together.
constexpr int outputBufferBytes = framesPerStretch * 5 / 4 + 7200; // LAME's documented worst case

// Closes the encoder on every way out of encodeToFile, including the early returns.
struct LameGuard
{
    lame_global_flags* flags;
    ~LameGuard() { lame_close (flags); }
};

void configure (lame_global_flags* lame, int numChannels, double sampleRate, const Mp3Encoder::Settings& settings)
{
    const bool mono = numChannels == 1;
    const int rate = (int) std::nearbyint (sampleRate); // halves to even
    lame_set_num_channels (lame, mono ? 1 : 2);
    lame_set_in_samplerate (lame, rate);
    // Set to the input rate because LAME may otherwise choose a lower one to suit the bitrate and
    // resample.
    lame_set_out_samplerate (lame, rate);
    lame_set_quality (lame, 2);
    lame_set_bWriteVbrTag (lame, 1); // the Info frame that tells decoders the priming and padding
    lame_set_mode (lame, mono ? MONO : (settings.fullStereo ? STEREO : JOINT_STEREO));

    // Used by the constant and average modes only; mode 2 goes by quality, where 0 is the best and
    // 9 the smallest. All of this has to be set before lame_init_params, which checks and applies
    // it.
    const int bitrate = Mp3Encoder::effectiveBitrateKbps (settings.bitrateKbps, rate);
    if (settings.mode == 0)
    {
        lame_set_VBR (lame, vbr_off);
        lame_set_brate (lame, bitrate);
    }
    else if (settings.mode == 1)
    {
        lame_set_VBR (lame, vbr_abr);
        lame_set_VBR_mean_bitrate_kbps (lame, bitrate);
    }
    else if (settings.mode == 2)
    {
        lame_set_VBR (lame, vbr_default);
        lame_set_VBR_q (lame, std::clamp (settings.vbrQuality, 0, 9));
    }
}

bool encodeAll (lame_global_flags* lame, const Mp3Encoder::BlockSource& blocks, AtomicFileWriter& file,
                juce::String& error)
{
    auto& out = file.getStream();
    std::vector<unsigned char> encoded ((size_t) outputBufferBytes);
    const auto encodeBlock = [&] (const juce::AudioBuffer<float>& audio, int numSamples)
    {
        const auto* left = audio.getReadPointer (0);
        // Mono audio passes its one channel as both sides, so the right pointer is valid whatever
        // the channel count.
        const auto* right = audio.getReadPointer (audio.getNumChannels() > 1 ? 1 : 0);
        for (int start = 0; start < numSamples; start += framesPerStretch)
        {
            // A worker that is asked to stop (an export preview whose dialog closes) ends here.
            if (juce::Thread::currentThreadShouldExit())
            {
                error = "The export was stopped.";
                return false;
            }
            // A block of 20000 samples goes in as 8192, 8192 and 3616, so no call can outgrow the
            // output buffer.
            const int count = std::min (framesPerStretch, numSamples - start);
            const int bytes = lame_encode_buffer_ieee_float (lame, left + start, right + start, count,
                                                             encoded.data(), outputBufferBytes);
            if (bytes < 0)
            {
                error = "MP3 encoding failed (code " + juce::String (bytes) + ").";
                return false;
            }
            // Zero bytes is no failure: LAME holds samples back until it can complete a frame.
            if (bytes > 0 && ! out.write (encoded.data(), (size_t) bytes))
            {
                error = file.saysWhy ("Could not write MP3 data.");
                return false;
            }
        }
        return true;
    };
    if (! blocks (encodeBlock))
    {
        // A message set by encodeBlock is kept; an empty one means the source itself gave up.
        if (error.isEmpty())
            error = "The export was stopped.";
        return false;
    }

    // Brings out the samples LAME still holds, padded to a full frame; without it the end of the
    // audio would be missing.
    const int bytes = lame_encode_flush (lame, encoded.data(), outputBufferBytes);
    if (bytes > 0 && ! out.write (encoded.data(), (size_t) bytes))
    {
        error = file.saysWhy ("Could not write final MP3 frame.");
        return false;
    }
    return true;
}

// LAME leaves the first frame empty and only knows its content (the Info/LAME tag with the
// encoder delay, padding and length) after the flush. Without it every decoder plays the
// priming and padding as if they were audio.
bool writeInfoFrame (lame_global_flags* lame, juce::OutputStream& out)
{
    std::vector<unsigned char> frame ((size_t) outputBufferBytes);
    const auto size = lame_get_lametag_frame (lame, frame.data(), frame.size());
    // Size 0 means there is no tag to write and counts as success. A size above the buffer's is
    // the space LAME would need, with nothing copied, so it counts as failure.
    if (size == 0 || size > frame.size())
        return size == 0;
    // Overwrites the frame left empty at the start and leaves the position just behind it, so no
    // audio may be written afterwards.
    return out.setPosition (0) && out.write (frame.data(), size);
}
}

namespace Mp3Encoder
{
int effectiveBitrateKbps (int bitrateKbps, int sampleRate)
{
    // MPEG-2 Layer III, used below 32000 Hz, ends at 160 kbps: 192 at 22050 Hz becomes 160, while
    // at 44100 Hz it stays 192.
    return (sampleRate < 32000 && bitrateKbps >= 160) ? 160 : bitrateKbps;
}

bool encodeToFile (const juce::AudioBuffer<float>& audio, double sampleRate, const Settings& settings,
                   const juce::File& file, juce::String& error)
{
    // Hands the whole buffer over as a single block; encodeAll does the splitting.
    return encodeToFile (
        audio.getNumChannels(), audio.getNumSamples(), [&audio] (const UseBlock& use)
        { return use (audio, audio.getNumSamples()); },
        sampleRate, settings, file, error);
}

bool encodeToFile (int numChannels, juce::int64 numSamples, const BlockSource& blocks, double sampleRate,
                   const Settings& settings, const juce::File& file, juce::String& error)
{
    // numSamples serves only this check; how much is encoded depends on what blocks delivers.
    if (numSamples <= 0 || numChannels <= 0)
    {
        error = "Nothing to encode.";
        return false;
    }

    auto* lame = lame_init();
    if (lame == nullptr)
    {
        error = "Could not initialise the MP3 encoder.";
        return false;
    }
    const LameGuard guard { lame };

    configure (lame, numChannels, sampleRate, settings);
    if (lame_init_params (lame) < 0)
    {
        error = "Invalid MP3 encoder settings.";
        return false;
    }

    AtomicFileWriter out (file, AtomicFileWriter::audioFileBufferSize);
    if (! out.isOpen())
    {
        error = out.saysWhy (out.getOpenError());
        return false;
    }
    if (! encodeAll (lame, blocks, out, error))
        return false;
    const juce::String finalWriteFailure ("Could not write final MP3 frame.");
    if (! writeInfoFrame (lame, out.getStream()))
    {
        error = out.saysWhy (finalWriteFailure);
        return false;
    }
    if (out.commit (finalWriteFailure, error))
        return true;
    error = out.saysWhy (error);
    return false;
}
}
