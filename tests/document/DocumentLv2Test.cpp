#include "document/AudioDocument.h"
#include "plugins/PluginEffect.h"
#include "plugins/PluginManager.h"
#include "tests/document/DocumentTestSupport.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestSignals.h"
#include "tests/support/plugins/LspImpulseResponses.h"
#include "tests/support/plugins/LspLibrary.h"
#include "tests/support/plugins/TestHost.h"

#include <gtest/gtest.h>

namespace
{
using lspimpulses::holdsFile;
using lspimpulses::loadFileAsTheEditorDoes;
using lspimpulses::writeImpulse;

// Impulse Responses placed on a document, its editor open: the document takes the editor's edits
// as an open editor's window has it do.
struct ImpulseResponsesOnADocument
{
    // Longer than the looks take to find a change beside the parameters and see it hold still.
    static constexpr int heldStillMs = 3000;

    testhost::LspHost host { "impulse_responses_mono" };
    std::unique_ptr<juce::PluginDescription> found;
    AudioDocument doc;
    PluginEffect* plugin = nullptr;
    juce::File folder = testsignals::makeTempFolder ("dorez-impulse");

    bool place()
    {
        if (! host.scanToEnd() || (found = host.manager->findByName ("Impulse Responses Mono")) == nullptr)
            return false;
        doc.setAudio (testsignals::sine (1, 48000, 48000.0, 440.0, 0.5f), 48000.0, 24);
        PluginEffect placed (*host.manager, *found);
        const auto id = doc.applyEffect (placed, {}, {});
        plugin = dynamic_cast<PluginEffect*> (doc.find (id)->effect.get());
        if (plugin == nullptr || plugin->instance == nullptr)
            return false;
        doc.editorsTakeEdits = [this]
        {
            plugin->takeEditsBeforeLeaving();
        };
        plugin->takeEditorEdits(); // the look made as its window opens
        return documenttest::runUntil ([this]
                                       { return plugin->rendersInBackground(); },
                                       10000);
    }

    // Loads an impulse of this name as the editor does.
    juce::File load (const juce::String& name)
    {
        const auto file = writeImpulse (folder.getChildFile (name));
        loadFileAsTheEditorDoes (*plugin, found->fileOrIdentifier, file);
        return file;
    }

    // Looks at the plug-in as its window does, ten times a second, until done() or the timeout;
    // returns done().
    bool lookUntil (const std::function<bool()>& done, int timeoutMs = 10000)
    {
        return documenttest::runUntil ([&]
                                       {
                                           plugin->takeEditorEdits();
                                           documenttest::runFor (100);
                                           return done(); },
                                       timeoutMs);
    }

    ~ImpulseResponsesOnADocument()
    {
        documenttest::runUntil ([this]
                                { return ! doc.isRenderBusy(); },
                                10000);
        folder.deleteRecursively();
    }
};
}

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

// LSP's Impulse Responses keeps the file loaded in its editor beside its parameters: the looks at
// its open editor take it as an undo step of its own, which undo takes back and redo brings again.
TEST (DocumentLv2, AFileLoadedInImpulseResponsesIsAnUndoStepThatUndoAndRedoKeep)
{
    ImpulseResponsesOnADocument placed;
    ASSERT_TRUE (placed.place());
    auto& doc = placed.doc;
    auto& plugin = *placed.plugin;
    const auto steps = doc.history.getNumSteps();

    const auto parameters = plugin.getParameters();
    const auto room = placed.load ("room.wav");
    const auto loaded = plugin.getParameters();
    for (size_t i = 0; i < parameters.size(); ++i)
        ASSERT_EQ (loaded[i].value, parameters[i].value) << "the load moved " << parameters[i].label;
    EXPECT_TRUE (placed.lookUntil ([&]
                                   { return doc.history.getNumSteps() == steps + 1; }))
        << "the file made no undo step";
    EXPECT_TRUE (holdsFile (plugin.stateBlob, room));

    doc.undo();
    EXPECT_FALSE (holdsFile (plugin.stateBlob, room));
    doc.redo();
    EXPECT_TRUE (holdsFile (plugin.stateBlob, room));
    juce::MemoryBlock restored;
    plugin.instance->getStateInformation (restored);
    EXPECT_TRUE (holdsFile (restored, room));
}

// A file loaded in the editor, then Undo before any look has taken it: the file is the newest
// step, which the undo takes back and the redo brings again, and the step before it keeps its
// redo (the plug-in's own last step, or a Cut).
TEST (DocumentLv2, UndoAndRedoTakeAFileJustLoadedInImpulseResponsesFirst)
{
    for (const auto before : { "a file", "a cut" })
    {
        SCOPED_TRACE (before);
        ImpulseResponsesOnADocument placed;
        ASSERT_TRUE (placed.place());
        auto& doc = placed.doc;
        doc.setRenderTiming (AudioDocument::RenderTiming::background); // as the program renders
        auto& plugin = *placed.plugin;
        const auto cut = juce::String (before) == "a cut";
        const auto length = doc.getLength();
        const auto steps = doc.history.getNumSteps();
        const auto room = placed.load ("room.wav");
        ASSERT_TRUE (placed.lookUntil ([&]
                                       { return doc.history.getNumSteps() == steps + 1; }))
            << "the file made no undo step";
        if (cut)
            doc.cutSelection ({ 0, 10 });

        const auto hall = placed.load ("hall.wav");
        doc.undo();
        EXPECT_TRUE (cut || holdsFile (plugin.stateBlob, room)) << "the undo took back the step before the file";
        // As long as the looks take to find a change beside the parameters and see it hold still.
        placed.lookUntil ([]
                          { return false; },
                          ImpulseResponsesOnADocument::heldStillMs);
        EXPECT_TRUE (doc.history.canRedo()) << "the file landed after the undo, as a step in the redo's place";

        doc.redo();
        EXPECT_TRUE (holdsFile (plugin.stateBlob, hall));
        EXPECT_EQ (doc.getLength(), cut ? length - 10 : length);
    }
}
