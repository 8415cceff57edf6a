// An overdub's clip may be the last share of an hour of audio: when its undo step or its tab
// goes, the message thread hands it on and never frees it itself.
#include "document/AudioDocument.h"
#include "effects/Overdub.h"
#include "tests/document/DocumentTestSupport.h"
#include "tests/support/HeldEffect.h"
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
        { "its document closed while its render runs", [] (std::unique_ptr<AudioDocument>& doc, Overdub& overdub)
          {
              doc->setRenderTiming (AudioDocument::RenderTiming::background);
              doc->applyEffect (overdub, { 0, 1000 }, {});
              // The placing copy goes first: only the document's shares and its render's are left.
              overdub.source = nullptr;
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

namespace
{
// Renders as HeldEffect does, but finishes its render however it is asked to stop, so that the
// render keeps its snapshot while the test lets go of everything else; tells the render's thread.
struct StubbornEffect : testsupport::HeldEffect
{
    StubbornEffect (std::shared_ptr<testsupport::Hold> h, std::shared_ptr<std::atomic<std::thread::id>> on)
        : HeldEffect (1.0f, std::move (h)), renderedOn (std::move (on))
    {
    }
    std::unique_ptr<Effect> clone() const override { return std::make_unique<StubbornEffect> (hold, renderedOn); }
    void apply (juce::AudioBuffer<float>&, juce::Range<juce::int64>, double) override
    {
        *renderedOn = std::this_thread::get_id();
        ++hold->started;
        while (hold->closed)
            juce::Thread::sleep (1);
        ++hold->finished;
    }
    std::shared_ptr<std::atomic<std::thread::id>> renderedOn;
};
}

// A render works on copies of the stack's clips. When it holds the last share (the document let
// go of its overdub while the render ran) the clip goes away as the document's own would: neither
// on the window nor on the render's thread, whose next render would wait for its pages.
TEST (ClipRelease, AClipARenderHoldsLastGoesAwayFromTheWindowAndTheRender)
{
    struct Case
    {
        const char* what;
        // Lets go of doc's own shares of the overdub at overdubId while its render is held.
        std::function<void (AudioDocument& doc, int overdubId)> letGo;
    };
    const std::vector<Case> cases {
        { "removed, its step dropped", [] (AudioDocument& doc, int overdubId)
          {
              doc.removeEffect (overdubId);
              doc.history.clear();
          } },
        { "replaced, its step dropped", [] (AudioDocument& doc, int overdubId)
          {
              doc.replaceEffect (overdubId, std::make_unique<Overdub>(), "Overdub", false);
              doc.history.clear();
          } },
    };
    for (const auto& c : cases)
    {
        std::atomic<std::thread::id> freedOn {};
        auto renderedOn = std::make_shared<std::atomic<std::thread::id>>();
        auto hold = std::make_shared<testsupport::Hold>();
        hold->closed = true;
        AudioDocument doc;
        doc.setRenderTiming (AudioDocument::RenderTiming::background);
        doc.setAudio (testsignals::noise (2, 4000, 0.5f), 48000.0, 24);
        std::weak_ptr<const juce::AudioBuffer<float>> clip;
        {
            auto overdub = std::make_unique<Overdub>();
            overdub->setSource (clipFreedOn (freedOn), 48000.0, "take");
            clip = overdub->source;
            std::vector<std::unique_ptr<Effect>> stack;
            stack.push_back (std::move (overdub));
            stack.push_back (std::make_unique<StubbornEffect> (hold, renderedOn));
            const auto ids = doc.applyEffects (std::move (stack), { 0, 1000 }, {});
            ASSERT_EQ (ids.size(), 2u);
            ASSERT_TRUE (documenttest::runUntil ([&]
                                                 { return hold->started.load() > 0; }))
                << c.what;
            c.letGo (doc, ids.front());
        }
        // Only the held render's copy is left.
        ASSERT_TRUE (documenttest::runUntil ([&]
                                             { return clip.use_count() == 1; }))
            << c.what;
        hold->closed = false;
        ASSERT_TRUE (documenttest::runUntil ([&]
                                             { return freedOn.load() != std::thread::id(); }))
            << c.what;
        EXPECT_NE (freedOn.load(), std::this_thread::get_id()) << c.what;
        EXPECT_NE (freedOn.load(), renderedOn->load()) << c.what;
        documenttest::runUntil ([&]
                                { return ! doc.isRenderBusy(); });
    }
}
