/*
 * Checks that a document keeps its source audio, rendered audio, effects, downmix and bookkeeping
 * in step as it is loaded and edited. Most tests first fill a document with other content, so that
 * anything a load should replace would show if it stayed. Audio arrives through loadWav, through
 * adoptAudio after being read on a worker thread, through setAudio, or with a saved state through
 * loadState. After each the tests look at what else must follow, such as the dirty flag, the
 * change count, the published downmix and the next free ids.
 */
#include "document/AudioDocument.h"
#include "document/AacEncoder.h"
#include "document/AudioFileReading.h"
#include "document/PlatformAudioFormat.h"
#include "tests/document/DocumentTestSupport.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <thread>

using documenttest::ChangeCounter;
using documenttest::ProbeEffect;

namespace
{
class AudioDocumentFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile only picks an unused name, so the directory has to be made as well. A
        // folder for each test keeps files of equal name apart.
        folder = juce::File::createTempFile ("doc-test");
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::File folder;
};

// Builds a saved state of two channels at 0.5 with one halving effect for each id. The next id is
// stored as given, even when it is too low, so that loadState can be seen to correct it. The state
// owns its effects and has to be moved into the document.
AudioDocument::DocumentState stateWithEffects (std::vector<int> ids, int storedNextId)
{
    AudioDocument::DocumentState state;
    state.audio = testsignals::constant (2, 100, 0.5f);
    for (auto id : ids)
    {
        EffectInstance instance;
        instance.id = id;
        instance.effect = std::make_unique<ProbeEffect> (0.5f);
        state.effects.push_back (std::move (instance));
    }
    state.nextEffectId = storedNextId;
    return state;
}
}

TEST (AudioDocument, StartsEmpty)
{
    AudioDocument doc;
    EXPECT_EQ (doc.sampleRate, 44100.0);
    EXPECT_EQ (doc.bitsPerSample, 16);
    EXPECT_EQ (doc.source.getNumChannels(), 0);
    EXPECT_EQ (doc.getRendered().getNumSamples(), 0);
    EXPECT_FALSE (doc.dirty);
    EXPECT_EQ (doc.nextEffectId, 1);
}

TEST_F (AudioDocumentFiles, LoadWavReplacesEverythingAndLeavesTheDocumentClean)
{
    const auto audio = testsignals::sine (2, 4800, 48000.0, 440.0, 0.5f);
    const auto wav = folder.getChildFile ("tone.wav");
    ASSERT_TRUE (documenttest::writeWav (wav, audio, 48000.0, 24));

    AudioDocument doc;
    doc.setAudio (testsignals::constant (1, 10, 0.1f), 44100.0, 16);
    ProbeEffect probe;
    doc.applyEffect (probe, {}, {});
    doc.file = folder.getChildFile ("old.qel");
    const auto versionBefore = doc.downmixVersion.load();
    ChangeCounter changes (doc);
    // This drains the count left from the setup, so the single change expected below belongs to
    // loadWav.
    changes.take();

    ASSERT_TRUE (doc.loadWav (wav));

    EXPECT_EQ (changes.take(), 1);
    EXPECT_FALSE (doc.dirty);
    EXPECT_EQ (doc.file, juce::File());
    EXPECT_TRUE (doc.effects.empty());
    EXPECT_EQ (doc.nextEffectId, 1);
    EXPECT_EQ (doc.history.getNumSteps(), 0);
    EXPECT_EQ (doc.sampleRate, 48000.0);
    EXPECT_EQ (doc.bitsPerSample, 24);
    EXPECT_EQ (doc.source.getNumChannels(), 2);
    EXPECT_EQ (doc.source.getNumSamples(), 4800);
    EXPECT_EQ (doc.getChannelLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (doc.downmix.size(), 2u);
    EXPECT_GT (doc.downmixVersion.load(), versionBefore);
    ASSERT_NE (doc.publishedDownmix, nullptr);
    EXPECT_EQ (doc.publishedDownmix->size(), 2u);
    // With the effects gone, rendering must give the source itself, bit for bit; a render left
    // from the old stack would differ.
    EXPECT_TRUE (testsignals::bitIdentical (doc.getRendered().toBuffer(), doc.source.toBuffer()));
    // 24-bit samples survive the round trip closely.
    EXPECT_NEAR (doc.source.getSample (1, 100), audio.getSample (1, 100), 1.0e-6f);
}

TEST_F (AudioDocumentFiles, OpensCompressedFormatsTheSystemDecoderReads)
{
    const auto m4a = folder.getChildFile ("take.m4a");
    juce::String error;
    ASSERT_TRUE (AacEncoder::encodeToFile (testsignals::sine (2, 48000, 48000.0, 440.0, 0.5f), 48000.0, 192, m4a, error)) << error;

    AudioDocument doc;
    ASSERT_TRUE (doc.loadWav (m4a));
    EXPECT_EQ (doc.sampleRate, 48000.0);
    EXPECT_EQ (doc.source.getNumChannels(), 2);
    // AAC codes blocks of 1024 samples, and 48000 is not a multiple: 47 blocks would hold 48128.
    // An exact length means that padding from the encoder does not reach the document.
    EXPECT_EQ (doc.getLength(), 48000);
}

TEST_F (AudioDocumentFiles, AudioReadOnAWorkerIsAdoptedAsLoadWavLoadsIt)
{
    struct Case
    {
        const char* name;
        int channels;
        double rate;
        int bits;
    };
    for (const auto& c : { Case { "stereo 24-bit", 2, 48000.0, 24 }, Case { "mono 16-bit", 1, 22050.0, 16 }, Case { "six channels", 6, 44100.0, 32 } })
    {
        SCOPED_TRACE (c.name);
        const auto wav = folder.getChildFile (juce::String (c.name) + ".wav");
        ASSERT_TRUE (documenttest::writeWav (wav, testsignals::noise (c.channels, 3000, 0.5f), c.rate, c.bits));

        AudioDocument loaded;
        ASSERT_TRUE (loaded.loadWav (wav));

        AudioFileReading::Audio audio;
        bool read = false;
        juce::String error;
        // The worker builds its own format manager and fills audio, read and error by reference.
        // They need no lock because this thread touches them only after the join, and the document
        // itself stays on this thread.
        std::thread worker ([&]
                            {
                                juce::AudioFormatManager formats;
                                registerAudioFormats (formats);
                                read = AudioFileReading::readFile (formats, wav, audio, error); });
        worker.join();
        ASSERT_TRUE (read) << error;

        AudioDocument adopted;
        // Channel count, rate, bit depth, effect and file all differ from what is adopted, so a
        // field that adoptAudio forgets would not match the loaded document.
        adopted.setAudio (testsignals::constant (1, 10, 0.1f), 8000.0, 8);
        ProbeEffect probe;
        adopted.applyEffect (probe, {}, {});
        adopted.file = folder.getChildFile ("old.qel");
        ChangeCounter changes (adopted);
        changes.take();
        adopted.adoptAudio (std::move (audio));

        EXPECT_EQ (changes.take(), 1);
        EXPECT_TRUE (testsignals::bitIdentical (adopted.source.toBuffer(), loaded.source.toBuffer()));
        EXPECT_TRUE (testsignals::bitIdentical (adopted.getRendered().toBuffer(), loaded.getRendered().toBuffer()));
        EXPECT_EQ (adopted.sampleRate, loaded.sampleRate);
        EXPECT_EQ (adopted.bitsPerSample, loaded.bitsPerSample);
        EXPECT_EQ (adopted.getChannelLayout(), loaded.getChannelLayout());
        EXPECT_EQ (adopted.downmix.size(), loaded.downmix.size());
        EXPECT_EQ (adopted.file, juce::File());
        EXPECT_FALSE (adopted.dirty);
        EXPECT_TRUE (adopted.effects.empty());
        EXPECT_EQ (adopted.history.getNumSteps(), 0);
    }
}

TEST_F (AudioDocumentFiles, UnreadableFileChangesNothing)
{
    const auto text = folder.getChildFile ("notes.wav");
    ASSERT_TRUE (text.replaceWithText ("this is not audio"));

    AudioDocument doc;
    doc.setAudio (testsignals::constant (2, 100, 0.25f), 22050.0, 16);
    ProbeEffect probe;
    doc.applyEffect (probe, {}, {});

    // One file exists but holds no audio, the other does not exist. Both go to the same document,
    // so the single history step also shows that a failed load records nothing.
    for (const auto& file : { text, folder.getChildFile ("missing.wav") })
    {
        EXPECT_FALSE (doc.loadWav (file));
        EXPECT_EQ (doc.source.getNumSamples(), 100);
        EXPECT_EQ (doc.sampleRate, 22050.0);
        EXPECT_EQ (doc.effects.size(), 1u);
        EXPECT_EQ (doc.history.getNumSteps(), 1);
    }
}

TEST (AudioDocument, LoadStateKeepsEffectIdsAboveEveryLoadedOne)
{
    struct Case
    {
        std::vector<int> ids;
        int stored;
        int want;
    };
    // The next id is the largest of the stored one, the highest loaded id plus one, and 1. Ids 3
    // and 9 with 4 stored give 10, so a new effect cannot take the id of a loaded one; a stored 20
    // is kept, and negative ids still lead to 1.
    const Case cases[] = {
        { { 3, 9 }, 4, 10 },
        { { 3, 9 }, 20, 20 },
        { {}, 0, 1 },
        { { -5 }, -3, 1 },
    };
    for (const auto& c : cases)
    {
        AudioDocument doc;
        doc.loadState (stateWithEffects (c.ids, c.stored));
        EXPECT_EQ (doc.nextEffectId, c.want) << c.stored;
        EXPECT_EQ (doc.effects.size(), c.ids.size());
        EXPECT_FALSE (doc.dirty);
    }
}

TEST (AudioDocument, LoadStateRendersTheRestoredStack)
{
    AudioDocument doc;
    doc.setAudio (testsignals::constant (1, 10, 0.1f), 44100.0, 16);
    doc.dirty = true;
    ProbeEffect probe;
    doc.applyEffect (probe, {}, {});

    auto state = stateWithEffects ({ 2 }, 3);
    state.nextAnnotationId = 0;
    state.annotations.push_back ({ 1, 10, 20, "hi", "user", 0 });
    doc.loadState (std::move (state));

    // The state's audio is 0.5 and its effect halves it. Getting 0.25 shows that loading renders
    // at once, and that the effect applied before the load no longer counts.
    EXPECT_FLOAT_EQ (doc.getRendered().getSample (1, 50), 0.25f);
    EXPECT_EQ (doc.history.getNumSteps(), 0);
    EXPECT_EQ (doc.annotations.size(), 1u);
    EXPECT_EQ (doc.nextAnnotationId, 2); // above the loaded note's id, whatever was stored
    EXPECT_FALSE (doc.dirty);
}

TEST (AudioDocument, LoadStateInstallsOnlyADownmixOfTheRightSize)
{
    AudioDocument doc;
    auto wrong = stateWithEffects ({}, 1);
    // One entry for two channels does not fit, so the default map takes its place and the load
    // still goes through.
    wrong.downmix = { { 0.0f, 0.0f } };
    doc.loadState (std::move (wrong));
    EXPECT_EQ (doc.downmix.size(), 2u);
    EXPECT_EQ (doc.downmix[0].pan, AudioConvert::defaultStereoDownmix (juce::AudioChannelSet::stereo())[0].pan);

    const auto version = doc.downmixVersion.load();
    auto right = stateWithEffects ({}, 1);
    right.downmix = { { -6.0f, 0.25f }, { -3.0f, -0.25f } };
    doc.loadState (std::move (right));
    ASSERT_EQ (doc.downmix.size(), 2u);
    EXPECT_EQ (doc.downmix[0].gainDb, -6.0f);
    EXPECT_EQ (doc.downmix[1].pan, -0.25f);
    EXPECT_GT (doc.downmixVersion.load(), version);
    // The published copy must carry the new values too, since it is held apart from the downmix
    // field.
    EXPECT_EQ ((*doc.publishedDownmix)[0].gainDb, -6.0f);
}

TEST (AudioDocument, SetDownmixMapNeedsOneEntryPerChannel)
{
    AudioDocument doc;
    // Loading leaves the document clean, so the dirty flag seen later can only come from
    // setDownmixMap.
    doc.loadState (stateWithEffects ({}, 1));
    ChangeCounter changes (doc);
    changes.take();
    const auto version = doc.downmixVersion.load();

    // A map of the wrong size is dropped whole: no notification, no dirty flag and no new version
    // for readers to pick up.
    doc.setDownmixMap ({ { 0.0f, 0.0f } });
    EXPECT_EQ (changes.take(), 0);
    EXPECT_FALSE (doc.dirty);
    EXPECT_EQ (doc.downmixVersion.load(), version);

    doc.setDownmixMap ({ { -1.0f, 0.0f }, { -2.0f, 0.0f } });
    EXPECT_EQ (changes.take(), 1);
    EXPECT_TRUE (doc.dirty);
    EXPECT_EQ (doc.downmix[1].gainDb, -2.0f);
    EXPECT_EQ (doc.downmixVersion.load(), version + 1);
}

TEST (AudioDocument, MarkCleanNotifiesOnlyWhenDirty)
{
    AudioDocument doc;
    ChangeCounter changes (doc);
    doc.markClean();
    EXPECT_EQ (changes.take(), 0);

    doc.dirty = true;
    doc.markClean();
    EXPECT_FALSE (doc.dirty);
    EXPECT_EQ (changes.take(), 1);
}

TEST (AudioDocument, SetAudioMarksDirtyAndReportsTheCanonicalLayout)
{
    AudioDocument doc;
    // This stale layout must not survive six new channels. setAudio leaves the field disabled, and
    // getChannelLayout then answers with the standard layout for the channel count.
    doc.channelLayout = juce::AudioChannelSet::stereo();
    doc.setAudio (testsignals::constant (6, 10, 0.1f), 96000.0, 0);
    EXPECT_TRUE (doc.dirty);
    EXPECT_EQ (doc.bitsPerSample, 0);
    EXPECT_TRUE (doc.channelLayout.isDisabled());
    EXPECT_EQ (doc.getChannelLayout(), juce::AudioChannelSet::canonicalChannelSet (6));
    EXPECT_EQ (doc.downmix.size(), 6u);

    // A stored layout of the wrong size is not reported.
    doc.channelLayout = juce::AudioChannelSet::stereo();
    EXPECT_EQ (doc.getChannelLayout(), juce::AudioChannelSet::canonicalChannelSet (6));
}

TEST (AudioDocument, CopiesOfSourceAndRenderedRanges)
{
    AudioDocument doc;
    doc.setAudio (testsignals::noise (2, 100, 0.5f), 44100.0, 16);
    ProbeEffect probe (0.5f);
    doc.applyEffect (probe, {}, {});

    const auto sourceCopy = doc.copyRange (10, 20);
    EXPECT_EQ (sourceCopy.getNumChannels(), 2);
    EXPECT_EQ (sourceCopy.getSample (1, 5), doc.source.getSample (1, 15));

    // The range runs to 110 in audio of 100 samples, yet the copy keeps the length asked for. Its
    // values carry the effect's factor of 0.5, while the source copy above does not.
    const auto renderedCopy = doc.copyRenderedRange (90, 20);
    EXPECT_EQ (renderedCopy.getNumSamples(), 20);
    EXPECT_EQ (renderedCopy.getSample (0, 3), doc.source.getSample (0, 93) * 0.5f);
}

TEST (AudioDocument, SourceSharesStayUnchangedByLaterEdits)
{
    AudioDocument doc;
    doc.setAudio (testsignals::constant (2, 100, 0.5f), 44100.0, 16);
    // A share is a snapshot: later edits must go to other samples or the holder would see them
    // change. Replacing samples 10 to 14 is therefore checked at 12, in the document and in the
    // share.
    const auto share = doc.source.share();

    doc.replaceRange (10, testsignals::constant (2, 5, -1.0f));
    EXPECT_EQ (doc.source.getSample (0, 12), -1.0f);
    EXPECT_EQ (share->getSample (0, 12), 0.5f);

    doc.removeRange (0, 50);
    EXPECT_EQ (doc.getLength(), 50);
    EXPECT_EQ (share->getNumSamples(), 100);

    const auto shorter = doc.source.share();
    // Growing keeps the 50 samples there are and fills the rest with silence, so index 49 is the
    // last old sample and 79 the last new one.
    doc.source.resize (2, 80);
    EXPECT_EQ (doc.getLength(), 80);
    EXPECT_EQ (doc.source.getSample (1, 49), 0.5f);
    EXPECT_EQ (doc.source.getSample (1, 79), 0.0f);
    EXPECT_EQ (shorter->getNumSamples(), 50);
}

TEST (AudioDocument, InsertRangeWidensToTheInsertedChannels)
{
    AudioDocument doc;
    doc.setAudio (testsignals::constant (1, 4, 0.5f), 44100.0, 16);
    doc.insertRange (2, testsignals::constant (2, 3, 0.25f));

    ASSERT_EQ (doc.source.getNumChannels(), 2);
    ASSERT_EQ (doc.getLength(), 7);
    // The mono document gains a second channel that is silent outside the inserted part. Two old
    // samples, three inserted and two old make seven.
    const float left[] = { 0.5f, 0.5f, 0.25f, 0.25f, 0.25f, 0.5f, 0.5f };
    const float right[] = { 0.0f, 0.0f, 0.25f, 0.25f, 0.25f, 0.0f, 0.0f };
    for (int i = 0; i < 7; ++i)
    {
        EXPECT_EQ (doc.source.getSample (0, i), left[i]) << i;
        EXPECT_EQ (doc.source.getSample (1, i), right[i]) << i;
    }
}
