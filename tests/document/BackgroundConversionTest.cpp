#include "document/AudioDocument.h"
#include "tests/document/DocumentTestSupport.h"
#include "tests/document/HeapPeak.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

using documenttest::ProbeEffect;
using documenttest::runUntil;

namespace
{
// A stereo document with what a conversion must carry along: effects on regions and on
// channel lists, notes, a beat grid, and some history.
void fillDocument (AudioDocument& doc, int numChannels, int numSamples = 44100)
{
    doc.setAudio (testsignals::noise (numChannels, numSamples, 0.5f, 3), 44100.0, 16);
    ProbeEffect probe (0.5f);
    doc.applyEffect (probe, { 4410, 22050 }, { 1 });
    doc.applyEffect (probe, {}, { 0 });
    doc.addAnnotation (11025, 13230, "verse", "user");
    BeatGrid grid;
    grid.anchor = 2205;
    grid.beats = { 0.05, 0.55 };
    doc.setBeatGrid (grid, "user");
}

bool settled (const AudioDocument& doc)
{
    return ! doc.isConvertingFormat();
}

void expectSameDocument (const AudioDocument& a, const AudioDocument& b)
{
    EXPECT_TRUE (testsignals::bitIdentical (a.source.toBuffer(), b.source.toBuffer()));
    EXPECT_TRUE (testsignals::bitIdentical (a.getRendered().toBuffer(), b.getRendered().toBuffer()));
    EXPECT_EQ (a.sampleRate, b.sampleRate);
    EXPECT_EQ (a.getChannelLayout(), b.getChannelLayout());
    EXPECT_EQ (a.downmix.size(), b.downmix.size());
    ASSERT_EQ (a.effects.size(), b.effects.size());
    for (size_t i = 0; i < a.effects.size(); ++i)
    {
        EXPECT_EQ (a.effects[i].channels, b.effects[i].channels) << i;
        EXPECT_EQ (a.effects[i].region.fullFile, b.effects[i].region.fullFile) << i;
        EXPECT_EQ (a.effects[i].region.start, b.effects[i].region.start) << i;
        EXPECT_EQ (a.effects[i].region.end, b.effects[i].region.end) << i;
    }
    ASSERT_EQ (a.annotations.size(), b.annotations.size());
    for (size_t i = 0; i < a.annotations.size(); ++i)
    {
        EXPECT_EQ (a.annotations[i].start, b.annotations[i].start) << i;
        EXPECT_EQ (a.annotations[i].end, b.annotations[i].end) << i;
    }
    EXPECT_TRUE (a.beatGrid.sameGridAs (b.beatGrid));
    EXPECT_EQ (a.history.getNumSteps(), b.history.getNumSteps());
    EXPECT_EQ (a.history.getPosition(), b.history.getPosition());
    EXPECT_EQ (a.history.getUndoName(), b.history.getUndoName());
    EXPECT_EQ (a.dirty, b.dirty);
}

struct Conversion
{
    const char* name;
    int fromChannels;
    int numChannels; // a channel conversion when above 0
    double sampleRate;

    void runNow (AudioDocument& doc) const
    {
        if (numChannels > 0)
            doc.convertChannels (numChannels);
        else
            doc.resampleTo (sampleRate);
    }

    void askInBackground (AudioDocument& doc) const
    {
        if (numChannels > 0)
            doc.convertChannelsInBackground (numChannels);
        else
            doc.resampleInBackground (sampleRate);
    }
};

const Conversion conversions[] = {
    { "mono", 2, 1, 0.0 },
    { "stereo", 1, 2, 0.0 },
    { "resample", 2, 0, 48000.0 },
};
}

TEST (BackgroundConversion, GivesTheSameDocumentHistoryAndUndoAsTheSynchronousOne)
{
    for (const auto& c : conversions)
    {
        SCOPED_TRACE (c.name);
        AudioDocument now, later;
        fillDocument (now, c.fromChannels);
        fillDocument (later, c.fromChannels);
        const auto original = later.source.toBuffer();
        const auto steps = later.history.getNumSteps();
        c.runNow (now);

        // Nothing changes until the worker's result is adopted on the message thread.
        c.askInBackground (later);
        EXPECT_TRUE (later.isConvertingFormat());
        EXPECT_TRUE (testsignals::bitIdentical (later.source.toBuffer(), original));
        EXPECT_EQ (later.sampleRate, 44100.0);
        EXPECT_EQ (later.history.getNumSteps(), steps);

        ASSERT_TRUE (runUntil ([&]
                               { return settled (later); }));
        EXPECT_EQ (later.history.getNumSteps(), steps + 1);
        expectSameDocument (later, now);

        now.undo();
        later.undo();
        expectSameDocument (later, now);
        EXPECT_TRUE (testsignals::bitIdentical (later.source.toBuffer(), original));
        now.redo();
        later.redo();
        expectSameDocument (later, now);
    }
}

TEST (BackgroundConversion, AnEditMadeWhileItRunsIsKeptAndConvertedToo)
{
    for (const auto& c : conversions)
    {
        SCOPED_TRACE (c.name);
        AudioDocument now, later;
        fillDocument (now, c.fromChannels);
        fillDocument (later, c.fromChannels);

        // The worker has taken the source as it was; the cut lands before its result does.
        c.askInBackground (later);
        later.deleteSelection ({ 1000, 3000 });
        const auto cut = later.source.share();
        const auto steps = later.history.getNumSteps();
        ASSERT_TRUE (runUntil ([&]
                               { return settled (later); }));

        now.deleteSelection ({ 1000, 3000 });
        c.runNow (now);
        expectSameDocument (later, now);
        EXPECT_EQ (later.history.getNumSteps(), steps + 1);

        // Undo takes back the conversion, then the cut. The cut audio comes back as the very
        // version the cut left: no copy of it was kept.
        later.undo();
        now.undo();
        EXPECT_EQ (later.getLength(), 44100 - 2000);
        EXPECT_EQ (later.sampleRate, 44100.0);
        EXPECT_EQ (later.source.getNumChannels(), c.fromChannels);
        EXPECT_EQ (later.source.share(), cut);
        EXPECT_TRUE (testsignals::bitIdentical (later.source.toBuffer(), now.source.toBuffer()));
        later.undo();
        EXPECT_EQ (later.getLength(), 44100);
    }

    // An undo meanwhile counts as a change of the source too.
    AudioDocument doc;
    fillDocument (doc, 2);
    doc.insertSilence (0, 100);
    doc.resampleInBackground (22050.0);
    doc.undo();
    ASSERT_TRUE (runUntil ([&]
                           { return settled (doc); }));
    EXPECT_EQ (doc.getLength(), 22050);
    EXPECT_EQ (doc.sampleRate, 22050.0);
}

TEST (BackgroundConversion, ConversionsAskedInARowApplyInTheOrderAsked)
{
    AudioDocument now, later;
    fillDocument (now, 1);
    fillDocument (later, 1);
    const auto steps = later.history.getNumSteps();

    later.convertChannelsInBackground (2);
    later.resampleInBackground (48000.0);
    later.convertChannelsInBackground (1);
    later.convertChannelsInBackground (1); // nothing left to do by its turn
    later.resampleInBackground (22050.0);
    ASSERT_TRUE (runUntil ([&]
                           { return settled (later); }));

    now.convertChannels (2);
    now.resampleTo (48000.0);
    now.convertChannels (1);
    now.resampleTo (22050.0);
    expectSameDocument (later, now);
    EXPECT_EQ (later.history.getNumSteps(), steps + 4);

    const std::pair<const char*, double> undone[] = { { "Resample", 48000.0 }, { "Convert Channels", 48000.0 }, { "Resample", 44100.0 }, { "Convert Channels", 44100.0 } };
    for (const auto& [name, rate] : undone)
    {
        EXPECT_EQ (later.history.getUndoName(), name);
        later.undo();
        EXPECT_EQ (later.sampleRate, rate);
    }
    EXPECT_EQ (later.source.getNumChannels(), 1);
}

TEST (BackgroundConversion, WaitsForAnOpenStepToEndAndStaysAStepOfItsOwn)
{
    AudioDocument doc;
    fillDocument (doc, 2);
    const auto steps = doc.history.getNumSteps();

    // An assistant's request gathers its edits into one step while it runs.
    doc.history.beginTransaction ("AI edits");
    doc.resampleInBackground (48000.0);
    ProbeEffect probe;
    doc.applyEffect (probe, {}, {});
    documenttest::runFor (400);
    EXPECT_TRUE (doc.isConvertingFormat());
    EXPECT_EQ (doc.sampleRate, 44100.0);
    doc.history.endTransaction();

    ASSERT_TRUE (runUntil ([&]
                           { return settled (doc); }));
    EXPECT_EQ (doc.sampleRate, 48000.0);
    EXPECT_EQ (doc.history.getNumSteps(), steps + 2);
    EXPECT_EQ (doc.history.getUndoName(), "Resample");
    doc.undo();
    EXPECT_EQ (doc.history.getUndoName(), "AI edits");
    EXPECT_EQ (doc.sampleRate, 44100.0);
    EXPECT_EQ (doc.effects.size(), 3u);
}

TEST (BackgroundConversion, ClosingTheDocumentAbandonsItSafely)
{
    // Closed while the worker converts a long source, and closed with the worker's result on a
    // short one still waiting in the message queue.
    for (const auto& [seconds, waitMs] : { std::pair { 20, 0 }, std::pair { 1, 1000 } })
    {
        SCOPED_TRACE (seconds);
        auto doc = std::make_unique<AudioDocument>();
        doc->setAudio (testsignals::noise (2, 48000 * seconds, 0.5f, 5), 48000.0, 16);
        doc->resampleInBackground (44100.0);
        doc->convertChannelsInBackground (1);
        std::this_thread::sleep_for (std::chrono::milliseconds (waitMs));
        doc.reset();
        documenttest::runFor (50);
    }
}

// Delete, then Convert to Mono: the conversion's undo step keeps the version the cuts left as it
// was (pieces of the opened buffer, no copy of them), and the mono result holds storage of its
// own size, not the stereo storage an earlier render left behind.
TEST (BackgroundConversion, KeepsTheVersionBeforeAsItWasAndAResultOfItsOwnSize)
{
    documenttest::HeapPeak probe;
    if (! probe.available())
        GTEST_SKIP() << "counts heap only under the address sanitizer";

    constexpr int length = 2'000'000;
    constexpr int cutLength = 48'000;
    AudioDocument doc;
    doc.setAudio (testsignals::noise (2, length, 0.5f, 8), 48000.0, 16);
    const auto openedBytes = doc.source.version().bytesHeld();
    doc.deleteSelection ({ 100'000, 100'000 + cutLength });
    doc.deleteSelection ({ 500'000, 500'000 + cutLength }); // the first cut's render is left over
    const auto cut = doc.source.share();
    ASSERT_EQ (cut->bytesHeld(), openedBytes);
    const auto monoBytes = (long long) (length - 2 * cutLength) * (long long) sizeof (float);

    const documenttest::HeapPeak kept;
    doc.convertChannelsInBackground (1);
    ASSERT_TRUE (runUntil ([&]
                           { return settled (doc); }));
    const auto result = doc.source.version().whole();
    ASSERT_NE (result, nullptr);
    EXPECT_EQ (result->getNumChannels(), 1);
    EXPECT_EQ (result->getNumSamples(), length - 2 * cutLength);
    EXPECT_LE (documenttest::heapBlockHolding (result->getReadPointer (0)), (size_t) monoBytes + 1024);
    // The result is all that stays: no copy of the cut stereo source.
    EXPECT_LE (kept.inUseNow(), monoBytes + 256 * 1024);

    // Undoing puts back that very version.
    doc.undo();
    EXPECT_EQ (doc.source.share(), cut);
    EXPECT_EQ (doc.source.version().bytesHeld(), openedBytes);
}

// An assistant's conversion applies inside its request's open step, ahead of a user's that
// waits for that step to end (which waits for the assistant's), and is told once it applied.
TEST (BackgroundConversion, AnAssistantsConversionJoinsItsOpenStepAheadOfTheUsers)
{
    AudioDocument now, later;
    fillDocument (now, 2);
    fillDocument (later, 2);
    const auto steps = later.history.getNumSteps();

    later.history.beginTransaction ("AI edits");
    later.convertChannelsInBackground (1); // the user's, from the menu
    documenttest::runFor (200);
    std::vector<FormatConversions::Outcome> told;
    later.convertFormatInBackground ({ 0, 48000.0, true, [&told] (FormatConversions::Outcome outcome)
                                       {
                                           told.push_back (outcome);
                                       } });
    ASSERT_TRUE (runUntil ([&]
                           { return ! told.empty(); }));
    EXPECT_EQ (told, std::vector { FormatConversions::Outcome::applied });
    EXPECT_EQ (later.sampleRate, 48000.0);
    EXPECT_EQ (later.source.getNumChannels(), 2);
    EXPECT_TRUE (later.isConvertingFormat());
    later.history.endTransaction();
    ASSERT_TRUE (runUntil ([&]
                           { return settled (later); }));

    now.history.beginTransaction ("AI edits");
    now.resampleTo (48000.0);
    now.history.endTransaction();
    now.convertChannels (1);
    expectSameDocument (later, now);
    EXPECT_EQ (later.history.getNumSteps(), steps + 2);
    EXPECT_EQ (later.history.getUndoName(), "Convert Channels");
    later.undo();
    EXPECT_EQ (later.history.getUndoName(), "AI edits");
    later.undo();
    EXPECT_EQ (later.sampleRate, 44100.0);
    EXPECT_EQ (told.size(), 1u);
}

// A conversion withdrawn before it applies never does, and is told nothing; one the document
// abandons as it closes is told so; one that by its turn changes nothing is told that.
TEST (BackgroundConversion, WithdrawnAbandonedAndUnneededRequestsAreToldWhatBecameOfThem)
{
    AudioDocument doc;
    fillDocument (doc, 2);
    const auto original = doc.source.toBuffer();
    std::vector<std::pair<int, FormatConversions::Outcome>> told;
    const auto request = [&told] (int numChannels, double sampleRate, int name)
    {
        return FormatConversions::Request { numChannels, sampleRate, true, [&told, name] (FormatConversions::Outcome outcome)
                                            {
                                                told.emplace_back (name, outcome);
                                            } };
    };

    const auto first = doc.convertFormatInBackground (request (1, 0.0, 1));
    const auto second = doc.convertFormatInBackground (request (0, 22050.0, 2));
    EXPECT_TRUE (doc.withdrawFormatConversion (first));
    EXPECT_TRUE (doc.withdrawFormatConversion (second));
    EXPECT_FALSE (doc.withdrawFormatConversion (second));
    EXPECT_FALSE (doc.isConvertingFormat());
    documenttest::runFor (300);
    EXPECT_TRUE (told.empty());
    EXPECT_TRUE (testsignals::bitIdentical (doc.source.toBuffer(), original));
    EXPECT_EQ (doc.sampleRate, 44100.0);

    // Mono twice: the second has nothing left to do by its turn.
    doc.convertFormatInBackground (request (1, 0.0, 3));
    const auto fourth = doc.convertFormatInBackground (request (1, 0.0, 4));
    ASSERT_TRUE (runUntil ([&]
                           { return settled (doc); }));
    using Outcome = FormatConversions::Outcome;
    EXPECT_EQ (told, (std::vector<std::pair<int, Outcome>> { { 3, Outcome::applied }, { 4, Outcome::unchanged } }));
    EXPECT_FALSE (doc.withdrawFormatConversion (fourth));

    told.clear();
    {
        AudioDocument closing;
        fillDocument (closing, 2, 48000 * 10);
        closing.convertFormatInBackground (request (1, 0.0, 5));
    }
    EXPECT_EQ (told, (std::vector<std::pair<int, Outcome>> { { 5, Outcome::abandoned } }));
}

// A conversion whose result waits in the message queue when its tab closes holds a share of the
// closed tab's source: the last one, once the tab's own audio is gone, which goes away from the
// window too.
TEST (BackgroundConversion, AClosedTabsSourceHeldByAWaitingResultIsFreedAwayFromTheWindow)
{
    constexpr int length = (int) (AudioRelease::smallestReleasedAwayBytes / (2 * sizeof (float))) + 48'000;
    auto doc = std::make_unique<AudioDocument>();
    doc->setAudio (testsignals::noise (2, length, 0.5f, 7), 48000.0, 16);
    std::weak_ptr<const SourceAudio::Version> source = doc->source.share();
    doc->convertChannelsInBackground (1);
    // No message is handled meanwhile: the worker's result stays queued.
    std::this_thread::sleep_for (std::chrono::milliseconds (3000));

    {
        const documenttest::LargeFreesHere probe (AudioRelease::smallestReleasedAwayBytes);
        if (! probe.available())
            GTEST_SKIP() << "counts frees only under the address sanitizer";
        doc.reset();
        documenttest::runFor (200);
        EXPECT_EQ (probe.frees(), 0);
    }
    EXPECT_TRUE (documenttest::runUntil ([&]
                                         { return source.expired(); }));
}

// A rate at which the document would be longer than a document holds is refused with the limit
// in the program's words, asked in the background (the menu's) or at once (the assistant's),
// and the document stays as it was. Silence costs no memory, so the length is real.
TEST (BackgroundConversion, ARateTooLongForADocumentIsRefusedWithTheLimit)
{
    AudioDocument doc;
    doc.setAudio (testsignals::noise (2, 48000, 0.5f, 3), 48000.0, 16);
    doc.insertSilence (0, 1'200'000'000);
    ASSERT_EQ (doc.getLength(), 1'200'048'000);
    doc.markClean();
    const auto steps = doc.history.getNumSteps();
    const juce::String expected ("This recording is too long to convert to 96 kHz: DOR EZ holds at most 2,147,483,647 frames per file "
                                 "(6 h 12 min at 96 kHz); converted, this one would have 2,400,096,000.");

    std::vector<FormatConversions::Outcome> told;
    doc.convertFormatInBackground ({ 0, 96000.0, false, [&told] (FormatConversions::Outcome outcome)
                                     {
                                         told.push_back (outcome);
                                     } });
    EXPECT_EQ (told, std::vector<FormatConversions::Outcome> { FormatConversions::Outcome::noRoom });
    EXPECT_EQ (std::exchange (doc.storageFailure, {}), expected);

    doc.resampleTo (96000.0);
    EXPECT_EQ (std::exchange (doc.storageFailure, {}), expected);

    EXPECT_EQ (doc.sampleRate, 48000.0);
    EXPECT_EQ (doc.getLength(), 1'200'048'000);
    EXPECT_EQ (doc.history.getNumSteps(), steps);
    EXPECT_FALSE (doc.dirty);
    EXPECT_FALSE (doc.isConvertingFormat());
}

// Rates refused one after another, as the queue is drained once the conversion ahead of them
// goes, each tell their own limit.
TEST (BackgroundConversion, RatesRefusedTogetherEachTellTheirOwnLimit)
{
    AudioDocument doc;
    doc.setAudio (testsignals::noise (2, 48000, 0.5f, 3), 48000.0, 16);
    doc.insertSilence (0, 1'200'000'000);
    std::vector<std::pair<double, juce::String>> told;
    const auto request = [&] (double rate)
    {
        return FormatConversions::Request { 0, rate, false, [&told, &doc, rate] (FormatConversions::Outcome outcome)
                                            {
                                                EXPECT_EQ (outcome, FormatConversions::Outcome::noRoom) << rate;
                                                told.emplace_back (rate, doc.storageFailure);
                                            } };
    };

    // One that converts runs; the two behind it wait for it.
    const auto ahead = doc.convertFormatInBackground ({ 0, 44100.0, false, {} });
    doc.convertFormatInBackground (request (96000.0));
    doc.convertFormatInBackground (request (192000.0));
    ASSERT_TRUE (told.empty());
    ASSERT_TRUE (doc.withdrawFormatConversion (ahead));

    ASSERT_EQ (told.size(), 2u);
    for (const auto& [rate, why] : told)
        EXPECT_EQ (why, doc.resampleRefusal (rate)) << rate;
    EXPECT_NE (told[0].second, told[1].second);
    EXPECT_EQ (doc.sampleRate, 48000.0);
    EXPECT_FALSE (doc.isConvertingFormat());
}
