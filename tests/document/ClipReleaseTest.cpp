// An overdub's clip may be the last share of an hour of audio: when its undo step or its tab
// goes, the message thread hands it on and never frees it itself.
#include "document/AudioDocument.h"
#include "effects/Overdub.h"
#include "tests/document/DocumentTestSupport.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace
{
// Large enough that freeing it is worth a thread (AudioRelease::smallestReleasedAwayBytes).
constexpr int clipFrames = 1 << 23; // 64 MiB of stereo

// A clip that tells the thread it was freed on.
std::shared_ptr<const juce::AudioBuffer<float>> clipFreedOn (std::atomic<std::thread::id>& freedOn)
{
    auto* audio = new juce::AudioBuffer<float> (2, clipFrames);
    audio->clear();
    return { audio, [&freedOn] (const juce::AudioBuffer<float>* freed)
             {
                 delete freed;
                 freedOn = std::this_thread::get_id();
             } };
}
}

TEST (ClipRelease, AClipGoesAwayFromTheWindowWithItsStepOrItsDocument)
{
    struct Case
    {
        const char* what;
        // Places the overdub in doc and lets go of it as the case says.
        std::function<void (std::unique_ptr<AudioDocument>& doc, Overdub& overdub)> letGo;
    };
    const std::vector<Case> cases {
        { "removed, its step dropped", [] (std::unique_ptr<AudioDocument>& doc, Overdub& overdub)
          {
              doc->removeEffect (doc->applyEffect (overdub, { 0, 1000 }, {}));
              doc->history.clear();
          } },
        { "its placement undone, the step dropped by the next edit", [] (std::unique_ptr<AudioDocument>& doc, Overdub& overdub)
          {
              doc->applyEffect (overdub, { 0, 1000 }, {});
              doc->undo();
              doc->addAnnotation (10, 20, "n", {});
          } },
        { "replaced, its step dropped", [] (std::unique_ptr<AudioDocument>& doc, Overdub& overdub)
          {
              const auto id = doc->applyEffect (overdub, { 0, 1000 }, {});
              doc->replaceEffect (id, std::make_unique<Overdub>(), "Overdub", false);
              doc->history.clear();
          } },
        { "its document closed", [] (std::unique_ptr<AudioDocument>& doc, Overdub& overdub)
          {
              doc->applyEffect (overdub, { 0, 1000 }, {});
              // Once its render has landed: a render still on its way when the document goes
              // can hand its copy of the clip back to the window (not yet mended).
              documenttest::runUntil ([&]
                                      { return doc->isRenderCurrent() && ! doc->isRenderBusy(); });
              doc.reset();
          } },
    };
    for (const auto& c : cases)
    {
        std::atomic<std::thread::id> freedOn {};
        auto doc = std::make_unique<AudioDocument>();
        doc->setAudio (testsignals::noise (2, 4000, 0.5f), 48000.0, 24);
        {
            Overdub overdub;
            overdub.setSource (clipFreedOn (freedOn), 48000.0, "take");
            c.letGo (doc, overdub);
        }
        ASSERT_TRUE (documenttest::runUntil ([&]
                                             { return freedOn.load() != std::thread::id(); }))
            << c.what;
        EXPECT_NE (freedOn.load(), std::this_thread::get_id()) << c.what;
    }
}
