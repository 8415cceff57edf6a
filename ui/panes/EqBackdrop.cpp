/*
 * Measures the ERB band levels of a stretch of audio on a one-thread pool and hands them to
 * onResult on the message thread. A request raises the generation counter and queues a Job stamped
 * with the new number. The job parks its levels under a mutex and triggers an async update, which
 * takes them out and passes them to accept. Worker and message thread both compare the stamp with
 * the counter, so an overtaken result is dropped at whichever step it has reached.
 */
#include "ui/panes/EqBackdrop.h"

#include "analysis/SpectrumAnalysis.h"

#include <algorithm>
#include <cmath>

namespace
{
// What a worker waits for at most when it is asked to stop: a measurement takes at most eight
// seconds of audio and stops between runs of frames, so this is never met in practice.
constexpr int stopTimeoutMs = 4000;
constexpr float silenceDb = -1.0e8f;
}

class EqBackdrop::Job : public juce::ThreadPoolJob
{
public:
    Job (EqBackdrop& owner, int generationToMeasure, std::shared_ptr<const juce::AudioBuffer<float>> audioToMeasure,
         juce::Range<juce::int64> rangeToMeasure, double rate)
        : juce::ThreadPoolJob ("EQ backdrop"), backdrop (owner), jobGeneration (generationToMeasure),
          audio (std::move (audioToMeasure)), range (rangeToMeasure), sampleRate (rate)
    {
    }

    JobStatus runJob() override
    {
        if (stale())
            return jobHasFinished;
        auto levels = measure (*audio, range, sampleRate, [this]
                               { return stale(); });
        audio.reset();
        // This only spares a useless delivery. A newer request can still arrive after the check,
        // so accept compares the generation again on the message thread.
        if (! stale())
            backdrop.deliverFromWorker (jobGeneration, std::move (levels));
        return jobHasFinished;
    }

private:
    bool stale() const { return shouldExit() || backdrop.generation.load() != jobGeneration; }

    // The backdrop drains its pool before any member goes, so it outlives this job.
    EqBackdrop& backdrop;
    const int jobGeneration;
    std::shared_ptr<const juce::AudioBuffer<float>> audio;
    const juce::Range<juce::int64> range;
    const double sampleRate;
};

EqBackdrop::EqBackdrop() = default;

EqBackdrop::~EqBackdrop()
{
    // The order matters: the raised counter makes a running job stale, the pool then waits for it,
    // and only after that can no worker trigger another update behind the cancel.
    ++generation;
    pool.removeAllJobs (true, stopTimeoutMs);
    cancelPendingUpdate();
}

EqBackdrop::Levels EqBackdrop::measure (const juce::AudioBuffer<float>& audio, juce::Range<juce::int64> range, double sampleRate,
                                        const std::function<bool()>& shouldStop)
{
    Levels result;
    const auto rate = std::max (sampleRate, 1.0);
    const auto longest = (juce::int64) (longestSeconds * rate);
    const auto start = juce::jlimit<juce::int64> (0, audio.getNumSamples(), range.getStart());
    // With 100000 samples at 48000 Hz, a range of 90000 to 120000 ends at 100000; a longer
    // recording is cut 384000 samples after the start.
    const auto end = juce::jlimit<juce::int64> (start, audio.getNumSamples(), std::min (range.getEnd(), start + longest));
    if (end <= start || audio.getNumChannels() == 0)
        return result;

    auto spectrum = Analysis::erbSpectrum (audio, { start, end }, rate, numBands, shouldStop);
    result.centres = std::move (spectrum.centerHz);
    result.levels = std::move (spectrum.bandsDb);
    // A NaN or an infinity in the audio leaves bands without a level: the range follows the
    // others, and those are drawn at its top, never at a coordinate of their own.
    auto loudest = silenceDb;
    for (const auto level : result.levels)
        if (std::isfinite (level))
            loudest = std::max (loudest, level);
    // A loudest band of -20 dB gives a range of -80 to -8 dB. With no finite band the defaults of
    // Levels stay.
    if (loudest > silenceDb)
    {
        result.bottom = loudest - 60.0f;
        result.top = loudest + 12.0f;
    }
    for (auto& level : result.levels)
        if (! std::isfinite (level))
            level = result.top;
    return result;
}

int EqBackdrop::request (const SourceAudio::Version& audio, juce::Range<juce::int64> range, double sampleRate)
{
    const auto start = juce::jlimit<juce::int64> (0, audio.getNumSamples(), range.getStart());
    const auto end = juce::jlimit<juce::int64> (start, audio.getNumSamples(),
                                                std::min (range.getEnd(), start + (juce::int64) (longestSeconds * std::max (sampleRate, 1.0))));
    auto measured = std::make_shared<const juce::AudioBuffer<float>> (audio.copyRange ((int) start, (int) (end - start)));
    // The copy starts at the clamped start, so the range is rebased to zero: samples 5000 to 9000
    // become 0 to 4000 of the new buffer.
    return request (std::move (measured), { 0, end - start }, sampleRate);
}

int EqBackdrop::request (std::shared_ptr<const juce::AudioBuffer<float>> audio, juce::Range<juce::int64> range, double sampleRate)
{
    const int requested = ++generation;
    // Drops queued jobs without waiting for a running one, which finds itself stale through the
    // counter raised just before.
    pool.removeAllJobs (false, 0);
    // Null audio still supersedes the earlier request but queues nothing, so no result follows.
    // The pool deletes the job when it is done.
    if (audio != nullptr)
        pool.addJob (new Job (*this, requested, std::move (audio), range, sampleRate), true);
    return requested;
}

void EqBackdrop::cancel()
{
    ++generation;
    pool.removeAllJobs (false, 0);
}

void EqBackdrop::deliverFromWorker (int fromGeneration, Levels levels)
{
    {
        const std::lock_guard<std::mutex> lock (pendingMutex);
        pending = std::move (levels);
        pendingGeneration = fromGeneration;
    }
    triggerAsyncUpdate();
}

void EqBackdrop::handleAsyncUpdate()
{
    Levels levels;
    int from = -1;
    {
        const std::lock_guard<std::mutex> lock (pendingMutex);
        std::swap (levels, pending);
        // Leaves -1 behind, which marks the slot as empty, and keeps the lock short so that
        // onResult runs without it.
        std::swap (from, pendingGeneration);
    }
    if (from >= 0)
        accept (from, std::move (levels));
}

bool EqBackdrop::accept (int fromGeneration, Levels levels)
{
    if (fromGeneration != generation.load())
        return false;
    if (onResult)
        onResult (levels);
    return true;
}
