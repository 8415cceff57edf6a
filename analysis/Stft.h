#pragma once

#include <complex>
#include <functional>
#include <vector>

/** Short-time Fourier transform with a fixed frame length N, hop, window and scale factors. A
    frame is N/2 + 1 complex bins; frame i of a signal starts at sample i · hop. The inverse does
    not divide by the windows' overlap sum: choose window and hop so that the squared windows add
    up to the gain wanted (a Vorbis window at hop N/2 adds up to exactly 1).
*/
class Stft
{
public:
    /** N/2 + 1 complex bins. */
    using Frame = std::vector<std::complex<float>>;

    /** window holds frameSize values; forwardScale multiplies every forward bin and
        inverseScale every resynthesised sample.
    */
    Stft (int frameSize, int hopSize, std::vector<float> window, float forwardScale, float inverseScale);

    /** 0 when the signal is shorter than one frame. */
    int numFrames (int numSamples) const noexcept;

    /** Every frame of the signal, in order. */
    std::vector<Frame> forward (const float* signal, int numSamples) const;

    /** Calls visit (index, bins) for each frame in order without keeping the frames: for callers
        that only reduce them. The bins stay valid until visit returns.
    */
    void forEachFrame (const float* signal, int numSamples,
                       const std::function<void (int, const std::complex<float>*)>& visit) const;

    /** Overlap-adds the frames, windowed again, into out[0 … numSamples); positions beyond are dropped. */
    void inverse (const std::vector<Frame>& frames, float* out, int numSamples) const;

    /** Periodic Hann: w[0] = 0, w[n/2] = 1. */
    static std::vector<float> hannWindow (int n);
    /** sin(π/2 · sin²(π (i + 0.5) / n)); w[i]² + w[i + n/2]² = 1. */
    static std::vector<float> vorbisWindow (int n);

    int frameSize;             /**< N, samples per frame. */
    int hopSize;               /**< Samples between frame starts. */
    std::vector<float> window; /**< Applied on the way in and again on the way out. */
    float forwardScale;        /**< Multiplies every forward bin. */
    float inverseScale;        /**< Multiplies every resynthesised sample. */

private:
    bool isUsable() const noexcept;
    int numBins() const noexcept { return frameSize / 2 + 1; }
};
