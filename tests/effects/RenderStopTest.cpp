// A render asked to stop (the document's worker throws its output away) must not run on
// through a long file: every built-in effect asks between steps and gives up within a small
// part of its full time, never after its whole range.

#include "effects/EffectCatalogue.h"
#include "effects/Overdub.h"
#include "effects/SpectralEdit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

namespace
{
constexpr double rate = 48000.0;
constexpr juce::int64 oneMinute = 60 * 48000;
constexpr juce::int64 probeLength = oneMinute / 6;
// A full apply this long makes a stop after 50 ms stand out from any scheduling delay.
constexpr double wantedFullMs = 1000.0;
constexpr juce::int64 longestLength = 60 * oneMinute;
constexpr int stopAfterMs = 50;

using Maker = std::function<std::unique_ptr<Effect> (juce::int64 length)>;

Maker byName (const char* name, std::function<void (Effect&)> configure = {})
{
    return [name, configure] (juce::int64)
    {
        auto effect = EffectSerialization::createEffectByName (name);
        if (effect != nullptr && configure)
            configure (*effect);
        return effect;
    };
}

// A recording at another rate, as long as the range: it is resampled before it is mixed in.
std::unique_ptr<Effect> overdubOver (juce::int64 length)
{
    auto clip = std::make_shared<juce::AudioBuffer<float>> (2, (int) (length * 44100 / 48000));
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (clip->getWritePointer (c), 0.25f, clip->getNumSamples());
    auto overdub = std::make_unique<Overdub>();
    overdub->setSource (std::move (clip), 44100.0, "take");
    return overdub;
}

// The whole time span, below 4 kHz.
std::unique_ptr<Effect> spectralEditOver (juce::int64 length)
{
    SpectralRegion region;
    region.startS = 0.0;
    region.endS = (double) length / rate;
    region.lowHz = 0.0;
    region.highHz = 4000.0;
    SpectralMask mask;
    mask.regions.push_back (region);
    return std::make_unique<SpectralEdit> (mask, SpectralEdit::Mode::Attenuate, -12.0f);
}

struct Case
{
    const char* name;
    Maker make;
};

// Denoise and Declip have their own stop tests.
const std::vector<Case>& cases()
{
    static const std::vector<Case> all {
        { "Gain", byName ("Gain") },
        { "Fade In", byName ("Fade In") },
        { "Fade Out", byName ("Fade Out") },
        { "Reverse", byName ("Reverse") },
        { "Silence", byName ("Silence") },
        { "Normalize (peak)", byName ("Normalize") },
        { "Normalize (LUFS)", byName ("Normalize", [] (Effect& e)
                                      { e.setParameter ("mode", 1.0f); }) },
        { "Compressor", byName ("Compressor") },
        { "Limiter", byName ("Limiter") },
        { "NoiseGate", byName ("NoiseGate") },
        { "EQ", byName ("EQ") },
        { "LadderFilter", byName ("LadderFilter") },
        { "Reverb", byName ("Reverb") },
        { "Chorus", byName ("Chorus") },
        { "Phaser", byName ("Phaser") },
        { "Saturation", byName ("Saturation") },
        { "Flanger", byName ("Flanger") },
        { "Delay", byName ("Delay") },
        { "Delay (ping-pong)", byName ("Delay", [] (Effect& e)
                                       { e.setParameter ("ping_pong", 1.0f); }) },
        { "Distortion", byName ("Distortion") },
        { "Bitcrusher", byName ("Bitcrusher") },
        { "Tremolo", byName ("Tremolo") },
        { "Auto-Pan", byName ("Auto-Pan") },
        { "Stereo Widener", byName ("Stereo Widener") },
        { "Ring Modulator", byName ("Ring Modulator") },
        { "Spectral Edit", spectralEditOver },
        { "Overdub", overdubOver },
    };
    return all;
}

// Makes the buffer's content new to the loudness memo, which must never answer a measurement
// from an earlier one.
void touch (juce::AudioBuffer<float>& buffer)
{
    static float first = 0.5f;
    buffer.setSample (0, 0, first *= 0.99f);
}

// Noise, one second of it repeated.
void fill (juce::AudioBuffer<float>& buffer, juce::int64 length)
{
    static const juce::AudioBuffer<float> second = []
    {
        juce::AudioBuffer<float> noise (2, (int) rate);
        juce::Random random (7);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < noise.getNumSamples(); ++i)
                noise.setSample (c, i, random.nextFloat() - 0.5f);
        return noise;
    }();
    buffer.setSize (2, (int) length, false, false, true);
    for (int c = 0; c < 2; ++c)
        for (juce::int64 done = 0; done < length; done += second.getNumSamples())
            buffer.copyFrom (c, (int) done, second, c, 0, (int) std::min<juce::int64> (second.getNumSamples(), length - done));
    touch (buffer);
}

double now()
{
    return juce::Time::getMillisecondCounterHiRes();
}

// One apply on a pool thread, as the document renders.
struct ApplyJob : juce::ThreadPoolJob
{
    ApplyJob (Effect& e, juce::AudioBuffer<float>& b) : juce::ThreadPoolJob ("Apply"), effect (e), buffer (b) {}

    JobStatus runJob() override
    {
        startedAt = now();
        effect.apply (buffer, { 0, buffer.getNumSamples() }, rate);
        returnedAt = now();
        return jobHasFinished;
    }

    Effect& effect;
    juce::AudioBuffer<float>& buffer;
    std::atomic<double> startedAt { 0.0 }, returnedAt { 0.0 };
};

struct Timing
{
    double fullMs = 0.0;      // from the start of apply to its return
    double afterStopMs = 0.0; // from the stop request to the return
};

// Applies a fresh effect to the whole buffer; with stop, asks the job to stop 50 ms in.
Timing applyOnPool (const Maker& make, juce::AudioBuffer<float>& buffer, bool stop)
{
    auto effect = make (buffer.getNumSamples());
    juce::ThreadPool pool (1);
    ApplyJob job (*effect, buffer);
    pool.addJob (&job, false);
    while (job.startedAt == 0.0)
        juce::Thread::sleep (1);

    double stoppedAt = 0.0;
    if (stop)
    {
        juce::Thread::sleep (stopAfterMs);
        stoppedAt = now();
        job.signalJobShouldExit();
    }
    // However long an apply that never asks takes: the pool must not kill it.
    while (pool.contains (&job))
        juce::Thread::sleep (1);
    return { job.returnedAt - job.startedAt, stop ? job.returnedAt - stoppedAt : 0.0 };
}
} // namespace

TEST (RenderStop, EveryBuiltInEffectGivesUpSoonAfterItsRenderIsAskedToStop)
{
    juce::AudioBuffer<float> buffer;
    for (const auto& c : cases())
    {
        SCOPED_TRACE (c.name);
        ASSERT_NE (c.make (probeLength), nullptr);

        // Long enough for a full apply to last over a second.
        fill (buffer, probeLength);
        auto full = applyOnPool (c.make, buffer, false);
        auto length = probeLength;
        if (full.fullMs < wantedFullMs)
        {
            const auto scale = 1.2 * wantedFullMs / std::max (full.fullMs, 1.0);
            length = std::min ((juce::int64) ((double) probeLength * scale), longestLength);
            fill (buffer, length);
            full = applyOnPool (c.make, buffer, false);
        }
        // The better of two tries: a loaded machine may hold the worker back once, while an
        // effect that never asks runs to its end every time.
        auto afterStopMs = full.fullMs;
        for (int attempt = 0; attempt < 2 && afterStopMs >= full.fullMs / 4.0; ++attempt)
        {
            touch (buffer); // whatever the last apply left: a render of other audio
            afterStopMs = std::min (afterStopMs, applyOnPool (c.make, buffer, true).afterStopMs);
        }
        EXPECT_LT (afterStopMs, full.fullMs / 4.0)
            << (double) length / (double) oneMinute << " min, full apply " << full.fullMs << " ms";
    }
}
