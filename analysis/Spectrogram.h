#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

#include <functional>

/** Spectrogram pictures of a sample range: time left to right, frequency bottom to top, level as
    colour with automatic contrast. The axis functions below are the ones the picture is drawn
    with, so that views place labels and selections where the picture shows them.
*/
namespace spectrogram
{
/** How frequency is spread over the picture's height. */
enum class FreqScale
{
    Log = 0,
    Mel = 1,
    Linear = 2
};

/** What to draw. */
struct Options
{
    int width = 800;                  /**< Picture width in pixels. */
    int height = 256;                 /**< Picture height in pixels. */
    FreqScale scale = FreqScale::Log; /**< The frequency axis. */
    float maxHz = 0.0f;               /**< top of the axis; 0 or below, or above half the rate, means half the rate */
};

/** An ARGB image of max(width, 1) × max(height, 1), row 0 at the top. Transparent when there is
    no rate or less than one 2048-sample frame of audio. shouldStop is asked between frames and
    columns; when it answers true the result is a null image.
*/
juce::Image render (const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range,
                    double sampleRate, const Options& options, const std::function<bool()>& shouldStop = {});

/** The samples of one frame: mixes frameSamples of every channel from frameStart down to one
    channel into out, as Analysis::monoMixInto does.
*/
inline constexpr int frameSamples = 2048;
using FrameReader = std::function<void (juce::int64 frameStart, float* out)>;
/** As above, for audio read a frame at a time (audio held in pieces). */
juce::Image render (const FrameReader& readFrame, juce::Range<juce::int64> range,
                    double sampleRate, const Options& options, const std::function<bool()>& shouldStop = {});

/** Five-stop dark-to-light colour map over [0, 1]; NaN gives the lightest stop. */
juce::Colour magma (float value);

/** "mel" and "linear", case-insensitively; anything else is the log axis. */
FreqScale scaleFromString (const juce::String& name);
/** "log", "mel" or "linear": the names scaleFromString reads. */
juce::String scaleToString (FreqScale scale);

/** The frequency at a fraction of the axis (0 bottom, 1 top) and back, the fraction clamped to
    [0, 1]. minHz only matters on the log axis.
*/
float fracToHz (float frac, FreqScale scale, float minHz, float maxHz);
/** The inverse of fracToHz. */
float hzToFrac (float hz, FreqScale scale, float minHz, float maxHz);

/** The axis a rendered image is drawn on: the log axis starts at max(rate / 2048, 20) Hz, the
    mel and linear axes at 0; the top follows Options::maxHz.
*/
float axisBottomHz (double sampleRate, FreqScale scale);
/** See axisBottomHz. */
float axisTopHz (double sampleRate, float maxHz);

/** Fraction of a rendered image's height (0 bottom, 1 top) to Hz and back, on exactly the axis
    render draws: views use these for labels and drawn selections.
*/
float imageFracToHz (float frac, double sampleRate, const Options& options);
/** The inverse of imageFracToHz. */
float imageHzToFrac (float hz, double sampleRate, const Options& options);
}
