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

namespace
{
// LSP's Impulse Responses over one second of a document, its editor open (the look made as its
// window opens is made), and a file the editor can load.
struct ImpulseResponsesOnADocument
{
    testhost::LspHost host { "impulse_responses_mono" };
    juce::File folder = testsignals::makeTempFolder ("dorez-impulse");
    juce::File room = writeImpulse (folder.getChildFile ("room.wav"));
    AudioDocument doc;
    PluginEffect* plugin = nullptr;
    juce::String pluginUri;

    ImpulseResponsesOnADocument()
    {
        doc.setRenderTiming (AudioDocument::RenderTiming::background);
        if (! host.scanToEnd())
            return;
        const auto found = host.manager->findByName ("Impulse Responses Mono");
        if (found == nullptr)
            return;
        pluginUri = found->fileOrIdentifier;
        doc.setAudio (testsignals::sine (1, 48000, 48000.0, 440.0, 0.5f), 48000.0, 24);
        PluginEffect placed (*host.manager, *found);
        const auto id = doc.applyEffect (placed, {}, {});
        plugin = &dynamic_cast<PluginEffect&> (*doc.find (id)->effect);
        // What the document takes from open editors first (undo, redo), as the program has it.
        doc.editorsTakeEdits = [this]
        {
            plugin->takeEditsBeforeLeaving();
        };
        if (plugin->instance != nullptr)
            plugin->takeEditorEdits();
    }

    ~ImpulseResponsesOnADocument()
    {
        documenttest::runUntil ([this]
                                { return ! doc.isRenderBusy(); },
                                10000);
        folder.deleteRecursively();
    }

    bool ready() const { return plugin != nullptr && plugin->instance != nullptr; }

    void loadRoom() { loadFileAsTheEditorDoes (*plugin, pluginUri, room); }

    // Loads an impulse of this name as the editor does.
    juce::File load (const juce::String& name)
    {
        const auto file = writeImpulse (folder.getChildFile (name));
        loadFileAsTheEditorDoes (*plugin, pluginUri, file);
        return file;
    }

    // The looks its window makes, ten times a second, for milliseconds or until done.
    bool lookUntil (const std::function<bool()>& done, int milliseconds)
    {
        return documenttest::runUntil ([&]
                                       {
                                           plugin->takeEditorEdits();
                                           documenttest::runFor (100);
                                           return done(); },
                                       milliseconds);
    }
};
}

// LSP's Impulse Responses keeps the file loaded in its editor beside its parameters: loaded after
// a press in its window, the looks at its open editor take it as an undo step of its own, which
// undo takes back and redo brings again.
TEST (DocumentLv2, AFileLoadedInImpulseResponsesIsAnUndoStepThatUndoAndRedoKeep)
{
    ImpulseResponsesOnADocument ir;
    ASSERT_TRUE (ir.ready());
    auto& plugin = *ir.plugin;
    auto& doc = ir.doc;
    const auto steps = doc.history.getNumSteps();

    const auto parameters = plugin.getParameters();
    plugin.noteEditorInput();
    ir.loadRoom();
    const auto loaded = plugin.getParameters();
    for (size_t i = 0; i < parameters.size(); ++i)
        ASSERT_EQ (loaded[i].value, parameters[i].value) << "the load moved " << parameters[i].label;
    EXPECT_TRUE (ir.lookUntil ([&]
                               { return doc.history.getNumSteps() == steps + 1; },
                               10000))
        << "the file made no undo step";
    EXPECT_TRUE (holdsFile (plugin.stateBlob, ir.room));

    doc.undo();
    EXPECT_FALSE (holdsFile (plugin.stateBlob, ir.room));
    doc.redo();
    EXPECT_TRUE (holdsFile (plugin.stateBlob, ir.room));
    // The plug-in takes the file back only once it is done with the undo's state, showing that
    // meanwhile: the looks wait for it (the one a save or an export makes at once among them),
    // and neither take it as a change nor make a step.
    doc.takeOpenEditorsEdits();
    EXPECT_TRUE (holdsFile (plugin.stateBlob, ir.room)) << "the look took the state from before the redo";
    bool kept = true;
    ir.lookUntil ([&]
                  {
                      kept = kept && holdsFile (plugin.stateBlob, ir.room);
                      return false; },
                  2000);
    EXPECT_TRUE (kept) << "a look took the state from before the redo";
    juce::MemoryBlock restored;
    plugin.instance->getStateInformation (restored);
    EXPECT_TRUE (holdsFile (restored, ir.room));
    EXPECT_EQ (doc.history.getNumSteps(), steps + 1);
    EXPECT_TRUE (doc.history.canUndo());
    EXPECT_FALSE (doc.history.canRedo());
}

// The same change of its state with no input to its window is the plug-in's own: kept in the
// effect's state, with no undo step and no render, however long its editor stays open.
TEST (DocumentLv2, AChangeOfImpulseResponsesStateWithoutInputMakesNoStepAndNoRender)
{
    ImpulseResponsesOnADocument ir;
    ASSERT_TRUE (ir.ready());
    auto& doc = ir.doc;
    ASSERT_TRUE (documenttest::runUntil ([&]
                                         { return doc.isRenderCurrent() && ! doc.isRenderBusy(); },
                                         10000));
    const auto steps = doc.history.getNumSteps();
    const auto generation = doc.getRenderPipeline().getGeneration();

    ir.loadRoom();
    ir.lookUntil ([]
                  { return false; },
                  3000);
    EXPECT_TRUE (holdsFile (ir.plugin->stateBlob, ir.room)) << "the change was not kept";
    EXPECT_EQ (doc.history.getNumSteps(), steps);
    EXPECT_EQ (doc.getRenderPipeline().getGeneration(), generation);
    EXPECT_TRUE (doc.isRenderCurrent());
}

// A file loaded after a press in its window while a render of the document runs (held here by
// an effect before it) is taken by the looks at once, as an undo step, and restarts the render.
TEST (DocumentLv2, AFileLoadedInImpulseResponsesWhileARenderRunsIsTakenAtOnce)
{
    ImpulseResponsesOnADocument ir;
    ASSERT_TRUE (ir.ready());
    auto& doc = ir.doc;
    documenttest::ProbeEffect holder (1.0f);
    doc.applyEffect (holder, {}, {});
    ASSERT_TRUE (documenttest::runUntil ([&]
                                         { return doc.isRenderCurrent() && ! doc.isRenderBusy(); },
                                         10000));
    const auto steps = doc.history.getNumSteps();

    holder.shared->closeGate();
    doc.startAsyncRender();
    const auto generation = doc.getRenderPipeline().getGeneration();
    ir.plugin->noteEditorInput();
    ir.loadRoom();
    EXPECT_TRUE (ir.lookUntil ([&]
                               { return doc.history.getNumSteps() == steps + 1; },
                               5000))
        << "the edit waited for the render";
    EXPECT_TRUE (holdsFile (ir.plugin->stateBlob, ir.room));
    EXPECT_NE (doc.getRenderPipeline().getGeneration(), generation) << "the render under way went on";
    holder.shared->openGate();
}

// A file loaded after a press in its window, then Undo before any look has taken it: the file is
// the newest step, which the undo takes back and the redo brings again, and the step before it
// keeps its redo (the plug-in's own last step, or a Cut).
TEST (DocumentLv2, UndoAndRedoTakeAFileJustLoadedInImpulseResponsesFirst)
{
    for (const auto before : { "a file", "a cut" })
    {
        SCOPED_TRACE (before);
        ImpulseResponsesOnADocument ir;
        ASSERT_TRUE (ir.ready());
        auto& doc = ir.doc;
        const auto cut = juce::String (before) == "a cut";
        const auto length = doc.getLength();
        const auto steps = doc.history.getNumSteps();
        ir.plugin->noteEditorInput();
        ir.loadRoom();
        ASSERT_TRUE (ir.lookUntil ([&]
                                   { return doc.history.getNumSteps() == steps + 1; },
                                   10000))
            << "the file made no undo step";
        if (cut)
            doc.cutSelection ({ 0, 10 });

        ir.plugin->noteEditorInput();
        const auto hall = ir.load ("hall.wav");
        doc.undo();
        EXPECT_TRUE (cut || holdsFile (ir.plugin->stateBlob, ir.room)) << "the undo took back the step before the file";
        // Longer than input waits for the change it made.
        ir.lookUntil ([]
                      { return false; },
                      3500);
        EXPECT_TRUE (doc.history.canRedo()) << "the file landed after the undo, as a step in the redo's place";

        doc.redo();
        EXPECT_TRUE (holdsFile (ir.plugin->stateBlob, hall));
        EXPECT_EQ (doc.getLength(), cut ? length - 10 : length);
        ir.lookUntil ([]
                      { return false; },
                      1000);
        juce::MemoryBlock restored;
        ir.plugin->instance->getStateInformation (restored);
        EXPECT_TRUE (holdsFile (restored, hall));
    }
}
