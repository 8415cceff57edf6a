/*
 * Takes an installed LV2 plug-in from scan to rendered audio. The effect gets one instance through
 * ensureInstance for editing, and a second one, created asynchronously, is installed in its render
 * entry. Background renders work on a copy made by cloneForRender while this thread pumps
 * messages; the direct apply at the end runs on this thread. The plug-in's wet amount shows
 * whether a changed setting reaches both paths.
 */
#include "plugins/PluginEffect.h"
#include "plugins/PluginManager.h"
#include "plugins/PluginRenderEntry.h"
#include "tests/support/TestSignals.h"
#include "tests/support/plugins/LspLibrary.h"
#include "tests/support/plugins/TestHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using Range = juce::Range<juce::int64>;

namespace
{
// Parameter ids are a one-letter prefix followed by the index, so dropping the first character
// leaves the number. Returns -1 if no label matches.
int parameterIndex (const PluginEffect& effect, const juce::String& label)
{
    for (const auto& param : effect.getParameters())
        if (param.label == label)
            return param.id.substring (1).getIntValue();
    return -1;
}

// Renders on a thread of its own, as the document's render worker does, while the message
// thread goes on handling messages.
juce::AudioBuffer<float> renderInBackground (const Effect& effect, const juce::AudioBuffer<float>& input)
{
    auto copy = effect.cloneForRender();
    auto output = input;
    std::atomic<bool> done { false };
    std::thread worker ([&]
                        {
        copy->apply (output, Range (1000, output.getNumSamples() - 1000), 48000.0);
        done = true; });
    // Joining at once would stop message handling on this thread until the render ended, so it
    // pumps until the flag is set and joins after that.
    testhost::pumpUntil ([&]
                         { return done.load(); });
    worker.join();
    return output;
}
}

TEST (Lv2Hosting, AnInstalledLspEffectIsScannedPlacedAndRenderedInTheBackground)
{
    testhost::LspHost host ("comp_delay_stereo");
    ASSERT_TRUE (host.scanToEnd());
    EXPECT_EQ (host.format->scanCallsOffMessageThread.load(), 0);
    auto& manager = *host.manager;

    const auto found = manager.findByName ("Delay Compensator Stereo");
    ASSERT_NE (found, nullptr);
    EXPECT_EQ (found->pluginFormatName, "LV2");
    EXPECT_TRUE (found->name.startsWith ("LSP"));
    EXPECT_TRUE (juce::String (manager.inventoryJson().dump()).contains ("\"format\":\"LV2\""));

    PluginEffect effect (manager, *found);
    ASSERT_TRUE (effect.ensureInstance (48000.0, 512));
    effect.renderEntry = std::make_shared<PluginRenderEntry>();
    bool delivered = false;
    // The callback holds its own reference to the render entry, and the instance is moved into it.
    // The effect can render in the background only after this delivery, hence the wait before the
    // check.
    manager.createInstanceAsync (*found, 48000.0, 512, [&, entry = effect.renderEntry] (auto instance, const juce::String& error)
                                 {
        EXPECT_NE (instance, nullptr) << error;
        entry->install (std::move (instance));
        delivered = true; });
    ASSERT_TRUE (testhost::pumpUntil ([&]
                                      { return delivered; },
                                      10000));
    ASSERT_TRUE (effect.rendersInBackground());

    const auto input = testsignals::sine (2, 48000, 48000.0, 440.0, 0.5f);
    const auto untouched = renderInBackground (effect, input);
    EXPECT_NEAR (untouched.getMagnitude (0, 1000, 46000), 0.5f, 0.01f);
    EXPECT_NEAR (untouched.getSample (1, 20000), input.getSample (1, 20000), 1e-4f);

    // A settings change reaches the background render through a new render copy.
    const int wet = parameterIndex (effect, "Wet amount");
    ASSERT_GE (wet, 0);
    effect.setParameter ("p" + juce::String (wet), 0.0f);
    const auto silenced = renderInBackground (effect, input);
    EXPECT_LT (silenced.getMagnitude (0, 1000, 46000), 0.01f);
    // Samples 999 and 47000 lie just outside the rendered range, so they must keep the input
    // exactly even though the range itself is now silent.
    EXPECT_EQ (silenced.getSample (0, 999), input.getSample (0, 999));
    EXPECT_EQ (silenced.getSample (1, 47000), input.getSample (1, 47000));

    // The editing instance renders the same settings on the message thread.
    auto direct = input;
    effect.apply (direct, Range (1000, 47000), 48000.0);
    EXPECT_LT (direct.getMagnitude (0, 1000, 46000), 0.01f);
}
