#include "storage/AudioBudget.h"
#include "document/AudioClipboard.h"
#include "document/AudioDocument.h"
#include "storage/AudioDiskCache.h"
#include "tests/document/DocumentTestSupport.h"
#include "tests/support/MessagePump.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

using documenttest::ProbeEffect;
using documenttest::runUntil;

namespace
{
constexpr std::int64_t megabyte = 1 << 20;
constexpr int fileSamples = 1500000; // 12 MB of stereo floats

juce::File writeLongFile (const juce::String& prefix)
{
    const auto file = testsignals::makeTempFolder (prefix).getChildFile ("long.wav");
    // Noise on the 24-bit grid, which the file keeps exactly.
    auto audio = testsignals::noise (2, fileSamples, 0.5f, 5);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < fileSamples; ++i)
            audio.setSample (c, i, std::round (audio.getSample (c, i) * 0x1p23f) * 0x1p-23f);
    documenttest::writeWav (file, audio, 44100.0, 24);
    return file;
}

struct Outcome
{
    juce::AudioBuffer<float> source, rendered;
};

// Opens the file and runs conversions, a render over the whole file and a copy and paste on it,
// asking check after every step.
Outcome editSequence (const juce::File& file, const std::function<void (const char*)>& check)
{
    AudioDocument doc;
    EXPECT_TRUE (doc.loadWav (file));
    check ("open");
    doc.resampleTo (48000.0);
    check ("resample");
    ProbeEffect probe (0.5f);
    doc.applyEffect (probe, { 0, doc.getLength() }, {});
    check ("render");
    doc.copySelection ({ 1000, 50000 });
    doc.pasteAt (doc.getLength() / 2, {});
    check ("paste");
    doc.resampleTo (44100.0);
    check ("resample back");
    doc.undo();
    doc.redo();
    check ("undo and redo");
    EXPECT_TRUE (doc.storageFailure.isEmpty()) << doc.storageFailure;
    Outcome outcome { doc.source.toBuffer(), doc.getRendered().toBuffer() };
    // The clipboard outlives the document: emptied, so that the audio goes with it.
    AudioClipboard::instance().set (SourceAudio::Version::silence (1, 1), 44100.0);
    return outcome;
}

bool budgetEmpty()
{
    return AudioBudget::heldBytes() == 0 && AudioDiskCache::mappedBytes() == 0;
}
}

// The audio in memory stays within the budget over a whole editing session on a machine too
// small for it; the rest lies in the disk cache, and every result is the same as in memory.
TEST (AudioBudget, HoldsOverOpensConversionsRendersAndCopies)
{
    const auto file = writeLongFile ("budget");
    const auto inMemory = editSequence (file, [] (const char*) {});
    ASSERT_EQ (AudioDiskCache::mappedBytes(), 0); // the machine's own budget held all of it
    ASSERT_TRUE (runUntil (budgetEmpty));

    const AudioBudget::ScopedMachine machine (48 * megabyte); // 24 MB for about 60 MB of versions
    AudioBudget::resetPeak();
    std::int64_t mostMapped = 0;
    const auto onSmallMachine = editSequence (file, [&] (const char* step)
                                              {
                                                  EXPECT_LE (AudioBudget::heldBytes(), AudioBudget::limitBytes()) << step;
                                                  mostMapped = std::max (mostMapped, AudioDiskCache::mappedBytes()); });
    EXPECT_LE (AudioBudget::peakHeldBytes(), AudioBudget::limitBytes());
    EXPECT_GE (AudioBudget::peakHeldBytes(), 12 * megabyte); // memory first
    EXPECT_GE (mostMapped, 24 * megabyte);
    EXPECT_TRUE (testsignals::bitIdentical (onSmallMachine.source, inMemory.source));
    EXPECT_TRUE (testsignals::bitIdentical (onSmallMachine.rendered, inMemory.rendered));
    EXPECT_TRUE (runUntil (budgetEmpty)); // closed, nothing is left in memory or on disk
}

// A full disk while the audio spills fails the action in plain words, and the document stays
// as it was before it.
TEST (AudioBudget, AFullDiskWhileSpillingFailsTheActionAndKeepsTheDocument)
{
    const auto file = writeLongFile ("fulldisk");
    AudioDocument doc;
    doc.setAudio (testsignals::noise (2, 1 << 21, 0.5f, 3), 44100.0, 16); // 16 MB, mono 8
    const auto before = doc.source.share();
    const auto steps = doc.history.getNumSteps();

    const AudioBudget::ScopedMachine machine (8 * megabyte);
    std::optional<AudioDiskCache::ScopedFreeSpace> full;
    full.emplace (1 * megabyte);
    const auto keptAsItWas = [&] (const char* action)
    {
        EXPECT_EQ (doc.source.share(), before) << action;
        EXPECT_EQ (doc.sampleRate, 44100.0) << action;
        EXPECT_EQ (doc.history.getNumSteps(), steps) << action;
        EXPECT_TRUE (doc.storageFailure.startsWith ("The disk is full: the audio needs ")) << action << ": " << doc.storageFailure;
        EXPECT_TRUE (doc.storageFailure.endsWith ("1 MB are free, and 1024 MB stay free for your own files and other programs.")) << action << ": " << doc.storageFailure;
        doc.storageFailure.clear();
    };

    doc.resampleTo (48000.0);
    keptAsItWas ("resample");
    doc.convertChannels (1);
    keptAsItWas ("channels");
    doc.resampleInBackground (48000.0);
    ASSERT_TRUE (runUntil ([&]
                           { return ! doc.isConvertingFormat(); }));
    keptAsItWas ("resample in the background");

    // An effect whose render has no room is not placed.
    ProbeEffect probe (0.5f);
    EXPECT_EQ (doc.applyEffect (probe, { 0, doc.getLength() }, {}), -1);
    keptAsItWas ("effect");

    // A change of one placed while there was room is, but its render is not published, and an
    // export says why.
    full.reset();
    const auto id = doc.applyEffect (probe, { 0, doc.getLength() / 2 }, {});
    const auto placed = doc.getRenderedShare();
    full.emplace (1 * megabyte);
    doc.setEffectParameter (id, "factor", 0.25f, true, 0.5f, false);
    EXPECT_FALSE (doc.isRenderCurrent());
    EXPECT_EQ (doc.getRenderedShare(), placed);
    juce::String error;
    EXPECT_FALSE (doc.prepareExport (file.getSiblingFile ("out.wav"), {}, error).has_value());
    EXPECT_TRUE (error.startsWith ("Cannot export: The disk is full: ")) << error;

    // Opening says so like any failure to open, and the document stays empty.
    AudioDocument opened;
    EXPECT_FALSE (opened.loadWav (file, error));
    EXPECT_TRUE (error.contains ("The disk is full: the audio needs 12 MB in the audio cache (")) << error;
    EXPECT_EQ (opened.getLength(), 0);
}

namespace
{
SourceAudio::SharedVersion versionOf (const juce::AudioBuffer<float>& audio)
{
    return std::make_shared<const SourceAudio::Version> (std::make_shared<const juce::AudioBuffer<float>> (audio));
}

// Mono at 48 kHz, 4 MB: adapted to a stereo document at 44.1 kHz, about 7.4 MB.
juce::AudioBuffer<float> clipOfAnotherFormat()
{
    return testsignals::noise (1, 1 << 20, 0.5f, 4);
}
}

// A paste or insert whose adapted clip finds no room in memory or on disk is refused in plain
// words, on the worker as in the call itself, and the document stays as it was.
TEST (AudioBudget, AnInsertOfAnotherFormatWithoutRoomIsRefusedAndKeepsTheDocument)
{
    AudioDocument doc;
    doc.setAudio (testsignals::noise (2, 44100, 0.5f, 3), 44100.0, 16);
    const auto before = doc.source.share();
    const auto steps = doc.history.getNumSteps();
    const auto clip = clipOfAnotherFormat();
    AudioClipboard::instance().set (versionOf (clip), 48000.0);

    const AudioBudget::ScopedMachine machine (8 * megabyte);
    const AudioDiskCache::ScopedFreeSpace full (1 * megabyte);
    const auto keptAsItWas = [&] (const char* action)
    {
        EXPECT_EQ (doc.source.share(), before) << action;
        EXPECT_EQ (doc.history.getNumSteps(), steps) << action;
        EXPECT_FALSE (doc.isAdaptingClip()) << action;
        EXPECT_TRUE (doc.storageFailure.startsWith ("The disk is full: the audio needs ")) << action << ": " << doc.storageFailure;
        doc.storageFailure.clear();
    };

    Selection told { -1, -1 };
    doc.pasteAt (1000, {}, [&] (Selection pasted)
                 { told = pasted; });
    ASSERT_TRUE (runUntil ([&]
                           { return ! doc.isAdaptingClip(); }));
    EXPECT_TRUE (told.isEmpty()) << "a paste that did not land claims no range";
    keptAsItWas ("paste on the worker");

    doc.pasteAt (1000, {});
    keptAsItWas ("paste");
    EXPECT_TRUE (doc.insertBuffer (1000, clip, 48000.0, {}).isEmpty());
    keptAsItWas ("insert of a buffer");
    EXPECT_TRUE (doc.insertAudio (1000, versionOf (clip), 48000.0, {}).isEmpty());
    keptAsItWas ("insert of shared audio");
    AudioClipboard::instance().set (SourceAudio::Version::silence (1, 1), 44100.0);
}

// An insertion larger than the memory budget, adapted or copied, lies in the disk cache, and
// memory stays within the budget.
TEST (AudioBudget, AnInsertBeyondTheBudgetLiesInTheDiskCache)
{
    const auto clip = clipOfAnotherFormat();
    const auto stereo = testsignals::noise (2, 1 << 20, 0.5f, 5); // 8 MB as the document has it
    struct Case
    {
        const char* what;
        std::function<Selection (AudioDocument&)> insert;
    };
    const std::vector<Case> cases {
        { "shared audio of another format", [&] (AudioDocument& doc)
          {
              return doc.insertAudio (1000, versionOf (clip), 48000.0, {});
          } },
        { "a buffer of another format", [&] (AudioDocument& doc)
          {
              return doc.insertBuffer (1000, clip, 48000.0, {});
          } },
        { "a buffer of the document's format", [&] (AudioDocument& doc)
          {
              return doc.insertBuffer (1000, stereo, 44100.0, {});
          } },
    };
    for (const auto& c : cases)
    {
        AudioDocument doc;
        doc.setAudio (testsignals::noise (2, 44100, 0.5f, 3), 44100.0, 16);
        const AudioBudget::ScopedMachine machine (8 * megabyte); // a budget of 4 MB
        AudioBudget::resetPeak();
        const auto mappedBefore = AudioDiskCache::mappedBytes();

        const auto inserted = c.insert (doc);
        EXPECT_TRUE (doc.storageFailure.isEmpty()) << c.what << ": " << doc.storageFailure;
        ASSERT_GT (inserted.end - inserted.start, 4 * megabyte / 8) << c.what; // more than the budget holds
        EXPECT_EQ (doc.getLength(), 44100 + inserted.end - inserted.start) << c.what;
        const auto insertedBytes = (inserted.end - inserted.start) * 2 * (std::int64_t) sizeof (float);
        EXPECT_GE (AudioDiskCache::mappedBytes() - mappedBefore, insertedBytes) << c.what;
        EXPECT_LE (AudioBudget::peakHeldBytes(), AudioBudget::limitBytes()) << c.what;
    }
    EXPECT_TRUE (runUntil (budgetEmpty));
}

// A render that replaces the last one asks for its room while the last one is still being let
// go of, by the document and by a view that draws it until its new picture is made: the render
// waits for that room rather than spill to the disk cache what memory is about to hold. Here
// the old source, the new source and the new render fit the budget, and the old render as
// well would not.
TEST (AudioBudget, ARenderAfterARateChangeTakesTheRoomTheLastRenderGivesBack)
{
    for (const auto viewHoldsMs : { 0, 300 })
    {
        AudioDocument doc;
        doc.setRenderTiming (AudioDocument::RenderTiming::background);
        doc.setAudio (testsignals::noise (2, fileSamples, 0.5f, 5), 44100.0, 16); // 12 MB
        ProbeEffect probe (0.5f);
        doc.applyEffect (probe, {}, {});
        const auto settled = [&]
        {
            return ! doc.isConvertingFormat() && doc.isRenderCurrent() && ! doc.isRenderBusy();
        };
        ASSERT_TRUE (runUntil (settled));
        const AudioBudget::ScopedMachine machine (2 * 44 * megabyte); // 12 + 13 + 13 MB fit, 12 more do not
        const auto mappedBefore = AudioDiskCache::mappedBytes();
        auto heldByAView = viewHoldsMs > 0 ? doc.getRenderedShare() : nullptr;

        doc.resampleInBackground (48000.0);
        ASSERT_TRUE (runUntil ([&]
                               { return ! doc.isConvertingFormat(); },
                               20000));
        testsupport::pumpMessages (viewHoldsMs);
        heldByAView.reset();
        ASSERT_TRUE (runUntil (settled, 20000));

        EXPECT_TRUE (doc.storageFailure.isEmpty()) << viewHoldsMs << ": " << doc.storageFailure;
        EXPECT_FALSE (doc.getRenderedShare()->readsFromDisk()) << viewHoldsMs;
        EXPECT_EQ (AudioDiskCache::mappedBytes(), mappedBefore) << viewHoldsMs;
        EXPECT_LE (AudioBudget::heldBytes(), AudioBudget::limitBytes()) << viewHoldsMs;
    }
}
