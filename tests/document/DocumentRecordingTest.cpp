#include "document/AudioDocument.h"
#include "document/AudioEngine.h"
#include "effects/Gain.h"
#include "tests/document/DocumentTestSupport.h"
#include "tests/document/HeapPeak.h"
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
