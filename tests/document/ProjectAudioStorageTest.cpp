// A project's audio opens as a sound file's does: decoded from the archive straight into the
// budgeted storage, in memory while it fits, in the disk cache beyond, and refused in plain
// words, the document untouched, when neither has room.
#include "document/DocumentIO.h"
#include "effects/Gain.h"
#include "effects/Overdub.h"
#include "storage/AudioBudget.h"
#include "storage/AudioDiskCache.h"
#include "storage/AudioStorage.h"
#include "tests/document/DocumentTestSupport.h"
#include "tests/document/HeapPeak.h"
#include "tests/document/PiecesClip.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestSignals.h"
#include "tests/support/plugins/TestHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace
{
constexpr juce::int64 mebibyte = 1 << 20;
constexpr int longFrames = 1 << 21; // 16 MiB of stereo float

class ProjectAudioStorage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = testsignals::makeTempFolder ("dorez-project-audio");
        target = folder.getChildFile ("Long.qel");
    }

    void TearDown() override { folder.deleteRecursively(); }

    // Saves audio as a project; FLAC when every sample is on the 24-bit grid, float WAV otherwise.
    void saveProject (juce::AudioBuffer<float> audio)
    {
        AudioDocument doc;
        doc.setAudio (std::move (audio), 48000.0, 24);
        juce::String error;
        ASSERT_TRUE (DocumentIO::saveDocument (doc, target, {}, error)) << error;
    }

    bool load (AudioDocument& doc, juce::String& error)
    {
        return DocumentIO::loadDocument (target, doc, *host.manager, selection, warnings, error);
    }

    testhost::FakeHost host;
    juce::File folder, target;
    Selection selection;
    juce::StringArray warnings;
};
} // namespace

TEST_F (ProjectAudioStorage, AProjectLargerThanTheBudgetOpensWithItsAudioOnDiskAndTheHeapBounded)
{
    struct Case
    {
        const char* name;
        juce::AudioBuffer<float> audio;
    };
    Case cases[] = { { "FLAC", testsignals::gridNoise (2, longFrames) },
                     { "float WAV", testsignals::noise (2, longFrames, 0.9f) } };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        saveProject (c.audio);
        AudioDocument loaded;
        juce::String error;
        {
            const AudioBudget::ScopedMachine machine (8 * mebibyte); // a budget of 4 MiB
            const documenttest::HeapPeak peak;
            ASSERT_TRUE (load (loaded, error)) << error;
            EXPECT_TRUE (loaded.source.version().readsFromDisk());
            // The compressed entry and the decoded audio are 12 to 16 MiB each; what the open
            // holds besides the cache is the decoder's and the archive's buffers.
            if (peak.available())
            {
                EXPECT_LT (peak.bytes(), 4 * mebibyte);
            }
        }
        EXPECT_TRUE (testsignals::bitIdentical (loaded.copyRange (0, loaded.getLength()), c.audio));

        // Saved again from the disk cache, coded straight into the file, it comes back the same.
        const auto again = folder.getChildFile ("Again.qel");
        {
            const AudioBudget::ScopedMachine machine (8 * mebibyte);
            const documenttest::HeapPeak peak;
            ASSERT_TRUE (DocumentIO::saveDocument (loaded, again, {}, error)) << error;
            if (peak.available())
            {
                EXPECT_LT (peak.bytes(), 4 * mebibyte);
            }
        }
        AudioDocument reopened;
        ASSERT_TRUE (DocumentIO::loadDocument (again, reopened, *host.manager, selection, warnings, error)) << error;
        EXPECT_TRUE (testsignals::bitIdentical (reopened.copyRange (0, reopened.getLength()), c.audio));

        // Memory first: where the budget has room the audio stays in memory, counted.
        const AudioBudget::ScopedMachine machine (1024 * mebibyte);
        const auto heldBefore = AudioBudget::heldBytes();
        AudioDocument inMemory;
        ASSERT_TRUE (load (inMemory, error)) << error;
        EXPECT_FALSE (inMemory.source.version().readsFromDisk());
        EXPECT_GE (AudioBudget::heldBytes() - heldBefore, 16 * mebibyte);
    }
}

TEST_F (ProjectAudioStorage, AFullDiskFailsTheOpenInPlainWordsAndChangesNothing)
{
    saveProject (testsignals::gridNoise (2, longFrames));
    AudioDocument doc;
    doc.setAudio (documenttest::gridAudio (1, 100), 8000.0, 16);
    doc.file = folder.getChildFile ("Earlier.qel");
    doc.markClean();
    const auto before = doc.copyRange (0, doc.getLength());

    juce::String error;
    {
        const AudioBudget::ScopedMachine machine (8 * mebibyte);
        const AudioDiskCache::ScopedFreeSpace full (3 * mebibyte);
        EXPECT_FALSE (load (doc, error));
    }
    EXPECT_TRUE (error.startsWith ("There is not enough memory to open this project. The disk is full: the audio needs ")) << error;
    EXPECT_TRUE (error.contains ("MB in the audio cache (")) << error;
    EXPECT_TRUE (testsignals::bitIdentical (doc.copyRange (0, doc.getLength()), before));
    EXPECT_EQ (doc.sampleRate, 8000.0);
    EXPECT_EQ (doc.file, folder.getChildFile ("Earlier.qel"));
    EXPECT_FALSE (doc.dirty);
}

// An overdub layer's audio four times the budget decodes on the opening worker beside the
// project's own audio, into the disk cache: the message thread, which makes the effects, reads
// nothing from the file, and the heap holds no copy of the clip.
TEST_F (ProjectAudioStorage, AnOverdubsAudioDecodesOnTheOpeningWorkerIntoTheStorage)
{
    const auto clip = testsignals::gridNoise (2, longFrames);
    {
        AudioDocument doc;
        doc.setAudio (documenttest::gridAudio (2, 48000), 48000.0, 24);
        Overdub overdub;
        overdub.setSource (std::make_shared<const juce::AudioBuffer<float>> (clip), 48000.0, "take");
        doc.applyEffect (overdub, { 0, 48000 }, {});
        juce::String error;
        ASSERT_TRUE (DocumentIO::saveDocument (doc, target, {}, error)) << error;
    }

    const AudioBudget::ScopedMachine machine (16 * mebibyte); // a budget of 8 MiB
    const documenttest::HeapPeak peak;
    std::shared_ptr<DocumentIO::PreparedLoad> load;
    juce::String error;
    std::thread opening ([&]
                         { load = DocumentIO::prepareLoad (target, error); });
    opening.join();
    ASSERT_NE (load, nullptr) << error;
    ASSERT_TRUE (target.deleteFile());

    AudioDocument doc;
    ASSERT_TRUE (DocumentIO::finishLoad (*load, doc, *host.manager, selection, warnings, error)) << error;
    ASSERT_EQ (doc.effects.size(), 1u);
    const auto* overdub = dynamic_cast<const Overdub*> (doc.effects.front().effect.get());
    ASSERT_NE (overdub, nullptr);
    ASSERT_NE (overdub->source, nullptr) << "the clip was not read before the file went";
    EXPECT_TRUE (AudioStorage::isOnDisk (*overdub->source));
    EXPECT_TRUE (testsignals::bitIdentical (*overdub->source, clip));
    if (peak.available())
    {
        EXPECT_LT (peak.bytes(), 4 * mebibyte);
    }
}

// An overdub's clip shared with another file is coded into the project a block at a time from
// where it lies, whatever kind of clip brings it: the save holds no copy of it.
TEST_F (ProjectAudioStorage, AnOverdubsSharedClipIsSavedFromWhereItLies)
{
    const auto clip = testsignals::gridNoise (2, longFrames);
    const auto stored = std::make_shared<const SourceAudio::Version> (std::make_shared<const juce::AudioBuffer<float>> (clip));
    AudioDocument doc;
    doc.setAudio (documenttest::gridAudio (2, 48000), 48000.0, 24);
    {
        Overdub overdub;
        overdub.setSource (std::make_shared<const documenttest::PiecesClip> (stored), 48000.0, "take");
        doc.applyEffect (overdub, { 0, 48000 }, {});
    }
    juce::String error;
    {
        const documenttest::HeapPeak peak;
        if (! peak.available())
            GTEST_SKIP() << "the heap is counted in the check tree only";
        ASSERT_TRUE (DocumentIO::saveDocument (doc, target, {}, error)) << error;
        EXPECT_LT (peak.bytes(), 4 * mebibyte);
    }

    AudioDocument reopened;
    ASSERT_TRUE (load (reopened, error)) << error;
    ASSERT_EQ (reopened.effects.size(), 1u);
    const auto* overdub = dynamic_cast<const Overdub*> (reopened.effects.front().effect.get());
    ASSERT_NE (overdub, nullptr);
    ASSERT_NE (overdub->source, nullptr);
    EXPECT_TRUE (testsignals::bitIdentical (*overdub->source, clip));
}

// An overdub layer's audio that neither memory nor the disk has room for leaves only that clip
// out: the project opens with everything else it holds, and says why in the user's words.
TEST_F (ProjectAudioStorage, AnOverdubsAudioWithoutRoomIsToldAndTheRestOpens)
{
    const auto audio = documenttest::gridAudio (2, 48000);
    {
        AudioDocument doc;
        doc.setAudio (audio, 48000.0, 24);
        Overdub overdub;
        overdub.setSource (std::make_shared<const juce::AudioBuffer<float>> (testsignals::gridNoise (2, longFrames)), 48000.0, "take");
        overdub.mix = 0.25f;
        doc.applyEffect (overdub, { 0, 48000 }, {});
        Gain gain;
        gain.gainDb = -6.0f;
        doc.applyEffect (gain, { 100, 200 }, {});
        doc.addAnnotation (10, 20, "verse", "me");
        juce::String error;
        ASSERT_TRUE (DocumentIO::saveDocument (doc, target, {}, error)) << error;
    }

    AudioDocument doc;
    juce::String error;
    {
        const AudioBudget::ScopedMachine machine (8 * mebibyte); // a budget of 4 MiB: the audio fits, the clip does not
        const AudioDiskCache::ScopedFreeSpace full (3 * mebibyte);
        ASSERT_TRUE (load (doc, error)) << error;
    }
    ASSERT_EQ (warnings.size(), 1) << warnings.joinIntoString ("\n").toStdString();
    EXPECT_TRUE (warnings[0].startsWith ("Not enough room for the audio of the overdub \"take\": ")) << warnings[0];
    EXPECT_TRUE (warnings[0].contains ("The disk is full: the audio needs ")) << warnings[0];

    EXPECT_TRUE (testsignals::bitIdentical (doc.copyRange (0, doc.getLength()), audio));
    ASSERT_EQ (doc.effects.size(), 2u);
    const auto* overdub = dynamic_cast<const Overdub*> (doc.effects[0].effect.get());
    ASSERT_NE (overdub, nullptr);
    EXPECT_FALSE (overdub->hasClip());
    EXPECT_FLOAT_EQ (overdub->mix, 0.25f);
    const auto* gain = dynamic_cast<const Gain*> (doc.effects[1].effect.get());
    ASSERT_NE (gain, nullptr);
    EXPECT_FLOAT_EQ (gain->gainDb, -6.0f);
    ASSERT_EQ (doc.annotations.size(), 1u);
    EXPECT_EQ (doc.annotations[0].text, "verse");
}
