// The disk cache leaves a reserve of the disk free, checks an action's whole need before it
// writes, and an action it refuses leaves the document as it was.
#include "document/AudioDocument.h"
#include "storage/AudioBudget.h"
#include "storage/AudioDiskCache.h"
#include "storage/AudioStorage.h"
#include "tests/document/DocumentTestSupport.h"
#include "tests/document/SmallDisk.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include <cstdint>
#include <cstdlib>
#include <optional>

using documenttest::ProbeEffect;
using documenttest::runUntil;

namespace
{
constexpr std::int64_t megabyte = 1 << 20;
constexpr int stereo16MB = 1 << 21; // frames of 16 MB of stereo floats

std::int64_t freeOn (const juce::File& folder)
{
    struct statvfs disk;
    return statvfs (folder.getFullPathName().toRawUTF8(), &disk) == 0 ? (std::int64_t) disk.f_bavail * (std::int64_t) disk.f_frsize : -1;
}

// Why an allocation of bytes (stereo) was refused; nothing when it was not.
std::optional<juce::String> refusalOf (std::int64_t bytes, std::vector<AudioStorage::Buffer>& kept)
{
    try
    {
        kept.push_back (AudioStorage::allocate (2, (int) (bytes / 8)));
        EXPECT_TRUE (AudioStorage::isOnDisk (*kept.back()));
        return std::nullopt;
    }
    catch (const AudioStorage::NoRoom& noRoom)
    {
        return juce::String (noRoom.what());
    }
}

// While it lives, the process's cache folder lies under folder (XDG_CACHE_HOME).
class ScopedCacheHome
{
public:
    explicit ScopedCacheHome (const juce::File& folder)
    {
        if (const char* was = std::getenv ("XDG_CACHE_HOME"))
            previous = juce::String (was);
        AudioDiskCache::removeProcessFolder();
        setenv ("XDG_CACHE_HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedCacheHome()
    {
        AudioDiskCache::removeProcessFolder();
        if (previous.has_value())
            setenv ("XDG_CACHE_HOME", previous->toRawUTF8(), 1);
        else
            unsetenv ("XDG_CACHE_HOME");
    }

private:
    std::optional<juce::String> previous;
};
}

// Spilling audio never takes the disk's free space below the reserve, and the refusal says in
// plain words what was needed, what is free and what is kept free. By default the reserve is a
// gigabyte: a disk with less than that free takes no audio at all.
TEST (DiskReserve, TheCacheLeavesItsReserveFreeAndSaysSoWhenItRefuses)
{
    const AudioBudget::ScopedMachine machine (8 * megabyte); // a budget of 4 MB
    struct Case
    {
        const char* what;
        std::int64_t free;
        bool refused;
    };
    const auto reserve = AudioDiskCache::reserveBytes;
    EXPECT_GE (reserve, 1024 * megabyte);
    for (const auto& c : { Case { "half a gigabyte free", 512 * megabyte, true },
                           Case { "the need beyond the reserve less a megabyte", reserve + 7 * megabyte, true },
                           Case { "the need beyond the reserve", reserve + 8 * megabyte, false } })
    {
        const AudioDiskCache::ScopedFreeSpace free (c.free);
        const auto mappedBefore = AudioDiskCache::mappedBytes();
        std::vector<AudioStorage::Buffer> kept;
        const auto refusal = refusalOf (8 * megabyte, kept);
        EXPECT_EQ (refusal.has_value(), c.refused) << c.what;
        if (! refusal.has_value())
            continue;
        EXPECT_EQ (*refusal, "The disk is full: the audio needs 8 MB in the audio cache (" + AudioDiskCache::processFolder().getFullPathName() + "), " + juce::String (c.free / megabyte) + " MB are free, and 1024 MB stay free for your own files and other programs.")
            << c.what;
        EXPECT_EQ (AudioDiskCache::mappedBytes(), mappedBefore) << c.what;
    }
}

// On a real disk (a small tmpfs; needs root) the cache fills up to the reserve and no further.
TEST (DiskReserve, OnASmallDiskTheCacheStopsAtTheReserve)
{
    const documenttest::SmallDisk disk (64 * megabyte);
    if (! disk.mounted())
        GTEST_SKIP() << "mounting a small disk needs root";
    const ScopedCacheHome home (disk.getFolder());
    const AudioBudget::ScopedMachine machine (8 * megabyte);
    const AudioDiskCache::ScopedReserve reserve (24 * megabyte);

    std::vector<AudioStorage::Buffer> kept;
    ASSERT_FALSE (refusalOf (16 * megabyte, kept).has_value());
    ASSERT_FALSE (refusalOf (16 * megabyte, kept).has_value());
    EXPECT_TRUE (AudioDiskCache::processFolder().isAChildOf (disk.getFolder()));
    const auto refusal = refusalOf (16 * megabyte, kept); // would leave 16 MB of the 64 free
    ASSERT_TRUE (refusal.has_value());
    EXPECT_TRUE (refusal->startsWith ("The disk is full: the audio needs 16 MB in the audio cache (" + AudioDiskCache::processFolder().getFullPathName() + "), ")) << *refusal;
    EXPECT_TRUE (refusal->endsWith (" MB are free, and 24 MB stay free for your own files and other programs.")) << *refusal;
    EXPECT_GE (freeOn (disk.getFolder()), 24 * megabyte);

    // What the reserve leaves still holds a smaller need.
    EXPECT_FALSE (refusalOf (6 * megabyte, kept).has_value());
    EXPECT_GE (freeOn (disk.getFolder()), 24 * megabyte);
}

namespace
{
// A document of 16 MB whose every render goes to the disk cache, with the render timing asked.
struct SpillingDocument
{
    explicit SpillingDocument (AudioDocument::RenderTiming timing)
    {
        doc.setAudio (testsignals::noise (2, stereo16MB, 0.5f, 3), 44100.0, 16);
        doc.setRenderTiming (timing);
    }

    void settle()
    {
        EXPECT_TRUE (runUntil ([this]
                               { return ! doc.getRenderPipeline().isBusy(); }));
        documenttest::runFor (20);
    }

    AudioDocument doc;
};
}

// Placing an effect whose render finds no room is refused before anything changes, as a
// conversion is: no lane, no undo step, nothing marked changed, no render promised, and why.
TEST (DiskReserve, AnEffectRefusedForRoomLeavesTheDocumentAsItWas)
{
    const AudioBudget::ScopedMachine machine (8 * megabyte);
    for (const auto timing : { AudioDocument::RenderTiming::background, AudioDocument::RenderTiming::immediate })
        for (const bool several : { false, true })
        {
            const auto what = juce::String (timing == AudioDocument::RenderTiming::background ? "background" : "immediate") + (several ? ", a snippet" : ", one effect");
            SpillingDocument spilling (timing);
            auto& doc = spilling.doc;
            ProbeEffect placed (0.5f);
            {
                const AudioDiskCache::ScopedFreeSpace roomy (AudioDiskCache::reserveBytes + 64 * megabyte);
                doc.applyEffect (placed, { 0, doc.getLength() / 2 }, {});
                spilling.settle();
            }
            ASSERT_TRUE (doc.isRenderCurrent()) << what;
            doc.markClean();
            const auto rendered = doc.getRenderedShare();
            const auto steps = doc.history.getNumSteps();
            const auto nextId = doc.nextEffectId;
            const auto mapped = AudioDiskCache::mappedBytes();
            documenttest::ChangeCounter changes (doc);

            // The half placed is 8 MB on disk; the whole file would take 16 more.
            const AudioDiskCache::ScopedFreeSpace full (AudioDiskCache::reserveBytes + 12 * megabyte);
            ProbeEffect second (0.25f);
            if (several)
            {
                std::vector<std::unique_ptr<Effect>> list;
                list.push_back (second.clone());
                list.push_back (second.clone());
                EXPECT_TRUE (doc.applyEffects (std::move (list), { 0, doc.getLength() }, {}).empty()) << what;
            }
            else
                EXPECT_EQ (doc.applyEffect (second, { 0, doc.getLength() }, {}), -1) << what;
            spilling.settle();

            EXPECT_EQ (doc.effects.size(), 1u) << what;
            EXPECT_EQ (doc.nextEffectId, nextId) << what;
            EXPECT_EQ (doc.history.getNumSteps(), steps) << what;
            EXPECT_FALSE (doc.history.canRedo()) << what;
            EXPECT_FALSE (doc.dirty) << what;
            EXPECT_EQ (doc.getRenderedShare(), rendered) << what;
            EXPECT_TRUE (doc.isRenderCurrent()) << what;
            EXPECT_FALSE (doc.isRenderBusy()) << what;
            EXPECT_TRUE (doc.getRenderPipeline().getFailure().isEmpty()) << what;
            EXPECT_EQ (AudioDiskCache::mappedBytes(), mapped) << what;
            EXPECT_TRUE (doc.storageFailure.startsWith ("The disk is full: the audio needs 16 MB in the audio cache (")) << what << ": " << doc.storageFailure;
            EXPECT_TRUE (doc.storageFailure.endsWith ("1036 MB are free, and 1024 MB stay free for your own files and other programs.")) << what << ": " << doc.storageFailure;
            EXPECT_GE (changes.take(), 1) << what; // the tab's notice hears of it
        }
}

// A render is refused for its whole need before it writes any of it, not after the stretches
// that fitted: two stretches of 4 MB where the room above the reserve holds one.
TEST (DiskReserve, ARenderIsRefusedForItsWholeNeedBeforeItWritesAny)
{
    const AudioBudget::ScopedMachine machine (8 * megabyte);
    SpillingDocument spilling (AudioDocument::RenderTiming::background);
    auto& doc = spilling.doc;
    const auto quarter = doc.getLength() / 4;
    ProbeEffect probe (0.5f);
    int id = -1;
    {
        const AudioDiskCache::ScopedFreeSpace roomy (AudioDiskCache::reserveBytes + 64 * megabyte);
        id = doc.applyEffect (probe, { 0, quarter }, {});
        spilling.settle();
    }
    const auto mapped = AudioDiskCache::mappedBytes();
    const AudioDiskCache::ScopedFreeSpace tight (AudioDiskCache::reserveBytes + 6 * megabyte);
    EXPECT_EQ (doc.applyEffect (probe, { 2 * quarter, 3 * quarter }, {}), -1);
    EXPECT_TRUE (doc.storageFailure.contains ("the audio needs 8 MB")) << doc.storageFailure;
    doc.storageFailure.clear();

    // A change of the effect placed is the user's to make: it stays, its render is refused whole,
    // its lane is told why, and no render is promised that cannot come.
    doc.setEffectRegion (id, 0, 3 * quarter, true, doc.find (id)->region, false);
    spilling.settle();
    EXPECT_EQ (AudioDiskCache::mappedBytes(), mapped);
    EXPECT_FALSE (doc.isRenderCurrent());
    EXPECT_FALSE (doc.isRenderBusy());
    EXPECT_EQ (doc.getRenderPipeline().getFailure().cause, RenderPipeline::Failure::Cause::noRoom);
    EXPECT_TRUE (doc.getRenderPipeline().getFailure().why.contains ("the audio needs 12 MB")) << doc.getRenderPipeline().getFailure().why;
    EXPECT_EQ (doc.effectLeftUnrendered(), id);

    // Once a render lands, nothing is left unrendered.
    doc.setEffectEnabled (id, false, false);
    spilling.settle();
    EXPECT_TRUE (doc.isRenderCurrent());
    EXPECT_EQ (doc.effectLeftUnrendered(), -1);
}
