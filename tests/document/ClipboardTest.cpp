#include "document/AudioClipboard.h"
#include "document/AudioDocument.h"
#include "tests/document/DocumentTestSupport.h"
#include "tests/document/HeapPeak.h"
#include "tests/document/ResidentMemory.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using documenttest::ChangeCounter;
using documenttest::ProbeEffect;

using testsignals::channelsOf;

// The clipboard lives for the whole process: this case needs a process where nothing was copied.
TEST (Clipboard, EmptyClipboardPastesNothing)
{
    AudioDocument doc;
    doc.setAudio (testsignals::constant (1, 100, 0.5f), 44100.0, 16);
    if (AudioClipboard::instance().holdsAudio())
        GTEST_SKIP() << "another test filled the clipboard first";
    ChangeCounter changes (doc);
    changes.take();
    EXPECT_FALSE (AudioDocument::hasClipboard());
    const auto range = doc.pasteAt (500, { 10, 20 });
    EXPECT_EQ (range.start, 500);
    EXPECT_EQ (range.end, 500);
    EXPECT_EQ (doc.getLength(), 100);
    EXPECT_EQ (doc.history.getNumSteps(), 0);
    EXPECT_EQ (changes.take(), 0);
}

TEST (Clipboard, CopyIsSilentAndAnEmptyCopyKeepsTheContent)
{
    AudioDocument doc;
    doc.setAudio (testsignals::noise (2, 1000, 0.5f, 3), 48000.0, 16);
    doc.dirty = false;
    ChangeCounter changes (doc);
    changes.take();

    doc.copySelection ({ 300, 100 });
    EXPECT_TRUE (AudioDocument::hasClipboard());
    EXPECT_EQ (AudioClipboard::instance().sampleRate, 48000.0);
    EXPECT_TRUE (testsignals::bitIdentical (AudioClipboard::instance().audio->toBuffer(), doc.copyRange (100, 200)));

    doc.copySelection ({ 50, 50 });
    doc.copySelection ({ 5000, 6000 });
    EXPECT_EQ (AudioClipboard::instance().audio->getNumSamples(), 200);
    EXPECT_FALSE (doc.dirty);
    EXPECT_EQ (doc.history.getNumSteps(), 0);
    EXPECT_EQ (changes.take(), 0);
}

TEST (Clipboard, PasteAdaptsChannelsAndRate)
{
    AudioDocument stereo48;
    stereo48.setAudio (channelsOf ({ 0.2f, 0.6f }, 48000), 48000.0, 16);
    stereo48.copySelection ({ 0, 48000 });

    AudioDocument mono44;
    mono44.setAudio (testsignals::constant (1, 100, 0.0f), 44100.0, 16);
    const auto range = mono44.pasteAt (50, {});
    EXPECT_EQ (range.start, 50);
    EXPECT_EQ (range.end, 50 + 44100);
    EXPECT_NEAR (mono44.source.getSample (0, 20000), 0.4f, 1.0e-5f);
    EXPECT_EQ (mono44.history.getUndoName(), "Paste");

    AudioDocument mono;
    mono.setAudio (testsignals::noise (1, 400, 0.5f, 8), 44100.0, 16);
    mono.copySelection ({ 0, 400 });
    AudioDocument six;
    six.setAudio (testsignals::constant (6, 10, 0.0f), 44100.0, 16);
    six.pasteAt (0, {});
    const auto sixAudio = six.source.toBuffer();
    for (int c = 1; c < 6; ++c)
        EXPECT_EQ (0, std::memcmp (sixAudio.getReadPointer (0), sixAudio.getReadPointer (c), 400 * sizeof (float))) << c;

    // A mono clip at another rate is resampled once and then spread, sample for sample.
    AudioDocument stereoAt48;
    stereoAt48.setAudio (testsignals::constant (2, 10, 0.0f), 48000.0, 16);
    const auto pasted = stereoAt48.pasteAt (0, {});
    const auto resampled = AudioConvert::resample (mono.source.toBuffer(), 44100.0, 48000.0);
    ASSERT_EQ (pasted.end, resampled.getNumSamples());
    const auto stereoAudio = stereoAt48.source.toBuffer();
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (0, std::memcmp (stereoAudio.getReadPointer (c), resampled.getReadPointer (0), (size_t) resampled.getNumSamples() * sizeof (float)))
            << c;

    // Six channels fold to stereo by the canonical 5.1 types, whatever the source layout.
    AudioDocument surround;
    surround.setAudio (channelsOf ({ 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f }, 100), 44100.0, 16);
    surround.channelLayout = juce::AudioChannelSet::discreteChannels (6);
    surround.copySelection ({ 0, 100 });
    AudioDocument stereo;
    stereo.setAudio (testsignals::constant (2, 10, 0.0f), 44100.0, 16);
    stereo.pasteAt (0, {});
    const auto folded = AudioConvert::convertChannels (channelsOf ({ 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f }, 100), 2,
                                                       juce::AudioChannelSet::create5point1());
    EXPECT_EQ (stereo.source.getSample (0, 50), folded.getSample (0, 50));
    EXPECT_EQ (stereo.source.getSample (1, 50), folded.getSample (1, 50));
}

TEST (Clipboard, PasteOverASelectionIsOneStep)
{
    AudioDocument doc;
    doc.setAudio (testsignals::noise (2, 6000, 0.5f, 4), 44100.0, 16);
    const auto original = doc.source.toBuffer();
    doc.copySelection ({ 0, 500 });
    doc.addAnnotation (2500, 2600, "n", {});
    const auto steps = doc.history.getNumSteps();

    const auto range = doc.pasteAt (0, { 2000, 4000 });
    EXPECT_EQ (range.start, 2000);
    EXPECT_EQ (range.end, 2500);
    EXPECT_EQ (doc.getLength(), 4500);
    EXPECT_EQ (doc.history.getNumSteps(), steps + 1);
    EXPECT_EQ (doc.history.getUndoName(), "Paste");
    doc.undo();
    EXPECT_TRUE (testsignals::bitIdentical (doc.source.toBuffer(), original));
    EXPECT_EQ (doc.annotations.front().start, 2500);
}

TEST (Clipboard, CutThenPasteRestoresTheAudio)
{
    AudioDocument doc;
    doc.setAudio (testsignals::noise (2, 5000, 0.5f, 5), 44100.0, 16);
    const auto original = doc.source.toBuffer();
    ProbeEffect probe;
    const auto id = doc.applyEffect (probe, { 1200, 1800 }, {});
    doc.addAnnotation (1100, 1900, "n", {});

    doc.cutSelection ({ 2000, 1000 });
    EXPECT_EQ (doc.history.getUndoName(), "Delete");
    EXPECT_EQ (doc.getLength(), 4000);
    EXPECT_TRUE (doc.find (id)->orphaned);

    doc.pasteAt (1000, {});
    EXPECT_TRUE (testsignals::bitIdentical (doc.source.toBuffer(), original));
    // Insertion never revives an orphan; collapsed ranges end up after the pasted audio.
    EXPECT_TRUE (doc.find (id)->orphaned);
    EXPECT_EQ (doc.find (id)->region.start, 2000);
    EXPECT_EQ (doc.annotations.front().start, 2000);
    EXPECT_EQ (doc.annotations.front().end, 2000);

    doc.cutSelection ({ 4000, 4000 });
    EXPECT_EQ (doc.history.getUndoName(), "Paste");
}

TEST (Clipboard, OutlivesItsSourceDocument)
{
    {
        AudioDocument source;
        source.setAudio (testsignals::constant (1, 300, 0.75f), 44100.0, 16);
        source.copySelection ({ 0, 300 });
    }
    AudioDocument target;
    target.setAudio (testsignals::constant (1, 10, 0.0f), 44100.0, 16);
    target.pasteAt (10, {});
    EXPECT_EQ (target.getLength(), 310);
    EXPECT_EQ (target.source.getSample (0, 309), 0.75f);
}

// The whole file copied and pasted over itself, then beside itself, a Cut and Insert Silence hold
// shares of the audio there is: none of them allocates anything near the clip's size, the source
// holds the opened audio once throughout, and undo and redo give back the exact samples.
TEST (Clipboard, CopyPasteCutAndSilenceShareTheAudio)
{
    documenttest::HeapPeak probe;
    if (! probe.available())
        GTEST_SKIP() << "counts heap only under the address sanitizer";

    constexpr int length = 2'000'000;
    constexpr auto audioBytes = (size_t) 2 * length * sizeof (float);
    const auto original = testsignals::noise (2, length, 0.5f, 9);
    AudioDocument doc;
    doc.setAudio (original, 48000.0, 16);
    const auto opened = doc.source.version().whole();
    ASSERT_NE (opened, nullptr);

    const auto allocatesLittle = [&] (const char* what, const std::function<void()>& edit)
    {
        const documenttest::HeapPeak peak;
        edit();
        EXPECT_LT (peak.bytes(), (long long) audioBytes / 16) << what;
        EXPECT_EQ (doc.source.version().bytesHeld(), audioBytes) << what;
    };
    allocatesLittle ("copy", [&]
                     { doc.copySelection ({ 0, length }); });
    allocatesLittle ("paste over the copied file", [&]
                     { doc.pasteAt (0, { 0, length }); });
    EXPECT_EQ (doc.source.version().whole(), opened);
    allocatesLittle ("paste after it", [&]
                     { doc.pasteAt (length, {}); });
    ASSERT_EQ (doc.getLength(), 2 * length);
    allocatesLittle ("cut", [&]
                     { doc.cutSelection ({ length / 2, length + length / 2 }); });
    allocatesLittle ("silence", [&]
                     { doc.insertSilence (length / 2, length); });

    // The file as it was, silence in its middle.
    const auto expectSilenceInTheMiddle = [&]
    {
        ASSERT_EQ (doc.getLength(), 2 * length);
        const auto edited = doc.source.toBuffer();
        for (int c = 0; c < 2; ++c)
        {
            EXPECT_EQ (0, std::memcmp (edited.getReadPointer (c), original.getReadPointer (c), length / 2 * sizeof (float)));
            EXPECT_EQ (edited.findMinMax (c, length / 2, length), juce::Range<float>());
            EXPECT_EQ (0, std::memcmp (edited.getReadPointer (c, length + length / 2), original.getReadPointer (c, length / 2), length / 2 * sizeof (float)));
        }
    };
    expectSilenceInTheMiddle();

    doc.undo();
    doc.undo();
    juce::AudioBuffer<float> twice (2, 2 * length);
    for (int c = 0; c < 2; ++c)
    {
        twice.copyFrom (c, 0, original, c, 0, length);
        twice.copyFrom (c, length, original, c, 0, length);
    }
    EXPECT_TRUE (testsignals::bitIdentical (doc.source.toBuffer(), twice));
    doc.undo();
    doc.undo();
    EXPECT_EQ (doc.source.version().whole(), opened);
    EXPECT_TRUE (testsignals::bitIdentical (doc.getRendered().toBuffer(), original));

    for (int step = 0; step < 4; ++step)
        doc.redo();
    EXPECT_EQ (doc.source.version().bytesHeld(), audioBytes);
    expectSilenceInTheMiddle();
}

// A short copy of a long file holds the copy, not the buffer it was cut from, once the file's
// document has closed; the copy is made on a worker and has the same samples.
TEST (Clipboard, AShortCopyOfAClosedDocumentHoldsOnlyTheCopy)
{
    constexpr int length = 4'000'000;
    constexpr int copied = 48'000;
    juce::AudioBuffer<float> expected;
    {
        AudioDocument doc;
        doc.setAudio (testsignals::noise (2, length, 0.5f, 11), 48000.0, 16);
        expected = doc.copyRange (1'000'000, copied);
        doc.copySelection ({ 1'000'000, 1'000'000 + copied });
    }
    const auto holdsOnlyTheCopy = []
    {
        return AudioClipboard::instance().audio->bytesHeld() <= (size_t) 2 * copied * sizeof (float);
    };
    EXPECT_TRUE (documenttest::runUntil (holdsOnlyTheCopy)) << AudioClipboard::instance().audio->bytesHeld();
    EXPECT_TRUE (testsignals::bitIdentical (AudioClipboard::instance().audio->toBuffer(), expected));
    EXPECT_EQ (AudioClipboard::instance().sampleRate, 48000.0);

    // Most of a file stays shared: no copy of it is made.
    AudioDocument doc;
    doc.setAudio (testsignals::noise (2, 1000, 0.5f, 12), 48000.0, 16);
    doc.copySelection ({ 0, 600 });
    documenttest::runFor (50);
    EXPECT_EQ (AudioClipboard::instance().audio->holding (0, 600).audio, doc.source.version().whole());
}

// A long range copied while its document is open shares the document's audio: the copy adds
// nothing to what the process holds (four hours copied from ten would otherwise add 5.3 GB at
// once). Once the document closes, the clipboard holds what was copied, not the file.
TEST (Clipboard, ACopyFromAnOpenDocumentAddsNoCopyUntilTheDocumentCloses)
{
    constexpr int length = 4'000'000;
    constexpr int copied = 1'800'000; // 14 MB of stereo, less than half of the file
    constexpr long long fewMegabytes = 4 << 20;
    juce::AudioBuffer<float> expected;
    {
        AudioDocument doc;
        doc.setAudio (testsignals::noise (2, length, 0.5f, 21), 48000.0, 16);
        expected = doc.copyRange (500'000, copied);
        documenttest::runFor (100);
        const auto before = documenttest::anonymousBytes();
        ASSERT_GT (before, 0) << "no RssAnon in /proc/self/status";
        doc.copySelection ({ 500'000, 500'000 + copied });
        documenttest::runFor (1000);
        EXPECT_LT (documenttest::anonymousBytes() - before, fewMegabytes);
        EXPECT_TRUE (AudioClipboard::instance().audio->holding (0, copied).audio == doc.source.version().whole());

        // An edit keeps the audio the copy shares in its undo step: still nothing to copy.
        doc.deleteSelection ({ 0, length });
        documenttest::runFor (600);
        EXPECT_LT (documenttest::anonymousBytes() - before, fewMegabytes);
        EXPECT_GT (AudioClipboard::instance().audio->bytesHeld(), (size_t) 4 * copied * sizeof (float));
    }
    const auto holdsOnlyTheCopy = []
    {
        return AudioClipboard::instance().audio->bytesHeld() <= (size_t) 2 * copied * sizeof (float);
    };
    EXPECT_TRUE (documenttest::runUntil (holdsOnlyTheCopy)) << AudioClipboard::instance().audio->bytesHeld();
    EXPECT_TRUE (testsignals::bitIdentical (AudioClipboard::instance().audio->toBuffer(), expected));
}

// A paste told through a callback adapts a clip of another rate and channel count on a worker:
// it returns at once with the document as it was, then lands as one "Paste" step with the
// samples the synchronous paste gives, and one undo takes it back.
TEST (Clipboard, APasteOfAnotherFormatIsAdaptedOnAWorkerAndLandsAsOneStep)
{
    AudioDocument from;
    from.setAudio (testsignals::noise (2, 96'000, 0.5f, 13), 48000.0, 16);
    from.copySelection ({ 0, 96'000 });

    AudioDocument atOnce;
    atOnce.setAudio (testsignals::noise (1, 1000, 0.5f, 14), 44100.0, 16);
    const auto expectedRange = atOnce.pasteAt (500, { 500, 600 });

    AudioDocument doc;
    doc.setAudio (testsignals::noise (1, 1000, 0.5f, 14), 44100.0, 16);
    const auto before = doc.source.toBuffer();
    const auto steps = doc.history.getNumSteps();
    std::vector<Selection> told;
    const auto returned = doc.pasteAt (500, { 500, 600 }, [&] (Selection pasted)
                                       { told.push_back (pasted); });
    EXPECT_TRUE (returned.isEmpty());
    EXPECT_TRUE (told.empty());
    EXPECT_TRUE (doc.isAdaptingClip());
    EXPECT_TRUE (testsignals::bitIdentical (doc.source.toBuffer(), before));
    EXPECT_EQ (doc.history.getNumSteps(), steps);

    ASSERT_TRUE (documenttest::runUntil ([&]
                                         { return ! told.empty(); }));
    ASSERT_EQ (told.size(), 1u);
    EXPECT_EQ (told[0].start, expectedRange.start);
    EXPECT_EQ (told[0].end, expectedRange.end);
    EXPECT_FALSE (doc.isAdaptingClip());
    EXPECT_TRUE (testsignals::bitIdentical (doc.source.toBuffer(), atOnce.source.toBuffer()));
    EXPECT_EQ (doc.history.getNumSteps(), steps + 1);
    EXPECT_EQ (doc.history.getUndoName(), "Paste");
    doc.undo();
    EXPECT_TRUE (testsignals::bitIdentical (doc.source.toBuffer(), before));

    // Closed before the clip lands: nothing is told and nothing runs on after the document.
    {
        AudioDocument closing;
        closing.setAudio (testsignals::noise (1, 1000, 0.5f, 14), 44100.0, 16);
        closing.pasteAt (0, {}, [&] (Selection pasted)
                         { told.push_back (pasted); });
    }
    documenttest::runFor (100);
    EXPECT_EQ (told.size(), 1u);

    // A clip already in the document's format goes in at once and is told so.
    AudioDocument same;
    same.setAudio (testsignals::noise (2, 1000, 0.5f, 15), 48000.0, 16);
    const auto range = same.pasteAt (10, {}, [&] (Selection pasted)
                                     { told.push_back (pasted); });
    EXPECT_EQ (range.end - range.start, 96'000);
    ASSERT_EQ (told.size(), 2u);
    EXPECT_EQ (told[1].end, range.end);
}
