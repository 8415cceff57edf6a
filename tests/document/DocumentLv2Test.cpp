#include "document/AudioDocument.h"
#include "plugins/PluginEffect.h"
#include "plugins/PluginManager.h"
#include "tests/document/DocumentTestSupport.h"
#include "tests/support/TestSignals.h"
#include "tests/support/plugins/LspLibrary.h"
#include "tests/support/plugins/TestHost.h"

#include <gtest/gtest.h>

TEST (DocumentLv2, AnLspEffectOnADocumentRendersItsRegionThroughTheRenderInstance)
{
    testhost::LspHost host ("comp_delay_stereo");
    ASSERT_TRUE (host.scanToEnd());
    auto& manager = *host.manager;
    const auto found = manager.findByName ("Delay Compensator Stereo");
    ASSERT_NE (found, nullptr);
    EXPECT_EQ (found->pluginFormatName, "LV2");

    const auto input = testsignals::sine (2, 48000, 48000.0, 440.0, 0.5f);
    AudioDocument doc;
    doc.setAudio (input, 48000.0, 24);
    PluginEffect placed (manager, *found);
    const auto id = doc.applyEffect (placed, { 1000, 47000 }, {});
    auto& plugin = dynamic_cast<PluginEffect&> (*doc.find (id)->effect);
    ASSERT_FALSE (plugin.unavailable);
    ASSERT_TRUE (documenttest::runUntil ([&]
                                         { return plugin.rendersInBackground(); },
                                         10000));

    int wet = -1;
    for (const auto& param : plugin.getParameters())
        if (param.label == "Wet amount")
            wet = param.id.substring (1).getIntValue();
    ASSERT_GE (wet, 0);
    doc.setEffectParameter (id, "p" + juce::String (wet), 0.0f, true, 1.0f, true);
    ASSERT_TRUE (doc.isRenderBusy());
    ASSERT_TRUE (documenttest::runUntil ([&]
                                         { return ! doc.isRenderBusy(); },
                                         10000));

    const auto& rendered = doc.getRendered().toBuffer();
    EXPECT_LT (rendered.getMagnitude (0, 1000, 46000), 0.01f);
    EXPECT_LT (rendered.getMagnitude (1, 1000, 46000), 0.01f);
    EXPECT_EQ (rendered.getSample (0, 999), input.getSample (0, 999));
    EXPECT_EQ (rendered.getSample (1, 47000), input.getSample (1, 47000));
}
