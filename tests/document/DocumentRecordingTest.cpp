#include "document/AudioDocument.h"
#include "document/AudioEngine.h"
#include "effects/Gain.h"
#include "storage/AudioBudget.h"
#include "storage/AudioDiskCache.h"
#include "storage/AudioStorage.h"
#include "tests/document/DocumentTestSupport.h"
#include "tests/document/HeapPeak.h"
#include "tests/document/ResidentMemory.h"
#include "tests/support/HeldEffect.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

TEST (DocumentRecording, TakeGrowsWithoutChangingPublishedBuffersAndRendersOnceAtTheEnd)
{
    AudioDocument doc;
    doc.setAudio (testsignals::constant (2, 1000, 0.1f), 48000.0, 24);
    Gain gain;
    doc.applyEffect (gain, {}, {});
    ASSERT_EQ (doc.effects.size(), 1u);
    doc.markClean();

    doc.beginRecording (2, 44100.0, 16);
    EXPECT_TRUE (doc.isRecording());
    EXPECT_TRUE (doc.effects.empty());
    EXPECT_FALSE (doc.history.canUndo());
    EXPECT_EQ (doc.sampleRate, 44100.0);
    EXPECT_EQ (doc.bitsPerSample, 16);
    EXPECT_EQ (doc.getRendered().getNumChannels(), 2);
    EXPECT_EQ (doc.getRendered().getNumSamples(), 0);

    std::vector<std::pair<SourceAudio::SharedVersion, juce::AudioBuffer<float>>> published;
    for (int n = 0; n < 30; ++n)
    {
        doc.appendRecorded (testsignals::noise (n % 2 == 0 ? 1 : 4, 4410, 0.5f, n + 1));
        auto share = doc.getRenderedShare();
        juce::AudioBuffer<float> copy;
        copy.makeCopyOf (share->toBuffer());
        published.emplace_back (std::move (share), std::move (copy));
    }
    EXPECT_EQ (doc.getLength(), 30 * 4410);
    for (const auto& [share, copy] : published)
        EXPECT_TRUE (testsignals::bitIdentical (share->toBuffer(), copy));

    // A mono block fills both channels; a four-channel block gives its first two.
    const auto mono = testsignals::noise (1, 4410, 0.5f, 1);
    EXPECT_EQ (doc.getRendered().getSample (1, 100), mono.getSample (0, 100));
    const auto quad = testsignals::noise (4, 4410, 0.5f, 2);
    EXPECT_EQ (doc.getRendered().getSample (1, 4410 + 7), quad.getSample (1, 7));

    EXPECT_FALSE (doc.dirty);
    doc.endRecording();
    EXPECT_FALSE (doc.isRecording());
    EXPECT_TRUE (doc.dirty);
    EXPECT_EQ (doc.getRendered().getNumSamples(), 30 * 4410);
    EXPECT_EQ (doc.source.getSample (0, 4410 + 7), quad.getSample (0, 7));
}

// Ending a take hands its storage over as the source: nothing of its length is copied on the
// message thread, and the audio is the take's.
TEST (DocumentRecording, EndingATakeKeepsItsStorageWithoutACopy)
{
    AudioDocument doc;
    doc.beginRecording (2, 48000.0, 24);
    juce::AudioBuffer<float> expected (2, 0);
    for (int n = 0; n < 40; ++n)
    {
        const auto block = testsignals::noise (2, 12000, 0.5f, n + 1);
        doc.appendRecorded (block);
        expected.setSize (2, expected.getNumSamples() + block.getNumSamples(), true, false, false);
        for (int c = 0; c < 2; ++c)
            expected.copyFrom (c, expected.getNumSamples() - block.getNumSamples(), block, c, 0, block.getNumSamples());
    }
    const auto recorded = doc.getRenderedShare();

    const documenttest::HeapPeak peak;
    doc.endRecording();
    if (peak.available())
    {
        EXPECT_LT (peak.bytes(), 64 * 1024);
    }
    EXPECT_TRUE (doc.source.version().sharesAllWith (*recorded));
    EXPECT_TRUE (testsignals::bitIdentical (doc.source.toBuffer(), expected));
    EXPECT_TRUE (testsignals::bitIdentical (doc.getRendered().toBuffer(), expected));

    // Edits after it leave the take's samples as they were.
    doc.deleteSelection ({ 0, 1000 });
    doc.undo();
    EXPECT_TRUE (testsignals::bitIdentical (doc.source.toBuffer(), expected));
}

// A take grows by chunks of its own: an append takes at most one new chunk, whatever was
// recorded before it, and what was recorded stays where it was written (no copy as it grows).
TEST (DocumentRecording, ATakeGrowsPastItsChunksWithoutCopyingWhatItRecorded)
{
    const documenttest::HeapPeak probe;
    if (! probe.available())
        GTEST_SKIP() << "counts heap only under the address sanitizer";

    AudioDocument doc;
    doc.beginRecording (2, 48000.0, 24);
    const auto block = testsignals::noise (2, 4800, 0.5f, 5);
    doc.appendRecorded (block);
    const auto first = doc.getRenderedShare();
    std::vector<float> scratch (100);
    const auto* firstSamples = first->channelSamples (1, 0, 100, scratch.data());

    constexpr auto chunkBytes = (long long) GrowingAudio::framesPerChunk * 2 * (long long) sizeof (float);
    long long largest = 0;
    while (doc.getLength() < 3 * GrowingAudio::framesPerChunk + 10'000)
    {
        const documenttest::HeapPeak peak;
        doc.appendRecorded (block);
        largest = std::max (largest, peak.bytes());
    }
    EXPECT_LT (largest, chunkBytes + 64 * 1024);
    EXPECT_EQ (doc.getRendered().channelSamples (1, 0, 100, scratch.data()), firstSamples);
    doc.endRecording();
    EXPECT_EQ (doc.source.version().channelSamples (1, 0, 100, scratch.data()), firstSamples);
    EXPECT_EQ (doc.source.getSample (1, doc.getLength() - 1), block.getSample (1, block.getNumSamples() - 1));
}

namespace
{
constexpr std::int64_t mebibyte = 1 << 20;
// A block the recorder drains: it divides a chunk, so takes end on chunk boundaries.
constexpr int framesPerBlock = 16384;

// The samples of block number n of a take, every one different from its neighbours, written in
// place: a take made of fresh buffers would measure the allocator rather than the take.
float takeSample (juce::int64 frame, int channel)
{
    return (float) ((frame * 7 + channel * 3) % 65521) / 65521.0f - 0.5f;
}

void fillBlock (juce::AudioBuffer<float>& block, int n)
{
    for (int c = 0; c < block.getNumChannels(); ++c)
        for (int i = 0; i < block.getNumSamples(); ++i)
            block.setSample (c, i, takeSample ((juce::int64) n * block.getNumSamples() + i, c));
}

// Whether every frame of the document's source is the take's, read a block at a time.
bool holdsTheTake (const AudioDocument& doc)
{
    const auto version = doc.source.share();
    juce::AudioBuffer<float> block (version->getNumChannels(), framesPerBlock);
    for (int at = 0; at < version->getNumSamples(); at += framesPerBlock)
    {
        const auto count = std::min (framesPerBlock, version->getNumSamples() - at);
        version->read (block, 0, at, count);
        for (int c = 0; c < block.getNumChannels(); ++c)
            for (int i = 0; i < count; ++i)
                if (block.getSample (c, i) != takeSample (at + i, c))
                    return false;
    }
    return true;
}
}

// A take is audio like any other: its chunks fill the budget's memory, then the disk cache, so
// a take four times the budget long keeps the process within the budget and a few megabytes,
// and nothing of it is lost.
TEST (DocumentRecording, ATakeFourTimesTheBudgetStaysWithinTheBudgetAndIsWhole)
{
    const AudioBudget::ScopedMachine machine (32 * mebibyte); // a budget of two stereo chunks
    const auto budget = AudioBudget::limitBytes();
    AudioDocument doc;
    doc.beginRecording (2, 48000.0, 24);
    juce::AudioBuffer<float> block (2, framesPerBlock);
    const auto blocks = (int) (4 * budget / (2 * framesPerBlock * (std::int64_t) sizeof (float)));

    const auto before = documenttest::anonymousBytes();
    std::int64_t highest = 0;
    for (int n = 0; n < blocks; ++n)
    {
        fillBlock (block, n);
        ASSERT_TRUE (doc.appendRecorded (block)) << doc.recordingStopped;
        highest = std::max (highest, documenttest::anonymousBytes() - before);
    }
    doc.endRecording();
    // The address sanitizer keeps an eighth of every byte touched as its shadow.
    const auto shadow = documenttest::HeapPeak().available() ? 4 * budget / 8 : 0;
    // The rest: the test's own blocks, the sanitizer's bookkeeping and what the runtime maps.
    EXPECT_LT (highest, budget + shadow + 16 * mebibyte) << "anonymous memory grew by " << highest / mebibyte << " MiB";
    EXPECT_TRUE (doc.recordingStopped.isEmpty());
    EXPECT_EQ (doc.getLength(), (juce::int64) blocks * framesPerBlock);
    EXPECT_TRUE (doc.source.version().readsFromDisk());
    EXPECT_TRUE (holdsTheTake (doc));
}

// A take that can grow no more ends with what it has and says why: at the longest a document
// holds (a smaller limit stands in for two hours and more), and when the disk has no room for
// its next chunk.
TEST (DocumentRecording, ATakeThatCannotGrowStopsKeepsWhatItHasAndSaysWhy)
{
    {
        SCOPED_TRACE ("at the length limit");
        const GrowingAudio::ScopedLengthLimit limit (960'000); // 2 minutes at 8 kHz
        AudioDocument doc;
        doc.beginRecording (1, 8000.0, 16);
        juce::AudioBuffer<float> block (1, framesPerBlock);
        int n = 0;
        for (fillBlock (block, n); doc.appendRecorded (block); fillBlock (block, ++n))
            ASSERT_LT (doc.getLength(), 960'000);
        EXPECT_EQ (doc.getLength(), 960'000);
        EXPECT_EQ (doc.recordingStopped, "The recording stopped at the longest a file can be: DOR EZ holds at most 960,000 frames per "
                                         "file (0 h 2 min at 8 kHz). What was recorded is kept.");
        EXPECT_FALSE (doc.appendRecorded (block));
        doc.endRecording();
        EXPECT_EQ (doc.getLength(), 960'000);
        EXPECT_TRUE (holdsTheTake (doc));
        EXPECT_TRUE (doc.dirty);
    }
    {
        SCOPED_TRACE ("without room for the next chunk");
        const AudioBudget::ScopedMachine machine (8 * mebibyte); // every stereo chunk goes to disk
        AudioDocument doc;
        doc.beginRecording (2, 48000.0, 24);
        juce::AudioBuffer<float> block (2, framesPerBlock);
        constexpr int blocksPerChunk = GrowingAudio::framesPerChunk / framesPerBlock;
        int n = 0;
        for (; n < 2 * blocksPerChunk; ++n)
        {
            fillBlock (block, n);
            ASSERT_TRUE (doc.appendRecorded (block)) << doc.recordingStopped;
        }
        const AudioDiskCache::ScopedFreeSpace full (mebibyte);
        fillBlock (block, n);
        EXPECT_FALSE (doc.appendRecorded (block));
        EXPECT_TRUE (doc.recordingStopped.startsWith ("The recording stopped, as there is no room for more of it. The disk is full: "))
            << doc.recordingStopped;
        EXPECT_TRUE (doc.recordingStopped.endsWith (" What was recorded until then is kept.")) << doc.recordingStopped;
        doc.endRecording();
        EXPECT_EQ (doc.getLength(), 2 * GrowingAudio::framesPerChunk);
        EXPECT_TRUE (holdsTheTake (doc));
    }
}

TEST (DocumentRecording, ABackgroundRenderFromBeforeTheTakeIsNeverPublishedOverIt)
{
    AudioDocument doc;
    doc.setAudio (testsignals::constant (2, 4800, 0.5f), 48000.0, 16);
    Gain gain;
    const auto id = doc.applyEffect (gain, {}, {});
    doc.setEffectParameter (id, "db", -6.0f, false, 0.0f, true); // renders in the background
    ASSERT_TRUE (doc.isRenderBusy());

    doc.beginRecording (2, 48000.0, 16);
    doc.appendRecorded (testsignals::constant (2, 256, 0.1f));
    ASSERT_TRUE (documenttest::runUntil ([&]
                                         { return ! doc.isRenderBusy(); }));
    EXPECT_EQ (doc.getRendered().getNumSamples(), 256);
    EXPECT_EQ (doc.getRendered().getSample (1, 10), 0.1f);
    doc.endRecording();
}

TEST (DocumentRecording, ATakeStopsTheRenderFromBeforeIt)
{
    auto hold = std::make_shared<testsupport::Hold>();
    AudioDocument doc;
    doc.setRenderTiming (AudioDocument::RenderTiming::background);
    doc.setAudio (testsignals::constant (2, 4800, 0.5f), 48000.0, 16);
    hold->closed = true;
    testsupport::HeldEffect effect (0.5f, hold);
    doc.applyEffect (effect, {}, {});
    ASSERT_TRUE (documenttest::runUntil ([&]
                                         { return hold->started > 0; }));

    // Its result could never be published over the take: it gives up while its gate is closed.
    doc.beginRecording (2, 48000.0, 16);
    EXPECT_TRUE (documenttest::runUntil ([&]
                                         { return hold->gaveUp > 0 && ! doc.isRenderBusy(); }));
    hold->closed = false;
    doc.endRecording();
}

TEST (DocumentRecording, EnginePlaysTheDocumentsPublishedRecord)
{
    AudioDocument doc;
    doc.setAudio (testsignals::constant (1, 48000, 0.25f), 44100.0, 16);
    AudioEngine engine;
    engine.prepareToPlay (512, 48000.0);
    engine.setDocument (&doc);
    engine.setLoop (true, { -100, 999999 }); // clamped to the document
    EXPECT_EQ (engine.loopEnd.load(), 48000);
    engine.play();

    juce::AudioBuffer<float> out (2, 512);
    juce::AudioSourceChannelInfo info (&out, 0, 512);
    engine.getNextAudioBlock (info);
    EXPECT_EQ (out.getSample (1, 100), 0.25f);

    Gain gain;
    gain.gainDb = -100.0f;
    doc.applyEffect (gain, {}, {});
    engine.getNextAudioBlock (info);
    EXPECT_EQ (out.getSample (0, 100), 0.0f);
    engine.setDocument (nullptr);
}
