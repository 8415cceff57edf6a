// Why a document's audio did not become its stack's render reaches the user in a box, once
// for each failure: an effect that could not render its range, a render or a conversion with
// no room for its audio.
#include "app/RenderFailureNotice.h"
#include "effects/RenderGuards.h"
#include "storage/AudioBudget.h"
#include "storage/AudioDiskCache.h"
#include "tests/app/MainTestSupport.h"
#include "tests/support/StarvedEffect.h"
#include "tests/support/TestSignals.h"
#include "tests/support/plugins/TestHost.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace
{
using apptest::BoxAnswers;

using Starved = testsupport::StarvedEffect;

std::unique_ptr<Starved> starved (bool starve)
{
    auto effect = std::make_unique<Starved>();
    effect->starve = starve;
    return effect;
}

void settle (AudioDocument& doc)
{
    ASSERT_TRUE (testhost::pumpUntil ([&]
                                      { return ! doc.getRenderPipeline().isBusy(); }));
    testhost::pumpFor (50);
}
} // namespace

TEST (RenderFailureNotice, ARenderAnEffectCouldNotFinishIsToldOnceForEachRender)
{
    AudioDocument doc;
    doc.setAudio (testsignals::noise (2, 2000, 0.5f), 44100.0, 16);
    doc.setRenderTiming (AudioDocument::RenderTiming::background);
    juce::Component window;
    RenderFailureNotice notice (doc, window);
    BoxAnswers boxes (0);

    Starved effect;
    const auto id = doc.applyEffect (effect, { 100, 1000 }, {});
    settle (doc);
    ASSERT_EQ (boxes.asked.size(), 1u);
    EXPECT_EQ (boxes.asked[0].title, "Render failed");
    EXPECT_EQ (boxes.asked[0].message, "Starved could not render: there was not enough memory.");
    EXPECT_EQ (boxes.asked[0].associatedComponent, &window);

    // Later news of the same document (a note, a selection) does not tell it again.
    doc.sendChangeMessage();
    testhost::pumpFor (50);
    EXPECT_EQ (boxes.asked.size(), 1u);

    // Another render that fails the same way is another failure.
    doc.replaceEffect (id, starved (true), "Starve again", false);
    settle (doc);
    EXPECT_EQ (boxes.asked.size(), 2u);

    // One that renders says nothing, nor does the failure before it come back.
    doc.replaceEffect (id, starved (false), "Feed", false);
    settle (doc);
    doc.sendChangeMessage();
    testhost::pumpFor (50);
    EXPECT_EQ (boxes.asked.size(), 2u);
}

TEST (RenderFailureNotice, ARenderOrConversionWithoutRoomIsToldOnceEach)
{
    AudioDocument doc;
    doc.setAudio (testsignals::noise (2, 1 << 21, 0.5f, 3), 44100.0, 16); // 16 MB
    doc.setRenderTiming (AudioDocument::RenderTiming::immediate);
    juce::Component window;
    RenderFailureNotice notice (doc, window);
    BoxAnswers boxes (0);
    const AudioBudget::ScopedMachine machine (8 * 1024 * 1024);
    std::optional<AudioDiskCache::ScopedFreeSpace> full;
    full.emplace (1024 * 1024);

    const auto toldOnce = [&] (const char* action, size_t told)
    {
        testhost::pumpFor (50);
        doc.sendChangeMessage();
        testhost::pumpFor (50);
        ASSERT_EQ (boxes.asked.size(), told) << action;
        EXPECT_EQ (boxes.asked.back().title, "Not enough room") << action;
        EXPECT_TRUE (boxes.asked.back().message.startsWith ("The disk is full: ")) << action << ": " << boxes.asked.back().message;
    };

    doc.resampleTo (48000.0);
    toldOnce ("resample", 1);
    doc.resampleTo (48000.0); // the same failure again is told again
    toldOnce ("resample again", 2);

    // A placement whose render would find no room places nothing and is told.
    Starved fed;
    fed.starve = false;
    EXPECT_EQ (doc.applyEffect (fed, { 0, doc.getLength() }, {}), -1);
    toldOnce ("placement", 3);

    // A change of an effect placed while there was room, whose render finds none, is told.
    full.reset();
    const auto id = doc.applyEffect (fed, { 0, doc.getLength() / 4 }, {});
    full.emplace (1024 * 1024);
    doc.setEffectRegion (id, 0, doc.getLength() / 2, true, doc.find (id)->region, false);
    ASSERT_EQ (doc.getRenderPipeline().getFailure().cause, RenderPipeline::Failure::Cause::noRoom);
    toldOnce ("render", 4);
    // The next change's render that finds no room either is another failure, told too.
    doc.setEffectRegion (id, 0, doc.getLength(), true, doc.find (id)->region, false);
    toldOnce ("render again", 5);
}

// A rate at which the document would be longer than a document holds is refused, and says so
// under its own title: not a matter of room.
TEST (RenderFailureNotice, ARateTooLongForADocumentIsToldAsNotConverted)
{
    AudioDocument doc;
    doc.setAudio (testsignals::noise (2, 48000, 0.5f, 3), 48000.0, 16);
    doc.insertSilence (0, 1'200'000'000); // silence costs no memory
    juce::Component window;
    RenderFailureNotice notice (doc, window);
    BoxAnswers boxes (0);

    const std::function<void()> asks[] = {
        [&doc]
        { doc.resampleTo (96000.0); },
        [&doc]
        { doc.resampleInBackground (96000.0); },
    };
    for (const auto& ask : asks)
    {
        boxes.asked.clear();
        ask();
        testhost::pumpFor (50);
        ASSERT_EQ (boxes.asked.size(), 1u);
        EXPECT_EQ (boxes.asked[0].title, "File not converted");
        EXPECT_EQ (boxes.asked[0].message, doc.resampleRefusal (96000.0));
    }
    EXPECT_EQ (doc.sampleRate, 48000.0);
}
