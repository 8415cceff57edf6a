/*
 * Reduces audio to minimum and maximum levels per bucket and draws them as one lane per channel,
 * with a playhead on top. Both setBuffer overloads end in show, which ends any earlier
 * measurement, sets the length and bucket size, and then fills the buckets directly or through a
 * thread. The thread works on its own result and posts it to measured on the message thread, so
 * the members that paint reads are not written from elsewhere. A ticket tells a current result
 * from an outdated one.
 */
#include "ui/dialogs/ExportWaveform.h"
#include "analysis/NonFiniteSamples.h"
#include "ui/look/ThemeManager.h"

#include <algorithm>
#include <cmath>

ExportWaveform::ExportWaveform()
{
    setInterceptsMouseClicks (true, false);
}

ExportWaveform::~ExportWaveform()
{
    // The thread reads stopMeasurer through a plain pointer, and destroying a std::thread that is
    // still joinable ends the program, so it is joined here.
    stopMeasuring();
}

void ExportWaveform::setBuffer (std::shared_ptr<const juce::AudioBuffer<float>> buffer, double sampleRate)
{
    // Read before the buffer is moved into the version in the next statement, which leaves the
    // pointer null.
    const auto silent = buffer != nullptr && buffer->hasBeenCleared();
    show (buffer != nullptr ? std::make_shared<const SourceAudio::Version> (std::move (buffer)) : nullptr, sampleRate, silent);
}

void ExportWaveform::setBuffer (SourceAudio::SharedVersion audio, double sampleRate)
{
    show (std::move (audio), sampleRate, false);
}

void ExportWaveform::show (SourceAudio::SharedVersion audio, double sampleRate, bool silent)
{
    // Comes first because assigning a new thread to a measurer that is still joinable would
    // terminate the program.
    stopMeasuring();
    mins.clear();
    maxs.clear();
    numChannels = 0;
    lengthSeconds = 0.0;

    if (audio != nullptr && sampleRate > 0.0 && audio->getNumSamples() > 0)
    {
        const juce::int64 n = audio->getNumSamples();
        numChannels = audio->getNumChannels();
        lengthSeconds = (double) n / sampleRate;
        // Rounds up so the bucket count stays within maxBuckets: 4001 samples give 8000 / 4000 = 2
        // per bucket and so 2001 buckets. Rounding down would give 1 per bucket and 4001 buckets.
        samplesPerBucket = std::max<juce::int64> (1, (n + maxBuckets - 1) / maxBuckets);
        // A cleared buffer is silent throughout: nothing to read, however long.
        if (silent)
        {
            const auto buckets = (size_t) ((n + samplesPerBucket - 1) / samplesPerBucket);
            mins.assign ((size_t) numChannels, std::vector<float> (buckets, 0.0f));
            maxs = mins;
        }
        else if (n * numChannels <= samplesMeasuredAtOnce)
        {
            // This flag stays false, so measure cannot return null and its result is used
            // unchecked.
            const std::atomic<bool> never { false };
            const auto buckets = measure (*audio, samplesPerBucket, never);
            mins = buckets->mins;
            maxs = buckets->maxs;
        }
        else
        {
            measureElsewhere (std::move (audio));
        }
    }
    // The playhead is left where it was, even if the new audio is shorter; paint limits it to the
    // strip.
    repaint();
}

std::shared_ptr<ExportWaveform::Buckets> ExportWaveform::measure (const SourceAudio::Version& audio, juce::int64 samplesPerBucket,
                                                                  const std::atomic<bool>& stop)
{
    const juce::int64 n = audio.getNumSamples();
    const auto channels = (size_t) audio.getNumChannels();
    // Rounded up, so a remainder gets a shorter bucket of its own at the end.
    const auto buckets = (size_t) ((n + samplesPerBucket - 1) / samplesPerBucket);
    auto result = std::make_shared<Buckets>();
    result->mins.assign (channels, std::vector<float> (buckets, 0.0f));
    result->maxs.assign (channels, std::vector<float> (buckets, 0.0f));
    // Whole buckets are read from the pieces a stretch at a time.
    const auto bucketsPerRead = (size_t) std::max<juce::int64> (1, (1 << 16) / samplesPerBucket);
    // At 2500 samples per bucket a stretch is 65536 / 2500 = 26 buckets, or 65000 samples. Buckets
    // larger than 65536 samples are read one at a time, and audio shorter than a stretch needs
    // only its own length.
    juce::AudioBuffer<float> stretch ((int) channels, (int) std::min<juce::int64> ((juce::int64) bucketsPerRead * samplesPerBucket, n));
    for (size_t first = 0; first < buckets; first += bucketsPerRead)
    {
        // Checked once per stretch, so a stop waits for one read at most. Relaxed order is enough,
        // as no other data depends on the flag.
        if (stop.load (std::memory_order_relaxed))
            return nullptr;
        const auto last = std::min (buckets, first + bucketsPerRead);
        const auto start = (juce::int64) first * samplesPerBucket;
        audio.read (stretch, 0, (int) start, (int) (std::min ((juce::int64) last * samplesPerBucket, n) - start));
        for (size_t c = 0; c < channels; ++c)
        {
            const float* samples = stretch.getReadPointer ((int) c);
            for (size_t b = first; b < last; ++b)
            {
                // Positions count from the start of the audio, while the stretch holds only what
                // begins at start, hence the subtraction below.
                const auto at = (juce::int64) b * samplesPerBucket;
                // NaN and infinities stand at full scale, as the time line draws them.
                const auto span = Analysis::spanOf (samples + (at - start), std::min (samplesPerBucket, n - at));
                result->mins[c][b] = span.lo;
                result->maxs[c][b] = span.hi;
            }
        }
    }
    return result;
}

void ExportWaveform::measureElsewhere (SourceAudio::SharedVersion audio)
{
    measuring = true;
    // The stop flag outlives the thread: stopMeasuring joins it before anything goes.
    measurer = std::thread ([audio = std::move (audio), perBucket = samplesPerBucket, stop = &stopMeasurer,
                             ticket = ++measureTicket, self = juce::Component::SafePointer<ExportWaveform> (this)]
                            {
                                auto buckets = measure (*audio, perBucket, *stop);
                                if (buckets == nullptr)
                                    return;
                                // The buckets reach the members only on the message thread, and
                                // only if the component still exists.
                                juce::MessageManager::callAsync ([self, ticket, buckets]
                                                                 {
                                                                     if (auto* strip = self.getComponent())
                                                                         strip->measured (ticket, buckets); }); });
}

void ExportWaveform::measured (juce::uint64 ticket, std::shared_ptr<Buckets> buckets)
{
    // A result of a buffer since replaced is dropped.
    if (ticket != measureTicket || buckets == nullptr)
        return;
    mins = buckets->mins;
    maxs = buckets->maxs;
    measuring = false;
    repaint();
}

void ExportWaveform::stopMeasuring()
{
    if (measurer.joinable())
    {
        stopMeasurer = true;
        measurer.join();
        // Lowered only after the join: earlier, the thread could miss the request; left raised,
        // the next measurement would end at once.
        stopMeasurer = false;
    }
    measuring = false;
    // A finished thread may already have posted its result, which the join cannot call back. The
    // new number makes measured drop it.
    ++measureTicket;
}

void ExportWaveform::setPlayhead (double seconds)
{
    if (std::abs (seconds - playheadSeconds) < 1e-6)
        return;
    playheadSeconds = seconds;
    repaint();
}

void ExportWaveform::paintChannel (juce::Graphics& g, int channel, float centre, float laneHeight) const
{
    const auto& lo = mins[(size_t) channel];
    const auto& hi = maxs[(size_t) channel];
    const int buckets = (int) lo.size();
    const float w = (float) std::max (getWidth(), 1);
    for (int x = 0; x < getWidth(); ++x)
    {
        // Each pixel column covers a range of buckets: with 1024 buckets on 256 pixels, column 3
        // takes 12 to 15. When the strip has more pixels than buckets, last falls back to first
        // and neighbouring columns share a bucket.
        const int first = std::min ((int) std::floor (juce::jlimit (0.0f, 1.0f, (float) x / w) * (float) buckets), buckets - 1);
        const int last = std::max (first, std::min ((int) std::floor (juce::jlimit (0.0f, 1.0f, (float) (x + 1) / w) * (float) buckets), buckets - 1) - 1);
        // Starting from zero ties each bar to the centre line, even where all samples lie on one
        // side of it.
        float low = 0.0f, high = 0.0f;
        for (int b = first; b <= last; ++b)
        {
            low = std::min (low, lo[(size_t) b]);
            high = std::max (high, hi[(size_t) b]);
        }
        // Levels far past full scale would make coordinates JUCE's edge table cannot take.
        const float top = centre - laneHeight / 2.0f, bottom = centre + laneHeight / 2.0f;
        // In a lane 100 pixels high a level of 1.0 reaches 44 pixels from the centre. A level of
        // 2.0 would reach 88 and is cut at the lane's edge, 50 away, so it cannot run into the
        // next channel.
        const float y1 = juce::jlimit (top, bottom, centre - juce::jlimit (-4.0f, 4.0f, low) * laneHeight * 0.44f);
        const float y2 = juce::jlimit (top, bottom, centre - juce::jlimit (-4.0f, 4.0f, high) * laneHeight * 0.44f);
        g.fillRect ((float) x, std::min (y1, y2), 1.0f, std::max (std::abs (y1 - y2), 1.0f));
    }
}

void ExportWaveform::paint (juce::Graphics& g)
{
    const auto& p = ThemeManager::getInstance().palette;
    g.fillAll (p.inset);
    g.setColour (p.hairline);
    g.drawRect (getLocalBounds(), 1);

    if (numChannels > 0 && getNumBuckets() > 0)
    {
        g.setColour (p.accent.withAlpha (0.55f));
        const float laneHeight = (float) getHeight() / (float) numChannels;
        for (int c = 0; c < numChannels; ++c)
            paintChannel (g, c, laneHeight * (float) c + laneHeight / 2.0f, laneHeight);
    }

    if (lengthSeconds > 0.0)
    {
        // The half pixel centres the line on one column: 2.5 s of 10 s on a 200 pixel strip gives
        // 50.5.
        const auto x = std::floor ((float) getWidth() * juce::jlimit (0.0f, 1.0f, (float) (playheadSeconds / lengthSeconds))) + 0.5f;
        g.setColour (p.accent);
        g.drawLine (x, 0.0f, x, (float) getHeight(), 1.0f);
    }
}

void ExportWaveform::seekTo (float x)
{
    // A drag may leave the strip, so the position is limited to its ends. Only the callback is
    // told; the playhead itself moves when setPlayhead is called.
    if (lengthSeconds > 0.0 && onSeek)
        onSeek (lengthSeconds * juce::jlimit (0.0, 1.0, (double) x / (double) std::max (getWidth(), 1)));
}

void ExportWaveform::mouseDown (const juce::MouseEvent& e)
{
    seekTo (e.position.x);
}

void ExportWaveform::mouseDrag (const juce::MouseEvent& e)
{
    seekTo (e.position.x);
}
