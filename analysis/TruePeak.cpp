#include "analysis/TruePeak.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace
{
constexpr int taps = 49;
constexpr double almostZero = 0.000001;
constexpr int outputsPerBlock = 1024;
// Blocks between two looks at the stop check: a small share of a tenth of a second even at -O0.
constexpr int blocksBetweenStopChecks = 16;

bool stopAsked (const truepeak::StopCheck& shouldStop)
{
    return shouldStop != nullptr && shouldStop();
}

// One phase of the oversampler: output = sum over t of input[now - delays[t]] * gains[t].
struct Phase
{
    std::vector<int> delays;
    std::vector<double> gains;
    double largestGain = 0.0; // the sum of the gains' magnitudes: no output exceeds the input's peak times this
};

struct Oversampler
{
    int factor = 0;
    int history = 0; // the longest delay plus one
    std::vector<Phase> phases;
};

int oversamplingFactor (double sampleRate) noexcept
{
    return sampleRate < 96000.0 ? 4 : (sampleRate < 192000.0 ? 2 : 0);
}

// Windowed sinc, split into phases and with its near-zero taps left out, as libebur128 does.
Oversampler makeOversampler (int factor)
{
    Oversampler oversampler;
    oversampler.factor = factor;
    oversampler.history = (taps + factor - 1) / factor;
    oversampler.phases.resize ((size_t) factor);
    for (int j = 0; j < taps; ++j)
    {
        const double m = (double) j - (double) (taps - 1) / 2.0;
        double c = 1.0;
        if (std::fabs (m) > almostZero)
            c = std::sin (m * M_PI / factor) / (m * M_PI / factor);
        c *= 0.5 * (1 - std::cos (2 * M_PI * j / (taps - 1)));
        if (std::fabs (c) > almostZero)
        {
            auto& phase = oversampler.phases[(size_t) (j % factor)];
            phase.delays.push_back (j / factor);
            phase.gains.push_back (c);
            phase.largestGain += std::fabs (c);
        }
    }
    return oversampler;
}

const Oversampler& oversamplerFor (int factor)
{
    static const Oversampler twice = makeOversampler (2), fourTimes = makeOversampler (4);
    return factor == 2 ? twice : fourTimes;
}

// The largest magnitude among samples; NaN counts as nothing. Four lanes at a time: max keeps
// its second operand when the first is NaN, and the order of the comparisons cannot matter.
float largestMagnitude (const float* samples, int length) noexcept
{
    float largest = 0.0f;
    int i = 0;
#if defined(__SSE2__)
    const auto absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    auto lanes0 = _mm_setzero_ps(), lanes1 = _mm_setzero_ps();
    for (; i + 8 <= length; i += 8)
    {
        lanes0 = _mm_max_ps (_mm_and_ps (_mm_loadu_ps (samples + i), absMask), lanes0);
        lanes1 = _mm_max_ps (_mm_and_ps (_mm_loadu_ps (samples + i + 4), absMask), lanes1);
    }
    float lanes[8];
    _mm_storeu_ps (lanes, lanes0);
    _mm_storeu_ps (lanes + 4, lanes1);
    for (const auto lane : lanes)
        largest = std::max (largest, lane);
#endif
    for (; i < length; ++i)
    {
        const float magnitude = std::abs (samples[i]);
        largest = magnitude > largest ? magnitude : largest;
    }
    return largest;
}

// largestMagnitude over a whole channel, a stretch at a time; a negative value when stopped.
float largestMagnitudeUnlessStopped (const float* samples, int length, const truepeak::StopCheck& shouldStop)
{
    constexpr int stretch = blocksBetweenStopChecks * outputsPerBlock;
    float largest = 0.0f;
    for (int done = 0; done < length; done += stretch)
    {
        largest = std::max (largest, largestMagnitude (samples + done, std::min (stretch, length - done)));
        if (stopAsked (shouldStop))
            return -1.0f;
    }
    return largest;
}

// One block of the input as doubles, with history samples of what came before it, so every
// delay of a phase is a plain offset. What came before is the stretch's own samples or, at the
// start of a stretch, the end of the stretches before it (zeros before the first). The doubles
// are only made when a phase of the block is computed.
struct Window
{
    explicit Window (int historyLength)
        : history (historyLength), samples ((size_t) (outputsPerBlock + historyLength), 0.0), carried ((size_t) historyLength, 0.0f)
    {
    }

    // Moves the window to count samples of stretch from offset; finds the largest magnitude.
    void moveTo (const float* stretch, int offset, int count) noexcept
    {
        available = std::min (history, offset);
        from = stretch + offset - available;
        length = available + count;
        converted = false;
        // Widening to double is exact, so the floats' largest is the doubles' largest.
        largest = (double) std::max (largestMagnitude (from, length), largestMagnitude (carriedInUse(), history - available));
    }

    // Makes the doubles the phases read.
    void convert() noexcept
    {
        if (converted)
            return;
        converted = true;
        const int before = history - available;
        for (int i = 0; i < before; ++i)
            samples[(size_t) i] = (double) carriedInUse()[i];
        auto* target = samples.data() + before;
        int i = 0;
#if defined(__SSE2__)
        for (; i + 4 <= length; i += 4)
        {
            const auto four = _mm_loadu_ps (from + i);
            _mm_storeu_pd (target + i, _mm_cvtps_pd (four));
            _mm_storeu_pd (target + i + 2, _mm_cvtps_pd (_mm_movehl_ps (four, four)));
        }
#endif
        for (; i < length; ++i)
            target[i] = (double) from[i];
    }

    // Keeps the end of a stretch for the first blocks of the next.
    void endStretch (const float* stretch, int stretchLength) noexcept
    {
        const int kept = std::min (history, stretchLength);
        std::move (carried.begin() + kept, carried.end(), carried.begin());
        std::copy_n (stretch + stretchLength - kept, kept, carried.end() - kept);
    }

    double largest = 0.0; // the largest magnitude any output of the block is made from

    // The input delay steps before the block's sample n.
    const double* at (int n, int delay) const noexcept { return samples.data() + history + n - delay; }

    int history;
    std::vector<double> samples;
    std::vector<float> carried;  // the last history samples of the stretches before
    const float* from = nullptr; // the first sample of the stretch the block reads
    int available = 0;           // history samples that the stretch itself holds before the block
    int length = 0;
    bool converted = false;

private:
    // The carried samples the block reads: those its stretch does not hold.
    const float* carriedInUse() const noexcept { return carried.data() + available; }
};

#if defined(__SSE2__)
// Peak of one phase's outputs from up to count, two at a time; a NaN output leaves the peak
// as it is.
__m128 phasePeak (const Window& window, const Phase& phase, int from, int count, __m128 peak) noexcept
{
    const auto absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const auto numTaps = phase.gains.size();
    int n = from;
    for (; n + 2 <= count; n += 2)
    {
        auto sum = _mm_setzero_pd();
        for (size_t t = 0; t < numTaps; ++t)
            sum = _mm_add_pd (sum, _mm_mul_pd (_mm_loadu_pd (window.at (n, phase.delays[t])), _mm_set1_pd (phase.gains[t])));
        peak = _mm_max_ps (_mm_and_ps (_mm_cvtpd_ps (sum), absMask), peak);
    }
    for (; n < count; ++n)
    {
        double sum = 0.0;
        for (size_t t = 0; t < numTaps; ++t)
            sum += *window.at (n, phase.delays[t]) * phase.gains[t];
        peak = _mm_max_ps (_mm_and_ps (_mm_set_ss ((float) sum), absMask), peak);
    }
    return peak;
}

float largestLane (__m128 peak) noexcept
{
    float lanes[4];
    _mm_storeu_ps (lanes, peak);
    return std::max ({ lanes[0], lanes[1], lanes[2], lanes[3] });
}

#if defined(__GNUC__) && defined(__x86_64__)
#define TRUE_PEAK_HAS_AVX2 1
// As phasePeak, sixteen outputs at a time in four independent sums (a single running sum would
// wait on each addition in turn). Each output's sum still adds its taps in the same order, with
// separate multiplies and adds (no fused multiply-add), so every output is the same double.
__attribute__ ((target ("avx2"))) __m128 phasePeakAvx2 (const Window& window, const Phase& phase, int count, __m128 peak) noexcept
{
    const auto absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const auto numTaps = phase.gains.size();
    const auto* delays = phase.delays.data();
    const auto* gains = phase.gains.data();
    int n = 0;
    for (; n + 16 <= count; n += 16)
    {
        auto sum0 = _mm256_setzero_pd(), sum1 = _mm256_setzero_pd(), sum2 = _mm256_setzero_pd(), sum3 = _mm256_setzero_pd();
        for (size_t t = 0; t < numTaps; ++t)
        {
            const auto gain = _mm256_set1_pd (gains[t]);
            const auto* in = window.at (n, delays[t]);
            sum0 = _mm256_add_pd (sum0, _mm256_mul_pd (_mm256_loadu_pd (in), gain));
            sum1 = _mm256_add_pd (sum1, _mm256_mul_pd (_mm256_loadu_pd (in + 4), gain));
            sum2 = _mm256_add_pd (sum2, _mm256_mul_pd (_mm256_loadu_pd (in + 8), gain));
            sum3 = _mm256_add_pd (sum3, _mm256_mul_pd (_mm256_loadu_pd (in + 12), gain));
        }
        // One sum at a time, so that a NaN output drops only itself.
        peak = _mm_max_ps (_mm_and_ps (_mm256_cvtpd_ps (sum0), absMask), peak);
        peak = _mm_max_ps (_mm_and_ps (_mm256_cvtpd_ps (sum1), absMask), peak);
        peak = _mm_max_ps (_mm_and_ps (_mm256_cvtpd_ps (sum2), absMask), peak);
        peak = _mm_max_ps (_mm_and_ps (_mm256_cvtpd_ps (sum3), absMask), peak);
    }
    return phasePeak (window, phase, n, count, peak);
}
#endif
#else
float scalarPhasePeak (const Window& window, const Phase& phase, int count, float peak) noexcept
{
    for (int n = 0; n < count; ++n)
    {
        double sum = 0.0;
        for (size_t t = 0; t < phase.gains.size(); ++t)
            sum += *window.at (n, phase.delays[t]) * phase.gains[t];
        const float value = std::abs ((float) sum);
        peak = value > peak ? value : peak;
    }
    return peak;
}
#endif

// The oversampled peak of one channel fed a stretch after another in order. A phase whose
// outputs in a block cannot reach the peak found so far is not computed: its outputs are bounded
// by the block's largest input times the phase's gains (the sums' rounding is far inside the
// margin), so leaving them out changes nothing.
class ChannelPeak
{
public:
    // largestSample: the channel's largest magnitude, found first so that most blocks are
    // passed over from the start.
    ChannelPeak (const Oversampler& oversamplerToUse, double largestSample)
        : oversampler (oversamplerToUse), window (oversamplerToUse.history), reached (largestSample)
    {
    }

    // False once shouldStop said true.
    bool add (const float* samples, int length, const truepeak::StopCheck& shouldStop)
    {
        constexpr double margin = 1.0 + 1.0e-6;
        for (int done = 0; done < length; done += outputsPerBlock)
        {
            if (blocksDone++ % blocksBetweenStopChecks == blocksBetweenStopChecks - 1 && stopAsked (shouldStop))
                return false;
            const int count = std::min (outputsPerBlock, length - done);
            window.moveTo (samples, done, count);
            for (const auto& phase : oversampler.phases)
            {
                if (window.largest * phase.largestGain * margin < reached)
                    continue;
                window.convert();
#if defined(TRUE_PEAK_HAS_AVX2)
                peak = hasAvx2 ? phasePeakAvx2 (window, phase, count, peak) : phasePeak (window, phase, 0, count, peak);
                reached = std::max (reached, (double) largestLane (peak));
#elif defined(__SSE2__)
                peak = phasePeak (window, phase, 0, count, peak);
                reached = std::max (reached, (double) largestLane (peak));
#else
                peak = scalarPhasePeak (window, phase, count, peak);
                reached = std::max (reached, (double) peak);
#endif
            }
        }
        window.endStretch (samples, length);
        return true;
    }

    double largest() const noexcept { return reached; }

private:
    const Oversampler& oversampler;
#if defined(TRUE_PEAK_HAS_AVX2)
    const bool hasAvx2 = __builtin_cpu_supports ("avx2");
#endif
    Window window;
#if defined(__SSE2__)
    __m128 peak = _mm_setzero_ps();
#else
    float peak = 0.0f;
#endif
    double reached;
    int blocksDone = 0;
};

// ofChannel over one channel of audio read a block at a time.
double channelOf (const Analysis::AudioBlocks& audio, int channel, juce::Range<juce::int64> range, double sampleRate,
                  const truepeak::StopCheck& shouldStop)
{
    float sampled = 0.0f;
    const auto found = audio.forEachBlock (range, [&] (const juce::AudioBuffer<float>& block, juce::int64)
                                           {
        const auto largest = largestMagnitudeUnlessStopped (block.getReadPointer (channel), block.getNumSamples(), shouldStop);
        sampled = std::max (sampled, largest);
        return largest >= 0.0f; });
    if (! found)
        return 0.0;
    const int factor = oversamplingFactor (sampleRate);
    if (factor == 0)
        return (double) sampled;

    ChannelPeak peak (oversamplerFor (factor), (double) sampled);
    const auto measured = audio.forEachBlock (range, [&] (const juce::AudioBuffer<float>& block, juce::int64)
                                              { return peak.add (block.getReadPointer (channel), block.getNumSamples(), shouldStop); });
    return measured ? peak.largest() : 0.0;
}
}

namespace truepeak
{
double ofChannel (const float* samples, int length, double sampleRate, const StopCheck& shouldStop)
{
    if (length <= 0)
        return 0.0;
    float* channels[] = { const_cast<float*> (samples) };
    const juce::AudioBuffer<float> view (channels, 1, length);
    return channelOf (Analysis::BufferBlocks (view), 0, { 0, length }, sampleRate, shouldStop);
}

double ofRange (const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate,
                const StopCheck& shouldStop)
{
    return ofRange (Analysis::BufferBlocks (buffer), range, sampleRate, shouldStop);
}

double ofRange (const Analysis::AudioBlocks& audio, juce::Range<juce::int64> range, double sampleRate,
                const StopCheck& shouldStop)
{
    const int numChannels = audio.getNumChannels();
    const auto length = range.getLength();
    std::vector<double> peaks ((size_t) numChannels, 0.0);
    std::atomic<int> next { 0 };
    std::atomic<bool> stopped { false };
    const StopCheck helperStop = [&stopped]
    {
        return stopped.load (std::memory_order_relaxed);
    };
    const StopCheck callerStop = [&stopped, &shouldStop]
    {
        if (stopAsked (shouldStop))
            stopped = true;
        return stopped.load (std::memory_order_relaxed);
    };
    const auto work = [&] (const StopCheck& stop)
    {
        for (int c = next++; c < numChannels; c = next++)
            peaks[(size_t) c] = channelOf (audio, c, range, sampleRate, stop);
    };

    // Short ranges are not worth a thread.
    const int helpers = length < 48000 ? 0 : std::min (numChannels, (int) std::thread::hardware_concurrency()) - 1;
    std::vector<std::thread> threads;
    std::atomic<int> helpersRunning { 0 };
    try
    {
        for (int i = 0; i < helpers; ++i)
        {
            ++helpersRunning;
            threads.emplace_back ([&]
                                  {
                work (helperStop);
                --helpersRunning; });
        }
    }
    catch (const std::system_error&)
    {
        // Fewer helpers than hoped: this thread takes what is left.
        --helpersRunning;
    }
    work (callerStop);
    // The helpers hear of a stop through this thread, which alone can ask.
    while (shouldStop != nullptr && helpersRunning > 0 && ! callerStop())
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    for (auto& thread : threads)
        thread.join();
    if (stopped)
        return 0.0;
    return peaks.empty() ? 0.0 : *std::max_element (peaks.begin(), peaks.end());
}
}
