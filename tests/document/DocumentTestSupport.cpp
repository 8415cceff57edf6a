/*
 * Writes WAV fixtures, pumps the message loop, and implements an effect that logs its applies and
 * can be held on a background thread, plus a counter of change messages. The clones of a probe
 * meet in one ProbeShared, whose mutex guards the logs and the gate flag. An apply decides under
 * that lock whether to wait, but waits after releasing it, so openGate can still take the lock.
 */
#include "tests/document/DocumentTestSupport.h"
#include "tests/support/MessagePump.h"

namespace documenttest
{
bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, int bitsPerSample)
{
    // FileOutputStream appends to a file that exists, so an old one must go first or the new
    // header would land after its content.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
        return false;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, (unsigned int) buffer.getNumChannels(),
                                                                          bitsPerSample, {}, 0));
    if (writer == nullptr)
        return false;
    // A writer that was made owns the stream and deletes it. The release therefore comes after the
    // null check: until then the unique_ptr must still clean up.
    stream.release();
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

bool runUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done() && juce::Time::getMillisecondCounter() < deadline)
        testsupport::pumpMessages (5);
    // Asked once more, so a condition met during the last pump counts even when the deadline has
    // passed.
    return done();
}

void runFor (int milliseconds)
{
    testsupport::pumpMessages (milliseconds);
}

void ProbeShared::closeGate()
{
    const std::lock_guard<std::mutex> lock (mutex);
    gateClosed = true;
    // The event is manual reset: without this, the signal of an earlier openGate would let the
    // next wait straight through.
    gate.reset();
}

void ProbeShared::openGate()
{
    const std::lock_guard<std::mutex> lock (mutex);
    gateClosed = false;
    gate.signal();
}

std::vector<float> ProbeShared::factors()
{
    const std::lock_guard<std::mutex> lock (mutex);
    return appliedFactors;
}

ProbeEffect::ProbeEffect (float f, std::shared_ptr<ProbeShared> s) : factor (f), shared (std::move (s)) {}

void ProbeEffect::apply (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double)
{
    bool mustWait = false;
    int delayMs = 0;
    {
        const std::lock_guard<std::mutex> lock (shared->mutex);
        shared->appliedFactors.push_back (factor);
        shared->viewChannelCounts.push_back (buffer.getNumChannels());
        const auto background = ! juce::MessageManager::getInstance()->isThisTheMessageThread();
        mustWait = background && shared->gateClosed;
        delayMs = background ? shared->delayMs : 0;
        if (background)
            shared->backgroundStarted.signal();
    }
    // Gives up after ten seconds, so a gate left closed cannot hold the worker for good.
    if (mustWait)
        shared->gate.wait (10000);
    if (delayMs > 0)
        juce::Thread::sleep (delayMs);

    for (int c = 0; c < buffer.getNumChannels(); ++c)
        juce::FloatVectorOperations::multiply (buffer.getWritePointer (c, (int) range.getStart()), factor, (int) range.getLength());
}

void ProbeEffect::setParameter (const juce::String& id, float value)
{
    if (id == "factor")
        factor = value;
}

ChangeCounter::ChangeCounter (juce::ChangeBroadcaster& b) : broadcaster (b) { broadcaster.addChangeListener (this); }
ChangeCounter::~ChangeCounter() { broadcaster.removeChangeListener (this); }

int ChangeCounter::take()
{
    // Change messages are asynchronous; this delivers a pending one now, so no message loop has to
    // run before the count is read.
    broadcaster.dispatchPendingMessages();
    const auto taken = count;
    count = 0;
    return taken;
}
}
