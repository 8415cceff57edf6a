#include "document/Mp3Encoder.h"

#include <lame/lame.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr int framesPerStretch = 8192;
constexpr int outputBufferBytes = framesPerStretch * 5 / 4 + 7200; // LAME's documented worst case

struct LameGuard
{
    lame_global_flags* flags;
    ~LameGuard() { lame_close (flags); }
};

void configure (lame_global_flags* lame, const juce::AudioBuffer<float>& audio, double sampleRate,
                const Mp3Encoder::Settings& settings)
{
    const bool mono = audio.getNumChannels() == 1;
    const int rate = (int) std::nearbyint (sampleRate); // halves to even
    lame_set_num_channels (lame, mono ? 1 : 2);
    lame_set_in_samplerate (lame, rate);
    lame_set_out_samplerate (lame, rate);
    lame_set_quality (lame, 2);
    lame_set_mode (lame, mono ? MONO : (settings.fullStereo ? STEREO : JOINT_STEREO));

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

bool encodeAll (lame_global_flags* lame, const juce::AudioBuffer<float>& audio, juce::OutputStream& out,
                juce::String& error)
{
    std::vector<unsigned char> encoded ((size_t) outputBufferBytes);
    const auto* left = audio.getReadPointer (0);
    const auto* right = audio.getReadPointer (audio.getNumChannels() > 1 ? 1 : 0);

    for (int start = 0; start < audio.getNumSamples(); start += framesPerStretch)
    {
        const int count = std::min (framesPerStretch, audio.getNumSamples() - start);
        const int bytes = lame_encode_buffer_ieee_float (lame, left + start, right + start, count,
                                                         encoded.data(), outputBufferBytes);
        if (bytes < 0)
        {
            error = "MP3 encoding failed (code " + juce::String (bytes) + ").";
            return false;
        }
        if (bytes > 0 && ! out.write (encoded.data(), (size_t) bytes))
        {
            error = "Could not write MP3 data.";
            return false;
        }
    }

    const int bytes = lame_encode_flush (lame, encoded.data(), outputBufferBytes);
    if (bytes > 0 && ! out.write (encoded.data(), (size_t) bytes))
    {
        error = "Could not write final MP3 frame.";
        return false;
    }
    return true;
}

// LAME leaves room for its Info tag in the first frame but fills it in only when asked after
// the flush. The tag carries the encoder delay and padding, which let a decoder give back
// exactly the samples that went in.
bool writeInfoTag (lame_global_flags* lame, juce::OutputStream& out)
{
    std::vector<unsigned char> tag (4096);
    const auto size = lame_get_lametag_frame (lame, tag.data(), tag.size());
    if (size == 0 || size > tag.size())
        return size == 0;
    const auto end = out.getPosition();
    return out.setPosition (0) && out.write (tag.data(), size) && out.setPosition (end);
}
}

namespace Mp3Encoder
{
int effectiveBitrateKbps (int bitrateKbps, int sampleRate)
{
    return (sampleRate < 32000 && bitrateKbps >= 160) ? 160 : bitrateKbps;
}

bool encodeToFile (const juce::AudioBuffer<float>& audio, double sampleRate, const Settings& settings,
                   const juce::File& file, juce::String& error)
{
    if (audio.getNumSamples() <= 0 || audio.getNumChannels() <= 0)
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

    configure (lame, audio, sampleRate, settings);
    if (lame_init_params (lame) < 0)
    {
        error = "Invalid MP3 encoder settings.";
        return false;
    }

    // Written beside the target and moved into place only when complete, so that a failure
    // never costs the user the file that was there before.
    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
    {
        std::unique_ptr<juce::FileOutputStream> out (temporary.getFile().createOutputStream (32768));
        if (out == nullptr || out->failedToOpen() || out->getStatus().failed())
        {
            error = "Could not open for writing: " + file.getFullPathName();
            return false;
        }
        if (! encodeAll (lame, audio, *out, error))
            return false;
        if (! writeInfoTag (lame, *out))
        {
            error = "Could not write final MP3 frame.";
            return false;
        }
        out->flush();
        if (out->getStatus().failed())
        {
            error = "Could not write final MP3 frame.";
            return false;
        }
    }

    if (! temporary.overwriteTargetFileWithTemporary())
    {
        error = "Could not overwrite: " + file.getFullPathName();
        return false;
    }
    return true;
}
}
