#include "document/AudioDocument.h"
#include "plugins/PluginEffect.h"
#include "plugins/PluginManager.h"
#include "tests/document/DocumentTestSupport.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestSignals.h"
#include "tests/support/plugins/LspLibrary.h"
#include "tests/support/plugins/TestHost.h"

#include <gtest/gtest.h>

namespace
{
// A 16-bit WAV holding one click a few milliseconds in.
juce::File writeImpulse (const juce::File& file)
{
    juce::AudioBuffer<float> impulse (1, 4800);
    impulse.clear();
    impulse.setSample (0, 100, 0.5f);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 48000.0, 1, 16, {}, 0));
    writer->writeFromAudioSampleBuffer (impulse, 0, impulse.getNumSamples());
    return file;
}

// Whether an LV2 state (JUCE keeps it as Turtle text) names the file.
bool holdsFile (const juce::MemoryBlock& state, const juce::File& file)
{
    return state.toString().contains (juce::URL (file).toString (false));
}

// Loads the file into LSP's Impulse Responses as its editor does: the plug-in keeps it as the
// property "ifn" of its own state, which the editor's message sets and which a restore of its
// state properties alone sets the same way, moving no port; the plug-in then reads the file on
// its worker. The editor's message reaches the plug-in without the host hearing of it, where a
// restore through the host reports every parameter: those reports are kept from the effect.
void loadFileAsTheEditorDoes (PluginEffect& effect, const juce::String& pluginUri, const juce::File& file)
{
    auto& instance = *effect.instance;
    juce::MemoryBlock state;
    instance.getStateInformation (state);
    auto text = state.toString();
    const auto ports = text.indexOf ("\tlv2:port [");
    const auto properties = text.indexOf ("\tstate:state [\n");
    if (ports < 0 || properties < ports)
        return;
    const auto property = "\t\t<" + pluginUri + "/ports#ifn> <" + juce::URL (file).toString (false) + "> ;\n";
    text = text.substring (0, ports) + "\tstate:state [\n" + property + text.substring (properties + 15);
    effect.applyingState = true;
    instance.setStateInformation (text.toRawUTF8(), (int) text.getNumBytesAsUTF8());
    effect.applyingState = false;
}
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
    juce::MemoryBlock restored;
    plugin.instance->getStateInformation (restored);
    EXPECT_TRUE (holdsFile (restored, ir.room));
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
