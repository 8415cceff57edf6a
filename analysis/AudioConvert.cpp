/*
 * Changes the sample rate or the channel count of audio. The buffer overloads for resampling first
 * test whether anything has to change, then lead to the ReadChannel form of resampleInto, which
 * cuts each channel into pieces and shares them among threads. Channel conversion runs on the
 * calling thread and chooses between mean, spread, fold by channel type and plain copies. Downmix
 * maps express a fold as gain and pan per channel, which resolveStereo turns back into a left and
 * a right gain.
 */
#include "analysis/AudioConvert.h"

#include "analysis/Resampling.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

namespace
{
constexpr float h = 0.7071068f; // one float step above 1/sqrt(2), as the fold tables have always used
constexpr int foldTableSize = 29;
constexpr double quarterPi = 0.78539816339744830962;
// About a minute at 48 kHz: enough pieces to keep the cores busy on a long file, few enough
// that their margins cost nothing.
constexpr size_t samplesPerPiece = 1 << 22;

// Indexed by channel type value - 1.
constexpr float foldLeft[foldTableSize] = {
    1.0f, 0.0f, h, 0.5f, h, 0.0f, h, 0.0f, h, h, 0.0f, 0.5f, h, h, 0.0f,
    h, h, 0.0f, 0.5f, h, 0.0f, h, 0.0f, 0.5f, 0.5f, 0.5f, 0.5f, h, 0.0f
};
// Read together with foldLeft at the same index: index 0 gives (1, 0), index 1 gives (0, 1) and
// index 2 gives (h, h). Both tables must keep the same order and length.
constexpr float foldRight[foldTableSize] = {
    0.0f, 1.0f, h, 0.5f, 0.0f, h, 0.0f, h, h, 0.0f, h, 0.5f, 0.0f, h, h,
    0.0f, h, h, 0.5f, 0.0f, h, 0.0f, h, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f, h
};

// The shared test for passing samples through unchanged, so that the copying, moving and writing
// overloads agree on it. A rate of zero or below is not an error here; it simply means no
// conversion.
bool resamplingLeavesAsIs (int numChannels, juce::int64 numSamples, double sourceRate, double targetRate) noexcept
{
    return targetRate <= 0.0 || sourceRate <= 0.0 || numChannels == 0 || numSamples == 0 || Resampling::ratesAreEffectivelyEqual (sourceRate, targetRate);
}

bool resamplingLeavesAsIs (const juce::AudioBuffer<float>& buffer, double sourceRate, double targetRate) noexcept
{
    return resamplingLeavesAsIs (buffer.getNumChannels(), buffer.getNumSamples(), sourceRate, targetRate);
}

// A buffer's copy constructor keeps referring to samples the buffer only refers to (a view of
// pieces held elsewhere): the copy a conversion gives back holds samples of its own.
juce::AudioBuffer<float> owningCopyOf (const juce::AudioBuffer<float>& buffer)
{
    juce::AudioBuffer<float> copy;
    copy.makeCopyOf (buffer);
    return copy;
}

// The first length samples of every channel into result, a block at a time.
void copyInto (const AudioConvert::ReadChannel& read, int numChannels, juce::int64 length, juce::AudioBuffer<float>& result)
{
    // 65536 is the largest count a ReadChannel may be asked for. A length of 150000 is read as
    // 65536, 65536 and 18928 samples.
    constexpr int block = 1 << 16;
    for (int c = 0; c < numChannels; ++c)
        for (juce::int64 start = 0; start < length; start += block)
        {
            const auto count = (int) std::min<juce::int64> (block, length - start);
            auto* into = result.getWritePointer (c, (int) start);
            const auto* samples = read (c, start, count, into);
            // The destination doubles as the scratch space, so a reader that filled it has already
            // finished the job; only samples lying elsewhere need copying.
            if (samples != into)
                std::copy_n (samples, count, into);
        }
}

// A layout that describes another number of channels cannot name each channel's type, so JUCE's
// canonical set for the actual count takes its place.
juce::AudioChannelSet layoutForChannelCount (const juce::AudioChannelSet& layout, int numChannels)
{
    return layout.size() == numChannels ? layout : juce::AudioChannelSet::canonicalChannelSet (numChannels);
}

// Adds to output, which must have two channels and be cleared beforehand. The gains are not
// normalised: left, right and centre channels all at 1.0 sum to about 1.707 on each side.
void foldToStereoByType (const juce::AudioBuffer<float>& input, const juce::AudioChannelSet& layout,
                         juce::AudioBuffer<float>& output)
{
    const int n = input.getNumChannels();
    const auto types = layoutForChannelCount (layout, n);
    for (int c = 0; c < n; ++c)
    {
        float left = 0.0f, right = 0.0f;
        AudioConvert::stereoFoldGains (types.getTypeOfChannel (c), left, right);
        output.addFrom (0, 0, input, c, 0, input.getNumSamples(), left);
        output.addFrom (1, 0, input, c, 0, input.getNumSamples(), right);
    }
}

// Runs work (item, stop check) for every item, the calling thread and up to one helper per
// further core taking items in turn. The caller's stop check may only answer on the calling
// thread, so the helpers are told through a flag that the calling thread raises, and it keeps
// asking while it waits for them.
bool forEachSideBySide (int numItems, const std::function<bool (int, const Resampling::StopCheck&)>& work,
                        const Resampling::StopCheck& shouldStop)
{
    std::atomic<int> nextItem { 0 };
    std::atomic<bool> stopped { false };
    const auto runItems = [&] (const Resampling::StopCheck& stop)
    {
        // The atomic increment gives each item to exactly one thread. Once stopped is set no
        // thread begins another item, and work already under way learns of it through its stop
        // check.
        for (auto item = nextItem++; item < numItems && ! stopped; item = nextItem++)
            if (! work (item, stop))
                stopped = true;
    };

    // hardware_concurrency may answer 0 when the count is not known.
    const auto cores = (int) std::max (1u, std::thread::hardware_concurrency());
    std::vector<std::thread> helpers;
    std::atomic<int> helpersRunning { 0 };
    // Counting starts at 1 because the calling thread works too: 3 items on 8 cores start 2
    // helpers, and a single item starts none.
    for (int i = 1; i < std::min (numItems, cores); ++i)
    {
        // Raised before the thread exists; if the helper did it itself, the waiting loop below
        // could see zero and stop asking the caller too early.
        ++helpersRunning;
        helpers.emplace_back ([&]
                              {
                                  runItems ([&] { return stopped.load(); });
                                  --helpersRunning; });
    }
    const auto askCaller = [&]
    {
        if (shouldStop != nullptr && shouldStop())
            stopped = true;
        return stopped.load();
    };
    runItems (askCaller);
    // The calling thread has run out of items but helpers may still be converting, so it keeps
    // polling shouldStop about every 5 ms. Joining straight away would leave a stop request
    // unheard until they finished.
    while (helpersRunning > 0)
    {
        askCaller();
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    // The count falls to zero just before the threads end. They must still be joined, since
    // destroying a joinable std::thread terminates the program.
    for (auto& helper : helpers)
        helper.join();
    return ! stopped;
}
}

namespace AudioConvert
{
std::vector<float> resample (const std::vector<float>& samples, double sourceRate, double targetRate)
{
    return Resampling::bandLimited (samples, sourceRate, targetRate);
}

juce::int64 resampledLength (juce::int64 numSamples, double sourceRate, double targetRate)
{
    return Resampling::resampledLength (numSamples, sourceRate, targetRate);
}

juce::AudioBuffer<float> resample (const juce::AudioBuffer<float>& buffer, double sourceRate, double targetRate)
{
    // Dereferencing relies on the conversion always giving a value when there is no stop check to
    // end it.
    return *resampleUnlessStopped (buffer, sourceRate, targetRate, nullptr);
}

std::optional<juce::AudioBuffer<float>> resampleUnlessStopped (const juce::AudioBuffer<float>& buffer, double sourceRate,
                                                               double targetRate, const std::function<bool()>& shouldStop)
{
    if (resamplingLeavesAsIs (buffer, sourceRate, targetRate))
        return owningCopyOf (buffer);

    const auto length = (int) Resampling::resampledLength ((long long) buffer.getNumSamples(), sourceRate, targetRate);
    // Every sample is written, so the buffer need not be cleared first.
    juce::AudioBuffer<float> result (buffer.getNumChannels(), length);
    // On a stop the result is only partly written, so it is discarded rather than returned.
    if (! resampleInto (buffer, sourceRate, targetRate, result, shouldStop))
        return std::nullopt;
    return result;
}

bool resampleInto (const juce::AudioBuffer<float>& buffer, double sourceRate, double targetRate,
                   juce::AudioBuffer<float>& result, const std::function<bool()>& shouldStop)
{
    jassert (result.getNumChannels() == buffer.getNumChannels());
    // Points straight into buffer and leaves the scratch space unused, so the input is not copied
    // on its way to the converter.
    const auto readBuffer = [&buffer] (int channel, juce::int64 start, int, float*)
    {
        return buffer.getReadPointer (channel, (int) start);
    };
    return resampleInto (readBuffer, buffer.getNumChannels(), buffer.getNumSamples(), sourceRate, targetRate, result, shouldStop);
}

bool resampleInto (const ReadChannel& read, int numChannels, juce::int64 numSamples, double sourceRate,
                   double targetRate, juce::AudioBuffer<float>& result, const std::function<bool()>& shouldStop)
{
    jassert (result.getNumChannels() == numChannels);
    jassert (result.getNumSamples() == (int) Resampling::resampledLength (numSamples, sourceRate, targetRate));
    if (resamplingLeavesAsIs (numChannels, numSamples, sourceRate, targetRate))
    {
        // The smaller length keeps the copy inside result should it be shorter than the input.
        // shouldStop is not asked on this path.
        copyInto (read, numChannels, std::min<juce::int64> (numSamples, result.getNumSamples()), result);
        return true;
    }
    // A long file's channels, and stretches of each, convert side by side on the cores.
    const auto pieces = Resampling::piecesOf ((size_t) numSamples, sourceRate, targetRate, samplesPerPiece);
    const auto numPieces = (int) pieces.size();
    // Fetched once before any thread starts, so the workers share plain pointers and do not call
    // into the AudioBuffer.
    auto* const* outputs = result.getArrayOfWritePointers();
    const auto resamplePiece = [&] (int item, const Resampling::StopCheck& stop)
    {
        // Items run through the pieces of channel 0, then those of channel 1, and so on. With 3
        // pieces per channel, item 4 is channel 4 / 3 = 1 and piece 4 % 3 = 1.
        const auto channel = item / numPieces;
        const auto readInput = [&read, channel] (size_t start, size_t count, float* scratch)
        {
            return read (channel, (juce::int64) start, (int) count, scratch);
        };
        return Resampling::bandLimitedPiece (readInput, sourceRate, targetRate, pieces[(size_t) (item % numPieces)],
                                             outputs[channel], stop);
    };
    return forEachSideBySide (numChannels * numPieces, resamplePiece, shouldStop);
}

std::optional<juce::AudioBuffer<float>> resampleUnlessStopped (juce::AudioBuffer<float>&& buffer, double sourceRate,
                                                               double targetRate, const std::function<bool()>& shouldStop)
{
    // Moving avoids a copy, but a buffer that merely refers to samples elsewhere still does so
    // afterwards, so their owner must outlive it.
    if (resamplingLeavesAsIs (buffer, sourceRate, targetRate))
        return std::move (buffer);
    // as_const makes it plain that the const overload does the conversion and that this is no call
    // to itself.
    return resampleUnlessStopped (std::as_const (buffer), sourceRate, targetRate, shouldStop);
}

juce::AudioBuffer<float> resample (juce::AudioBuffer<float>&& buffer, double sourceRate, double targetRate)
{
    if (resamplingLeavesAsIs (buffer, sourceRate, targetRate))
        return std::move (buffer);
    return resample (std::as_const (buffer), sourceRate, targetRate);
}

void stereoFoldGains (juce::AudioChannelSet::ChannelType type, float& left, float& right) noexcept
{
    // JUCE's unknown type is 0 and becomes -1 here, while discrete channels start at 64, past the
    // table. Both take the equal gains of 0.5 instead of reading out of bounds.
    const int index = (int) type - 1;
    if (index < 0 || index >= foldTableSize)
    {
        left = right = 0.5f;
        return;
    }
    left = foldLeft[index];
    right = foldRight[index];
}

juce::AudioBuffer<float> convertChannels (const juce::AudioBuffer<float>& buffer, int numChannels,
                                          const juce::AudioChannelSet& layout)
{
    const int n = buffer.getNumChannels();
    const int target = std::max (numChannels, 1);
    // A buffer without channels comes back without channels, whatever count was asked for, as
    // there is nothing to spread.
    if (n == target || n == 0)
        return owningCopyOf (buffer);

    juce::AudioBuffer<float> result (target, buffer.getNumSamples());
    convertChannelsInto (buffer, layout, result);
    return result;
}

void convertChannelsInto (const juce::AudioBuffer<float>& buffer, const juce::AudioChannelSet& layout,
                          juce::AudioBuffer<float>& result)
{
    const int n = buffer.getNumChannels();
    const int target = result.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    jassert (result.getNumSamples() == numSamples);
    if (n == 0)
    {
        result.clear();
        return;
    }
    // Handled before the clear below because the copies overwrite every sample anyway.
    if (n == target)
    {
        for (int c = 0; c < n; ++c)
            result.copyFrom (c, 0, buffer, c, 0, numSamples);
        return;
    }
    // Needed because the mean and the fold add into result, which may hold a caller's old samples.
    result.clear();

    if (target == 1)
    {
        // Each of 4 channels enters at 0.25, so the mean cannot exceed the loudest channel.
        for (int c = 0; c < n; ++c)
            result.addFrom (0, 0, buffer, c, 0, numSamples, 1.0f / (float) n);
    }
    else if (n == 1)
    {
        for (int c = 0; c < target; ++c)
            result.copyFrom (c, 0, buffer, 0, 0, numSamples);
    }
    else if (target == 2 && n >= 3)
    {
        foldToStereoByType (buffer, layout, result);
    }
    else
    {
        // Going from 2 to 4 channels takes sources 0, 1, 1, 1, the last one repeating; going from
        // 6 to 4 keeps the first four and drops the rest.
        for (int c = 0; c < target; ++c)
            result.copyFrom (c, 0, buffer, std::min (c, n - 1), 0, numSamples);
    }
}

void resolveStereo (const DownmixChannel& channel, float& left, float& right) noexcept
{
    // Without this test -100 dB would still give a gain of 0.00001 instead of true silence.
    if (channel.gainDb <= -100.0f)
    {
        left = right = 0.0f;
        return;
    }
    const double gain = std::pow (10.0, (double) channel.gainDb * 0.05);
    // Maps pan from -1 … 1 to an angle from 0 to a quarter turn. The squares of cosine and sine
    // add up to 1, so power stays the same across the pan: at 0 dB, pan -1 gives (1, 0) and pan 0
    // gives about (0.707, 0.707).
    const double theta = ((double) std::clamp (channel.pan, -1.0f, 1.0f) + 1.0) * quarterPi;
    left = (float) (gain * std::cos (theta));
    right = (float) (gain * std::sin (theta));
}

DownmixMap defaultStereoDownmix (const juce::AudioChannelSet& layout)
{
    DownmixMap map;
    map.reserve ((size_t) layout.size());
    for (int c = 0; c < layout.size(); ++c)
    {
        float x = 0.0f, y = 0.0f;
        stereoFoldGains (layout.getTypeOfChannel (c), x, y);
        const double power = (double) x * x + (double) y * y;
        // The logarithm of zero is minus infinity and a zero pair has no direction, so such a
        // channel gets the level that resolveStereo reads as silence.
        if (power == 0.0)
        {
            map.push_back ({ -100.0f, 0.0f });
            continue;
        }
        // The inverse of resolveStereo: the length of the gain pair becomes the level and its
        // angle the pan. Gains of (0.5, 0.5) have power 0.5, hence about -3.01 dB at pan 0; (h, 0)
        // has the same level at pan -1.
        const double gainDb = std::max (20.0 * std::log10 (std::sqrt (power)), -100.0);
        const double pan = std::atan2 ((double) y, (double) x) / quarterPi - 1.0;
        map.push_back ({ (float) gainDb, (float) pan });
    }
    return map;
}

bool isDefaultDownmix (const DownmixMap& map, const juce::AudioChannelSet& layout)
{
    if ((int) map.size() != layout.size())
        return false;

    const auto defaults = defaultStereoDownmix (layout);
    for (size_t c = 0; c < map.size(); ++c)
    {
        float left = 0.0f, right = 0.0f, defaultLeft = 0.0f, defaultRight = 0.0f;
        // Compares resolved gains and not the entries themselves, since different entries can
        // sound the same: two channels at or below -100 dB match whatever their pans. The
        // tolerance also absorbs rounding from the trip through decibels and angles.
        resolveStereo (map[c], left, right);
        resolveStereo (defaults[c], defaultLeft, defaultRight);
        if (std::abs (left - defaultLeft) > 0.0001f || std::abs (right - defaultRight) > 0.0001f)
            return false;
    }
    return true;
}

void addDownmixToStereo (const float* const* channels, int numChannels, int numSamples,
                         const DownmixMap& map, float* left, float* right) noexcept
{
    for (int c = 0; c < numChannels; ++c)
    {
        // Skips silent channels before the power and trigonometry in resolveStereo are spent on
        // them.
        if (map[(size_t) c].gainDb <= -100.0f)
            continue;
        float leftGain = 0.0f, rightGain = 0.0f;
        resolveStereo (map[(size_t) c], leftGain, rightGain);
        // A channel panned hard left has a right gain of exactly zero, so its pass over the right
        // output is saved.
        if (leftGain != 0.0f)
            juce::FloatVectorOperations::addWithMultiply (left, channels[c], leftGain, numSamples);
        if (rightGain != 0.0f)
            juce::FloatVectorOperations::addWithMultiply (right, channels[c], rightGain, numSamples);
    }
}

juce::AudioBuffer<float> downmixToStereo (const juce::AudioBuffer<float>& buffer, const DownmixMap& map,
                                          const juce::AudioChannelSet& layout)
{
    const int n = buffer.getNumChannels();
    // The size test protects addDownmixToStereo, which indexes the map by channel without
    // checking. Mono and stereo buffers ignore the map altogether.
    if (n < 3 || (int) map.size() != n)
        return convertChannels (buffer, 2, layout);

    juce::AudioBuffer<float> result (2, buffer.getNumSamples());
    // A newly sized AudioBuffer holds undefined samples, and the downmix only adds to what is
    // there.
    result.clear();
    addDownmixToStereo (buffer.getArrayOfReadPointers(), n, buffer.getNumSamples(), map,
                        result.getWritePointer (0), result.getWritePointer (1));
    return result;
}
}
