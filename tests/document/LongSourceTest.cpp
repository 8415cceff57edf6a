#include "document/AudioDocument.h"
#include "document/AudioEngine.h"
#include "effects/Gain.h"
#include "storage/AudioRelease.h"
#include "storage/SourceAudio.h"
#include "tests/document/AudioThreadWatch.h"
#include "tests/document/DocumentTestSupport.h"
#include "tests/document/HeapPeak.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

namespace
{
constexpr long long bytesPerSample = (long long) sizeof (float);

// The model: what a plain contiguous buffer holds after the same splice.
juce::AudioBuffer<float> spliced (const juce::AudioBuffer<float>& audio, int start, int count, const juce::AudioBuffer<float>& insertion)
{
    const auto inserted = insertion.getNumSamples();
    const auto channels = inserted > 0 ? std::max (audio.getNumChannels(), insertion.getNumChannels()) : audio.getNumChannels();
    const auto tail = audio.getNumSamples() - start - count;
    juce::AudioBuffer<float> result (channels, start + inserted + tail);
    result.clear();
    for (int c = 0; c < channels; ++c)
    {
        if (c < audio.getNumChannels())
        {
            result.copyFrom (c, 0, audio, c, 0, start);
            result.copyFrom (c, start + inserted, audio, c, start + count, tail);
        }
        if (c < insertion.getNumChannels())
            result.copyFrom (c, start, insertion, c, 0, inserted);
    }
    return result;
}

juce::AudioBuffer<float> overwritten (const juce::AudioBuffer<float>& audio, int start, const juce::AudioBuffer<float>& samples)
{
    juce::AudioBuffer<float> result;
    result.makeCopyOf (audio);
    const auto count = std::min (samples.getNumSamples(), audio.getNumSamples() - start);
    for (int c = 0; c < std::min (audio.getNumChannels(), samples.getNumChannels()) && count > 0; ++c)
        result.copyFrom (c, start, samples, c, 0, count);
    return result;
}
}

// Random splices, overwrites and resizes, each checked against a plain buffer, including every
// earlier version still held: pieces are shared, never written.
TEST (SourceAudio, EveryVersionReadsAsThePlainBufferItStandsFor)
{
    std::mt19937 random (7);
    auto pick = [&] (int low, int high)
    {
        return std::uniform_int_distribution<int> (low, std::max (low, high)) (random);
    };

    SourceAudio source;
    juce::AudioBuffer<float> model = testsignals::noise (2, 5000, 0.5f, 1);
    source.replace (juce::AudioBuffer<float> (model));
    std::vector<std::pair<SourceAudio::SharedVersion, juce::AudioBuffer<float>>> kept;

    for (int step = 0; step < 300; ++step)
    {
        const auto length = model.getNumSamples();
        const auto start = pick (0, length);
        const auto kind = pick (0, 9);
        if (kind < 6)
        {
            const auto count = pick (0, std::min (length - start, 700));
            const auto channels = pick (0, 9) == 0 ? 3 : pick (1, 2);
            const auto insertion = testsignals::noise (channels, pick (0, 400), 0.5f, (unsigned) step);
            source.splice (start, count, insertion);
            model = spliced (model, start, count, insertion);
        }
        else if (kind < 9)
        {
            const auto samples = testsignals::noise (pick (1, 3), pick (1, 500), 0.5f, (unsigned) step + 1000);
            source.overwrite (start, samples);
            model = overwritten (model, start, samples);
        }
        else
        {
            const auto newLength = pick (0, length + 300);
            source.resize (model.getNumChannels(), newLength);
            juce::AudioBuffer<float> resized (model.getNumChannels(), newLength);
            resized.clear();
            for (int c = 0; c < model.getNumChannels(); ++c)
                resized.copyFrom (c, 0, model, c, 0, std::min (length, newLength));
            model = resized;
        }
        ASSERT_TRUE (testsignals::bitIdentical (source.toBuffer(), model)) << "step " << step;
        ASSERT_EQ (source.getNumSamples(), model.getNumSamples());
        ASSERT_EQ (source.getNumChannels(), model.getNumChannels());
        if (step % 25 == 0)
            kept.emplace_back (source.share(), juce::AudioBuffer<float> (model));
    }

    for (auto& [version, expected] : kept)
        EXPECT_TRUE (testsignals::bitIdentical (version->toBuffer(), expected));

    // A read from the middle of a version, across pieces, as a reader at any offset makes it.
    juce::AudioBuffer<float> part (model.getNumChannels(), 1000);
    source.version().read (part, 0, model.getNumSamples() / 3, 1000);
    for (int c = 0; c < model.getNumChannels(); ++c)
        for (int i = 0; i < std::min (1000, model.getNumSamples() - model.getNumSamples() / 3); i += 97)
            EXPECT_EQ (part.getSample (c, i), model.getSample (c, model.getNumSamples() / 3 + i));

    // One channel at a time, as the conversions read it: where it lies within a piece, copied
    // across pieces and silent in a piece without the channel.
    std::vector<float> scratch (700);
    for (int start = 0; start < model.getNumSamples(); start += 311)
        for (int c = 0; c < model.getNumChannels(); ++c)
        {
            const auto count = std::min (700, model.getNumSamples() - start);
            const auto* samples = source.version().channelSamples (c, start, count, scratch.data());
            for (int i = 0; i < count; i += 37)
                ASSERT_EQ (samples[i], model.getSample (c, start + i)) << c << " at " << start + i;
        }
}

// While another version is held (a render, an undo step, a view), an edit allocates what it
// puts in and a little for the list of pieces, whatever the length of the source.
TEST (SourceAudio, AnEditsMemoryAndCopiesDoNotGrowWithTheLength)
{
    documenttest::HeapPeak probe;
    if (! probe.available())
        GTEST_SKIP() << "counts heap only under the address sanitizer";

    const juce::AudioBuffer<float> second = testsignals::constant (2, 48000, 0.25f);
    struct Edit
    {
        const char* name;
        std::function<void (SourceAudio&, int length)> apply;
        long long samplesChanged;
    };
    const std::vector<Edit> edits {
        { "delete", [] (SourceAudio& s, int length)
          { s.splice (length / 2, 48000, {}); },
          0 },
        { "insert", [&] (SourceAudio& s, int length)
          { s.splice (length / 3, 0, second); },
          48000 },
        { "replace", [&] (SourceAudio& s, int length)
          { s.splice (length / 4, 48000, second); },
          48000 },
        { "overwrite", [&] (SourceAudio& s, int length)
          { s.overwrite (length / 5, second); },
          48000 },
    };

    for (const auto& edit : edits)
    {
        for (const auto length : { 1 << 20, 1 << 23 })
        {
            SourceAudio source;
            source.replace (testsignals::constant (2, length, 0.5f));
            // Some earlier edits, so the source is already in pieces.
            for (int i = 1; i <= 8; ++i)
                source.splice (length / 10 * i, 100, testsignals::constant (2, 10, 0.0f));
            const auto held = source.share();
            const auto copiedBefore = source.getSamplesCopied();

            const documenttest::HeapPeak peak;
            edit.apply (source, source.getNumSamples());
            const auto bound = edit.samplesChanged * 2 * bytesPerSample + 64 * 1024;
            EXPECT_LE (peak.bytes(), bound) << edit.name << " on " << length << " samples";
            EXPECT_LE (source.getSamplesCopied() - copiedBefore, edit.samplesChanged * 2) << edit.name << " on " << length;
        }
    }
}

// A session of edits, undos and redos on a long recording keeps the source and what the history
// removed: the rendered audio of a document without effects is the source's own pieces, with no
// copy of the audio beside it and no storage prepared ahead.
TEST (LongSource, MemoryKeptAfterASeriesOfEditsIsBounded)
{
    documenttest::HeapPeak probe;
    if (! probe.available())
        GTEST_SKIP() << "counts heap only under the address sanitizer";

    constexpr int length = 6'000'000;
    constexpr int channels = 2;
    constexpr long long audioBytes = (long long) length * channels * bytesPerSample;
    AudioDocument doc;
    doc.setAudio (testsignals::noise (channels, length, 0.5f, 3), 48000.0, 16);

    const documenttest::HeapPeak kept;
    long long removedBytes = 0;
    for (int i = 0; i < 8; ++i)
    {
        doc.deleteSelection ({ 500'000 * i, 500'000 * i + 48'000 });
        removedBytes += 48'000LL * channels * bytesPerSample;
    }
    doc.undo();
    doc.undo();
    doc.redo();
    doc.cutSelection ({ 2'000'000, 2'048'000 });
    doc.insertSilence (1'000'000, 48'000);
    removedBytes += 48'000LL * channels * bytesPerSample;

    EXPECT_TRUE (doc.getRendered().sharesAllWith (doc.source.version()));
    // At most the audio removed (the clipboard shares the cut), and a little bookkeeping.
    EXPECT_LE (kept.inUseNow(), removedBytes + 2 * 1024 * 1024);
    EXPECT_LE (doc.source.version().bytesHeld(), (size_t) (audioBytes + removedBytes));
}

// An effect over a region renders that region only: the rest of the rendered audio stays the
// source's own pieces, so the render holds the region's samples, not a copy of the file.
TEST (LongSource, ARegionEffectsRenderHoldsTheRegionNotTheFile)
{
    documenttest::HeapPeak probe;
    if (! probe.available())
        GTEST_SKIP() << "counts heap only under the address sanitizer";

    constexpr int length = 6'000'000;
    constexpr long long audioBytes = 2LL * length * bytesPerSample;
    const auto original = testsignals::noise (2, length, 0.5f, 7);
    AudioDocument doc;
    doc.setAudio (original, 48000.0, 16);

    const documenttest::HeapPeak held;
    Gain gain;
    gain.gainDb = -6.0f;
    doc.applyEffect (gain, { 1'000'000, 1'480'000 }, {});
    constexpr long long regionBytes = 2LL * 480'000 * bytesPerSample;
    EXPECT_LE (held.inUseNow(), regionBytes + audioBytes / 64);

    // The samples are those of a whole-file render.
    const auto& rendered = doc.getRendered();
    const auto factor = juce::Decibels::decibelsToGain (-6.0f);
    for (const int at : { 0, 999'999, 1'000'000, 1'234'567, 1'479'999, 1'480'000, length - 1 })
    {
        const auto inside = at >= 1'000'000 && at < 1'480'000;
        EXPECT_FLOAT_EQ (rendered.getSample (1, at), original.getSample (1, at) * (inside ? factor : 1.0f)) << at;
    }
}

// An undo step keeps what a removal took as pieces of the buffer it came from, so undoing
// gives back the very buffer the file opened as: published as it is, with nothing copied and no
// storage for a copy needed.
TEST (LongSource, UndoingDeletesGivesBackTheOpenedBufferWithoutACopy)
{
    AudioDocument doc;
    const auto original = testsignals::noise (2, 1'000'000, 0.5f, 6);
    doc.setAudio (original, 48000.0, 16);
    const auto opened = doc.source.version().whole();
    ASSERT_NE (opened, nullptr);
    const auto copiedBefore = doc.source.getSamplesCopied();

    doc.deleteSelection ({ 400'000, 448'000 });
    doc.deleteSelection ({ 399'000, 420'000 }); // across the first cut
    doc.deleteSelection ({ 0, 10 });
    EXPECT_EQ (doc.getLength(), 1'000'000 - 48'000 - 21'000 - 10);
    doc.undo();
    doc.undo();
    doc.redo();
    doc.undo();
    doc.undo();

    EXPECT_EQ (doc.source.version().whole(), opened);
    EXPECT_EQ (doc.getRendered().whole(), opened);
    EXPECT_EQ (doc.source.getSamplesCopied(), copiedBefore);
    EXPECT_TRUE (testsignals::bitIdentical (doc.getRendered().toBuffer(), original));
}

// Edits made one right after another, at once after opening, allocate no full-length buffer:
// nothing waits for storage to be made ready, since a document without effects renders nothing.
TEST (LongSource, EditsInARowAfterOpeningAllocateNoFullLengthBuffer)
{
    documenttest::HeapPeak probe;
    if (! probe.available())
        GTEST_SKIP() << "counts heap only under the address sanitizer";

    constexpr int length = 9'000'000;
    constexpr long long audioBytes = 2LL * length * bytesPerSample;
    AudioDocument doc;
    doc.setRenderTiming (AudioDocument::RenderTiming::background);
    doc.setAudio (testsignals::noise (2, length, 0.5f, 4), 48000.0, 16);
    for (int edit = 0; edit < 4; ++edit)
    {
        const documenttest::HeapPeak peak;
        if (edit == 2)
            doc.undo();
        else
            doc.deleteSelection ({ 100'000 * (edit + 1), 100'000 * (edit + 1) + 48'000 });
        EXPECT_LT (peak.bytes(), audioBytes / 8) << "edit " << edit;
        EXPECT_TRUE (doc.isRenderCurrent()) << edit;
    }
}

// The playback engine's blocks on a thread of their own, as the device would call them, while
// the message thread edits, undoes, renders and swaps previews as fast as it can and returns to
// its event loop between: a block reads the playback record, the rendered pieces and the preview
// through plain pointers, so any of them released before the blocks that may read it have ended
// is a read after free (the address sanitizer reports it). And a block takes no lock, allocates
// nothing and frees nothing.
TEST (LongSource, PlaybackBlocksReadRetiringRendersWithoutLockOrHeap)
{
    constexpr int length = 200'000;
    constexpr int blockSize = 8192;
    AudioDocument doc;
    doc.setAudio (testsignals::noise (2, length, 0.5f, 5), 48000.0, 16);
    // Every edit renders the region afresh: each publication retires pieces nothing else holds.
    Gain gain;
    gain.gainDb = -3.0f;
    doc.applyEffect (gain, { 10'000, 150'000 }, {});

    AudioEngine engine;
    engine.prepareToPlay (blockSize, 48000.0);
    engine.setDocument (&doc);
    engine.setLoop (true, { 0, length });
    engine.play();
    auto preview = [&]
    {
        engine.previewSource (std::make_shared<const juce::AudioBuffer<float>> (doc.copyRenderedRange (0, 30'000)), 48000.0, 0.0);
        engine.previewSource (doc.getRenderedShare(), 48000.0, 0.0);
    };
    preview();

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    long long locks = 0, allocations = 0, frees = 0;
    std::thread audioThread ([&]
                             {
        juce::AudioBuffer<float> out (2, blockSize);
        {
            const documenttest::AudioThreadWatch watch;
            while (! stop)
            {
                juce::AudioSourceChannelInfo info (&out, 0, blockSize);
                engine.getNextAudioBlock (info);
                blocks.fetch_add (1);
            }
            locks = documenttest::AudioThreadWatch::locks();
            allocations = documenttest::AudioThreadWatch::allocations();
            frees = documenttest::AudioThreadWatch::frees();
        } });

    for (int edit = 0; edit < 150; ++edit)
    {
        if (edit % 3 == 2)
            doc.undo();
        else
            doc.deleteSelection ({ 1000 * edit, 1000 * edit + 500 });
        if (edit % 10 == 0)
            preview();
        documenttest::runFor (1);
    }
    while (blocks.load() < 20)
        std::this_thread::yield();
    stop = true;
    audioThread.join();
    EXPECT_TRUE (engine.playing.load()) << "the blocks played the document throughout";
    engine.setDocument (nullptr);

    if (documenttest::AudioThreadWatch::countsLocks())
    {
        EXPECT_EQ (locks, 0);
    }
    if (documenttest::AudioThreadWatch::countsHeap())
    {
        EXPECT_EQ (allocations, 0);
        EXPECT_EQ (frees, 0);
    }
}

// Closing a long recording's document gives back its audio away from the window: its source,
// its render and its history's audio go on a thread of their own, not on the closing thread.
TEST (LongSource, ClosingADocumentFreesItsAudioAwayFromTheWindow)
{
    // Enough audio to be worth a thread of its own, a little more than the least.
    constexpr int length = (int) (AudioRelease::smallestReleasedAwayBytes / (2 * sizeof (float))) + 48'000;
    auto doc = std::make_unique<AudioDocument>();
    doc->setAudio (testsignals::noise (2, length, 0.5f, 6), 48000.0, 16);
    Gain gain;
    gain.gainDb = -3.0f;
    doc->applyEffect (gain, {}, {}); // a render of the whole length
    doc->deleteSelection ({ 48'000, 96'000 });
    doc->insertSilence (1000, 48'000);
    std::weak_ptr<const SourceAudio::Version> source = doc->source.share();
    std::weak_ptr<const RenderedAudio> rendered = doc->getRenderedShare();
    documenttest::runFor (50);

    {
        const documenttest::LargeFreesHere probe (1 << 20);
        if (! probe.available())
            GTEST_SKIP() << "counts frees only under the address sanitizer";
        doc.reset();
        EXPECT_EQ (probe.frees(), 0);
    }
    EXPECT_TRUE (documenttest::runUntil ([&]
                                         { return source.expired() && rendered.expired(); }));
}
