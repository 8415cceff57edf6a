// The effect catalogue as the user meets it: the one-click settings of every id, placing each
// from the menu ids or the picker, the picker's model and where it opens, and Denoise without
// its models.
#include "app/EffectCatalog.h"
#include "effects/NeuralDenoise.h"
#include "tests/app/MainTestSupport.h"
#include "tests/support/MessagePump.h"
#include "tests/support/TempFolder.h"
#include "ui/look/EffectPickerOverlay.h"
#include "ui/look/MessageBoxes.h"

#include <algorithm>
#include <map>

namespace
{
using apptest::MainTest;
using apptest::openNow;
using apptest::tabAt;
using Settings = std::map<juce::String, float>;

// One expected entry, compared field by field with the live catalogue. The menu label and the name
// the effect reports are kept apart because they can differ: id 28 reads "Noise Gate" in the menu
// while its effect calls itself "NoiseGate", and id 29 reads "Parametric EQ" for "EQ".
struct Row
{
    int id;
    const char* label;
    const char* group;
    const char* effectName;
    // Keyed by parameter id. An empty map, as for Silence and Reverse, leaves expectSettings with
    // nothing but the name to check.
    Settings settings;
};

// The catalogue in menu and picker order, with what one click sets.
const std::vector<Row>& expectedCatalogue()
{
    // Built once, so the returned reference stays good for the whole run. The tests walk these
    // rows by position, so the order is part of what is expected and is not the order of the ids:
    // 23 comes after 25, and 36 between 31 and 32.
    static const std::vector<Row> rows {
        { 20, "Gain", "Level & Utility", "Gain", { { "db", 0.0f } } },
        { 21, "Fade In", "Level & Utility", "Fade In", { { "direction", 0.0f }, { "curve", 0.0f } } },
        { 22, "Fade Out", "Level & Utility", "Fade Out", { { "direction", 1.0f }, { "curve", 0.0f } } },
        { 24, "Normalize", "Level & Utility", "Normalize", { { "mode", 0.0f }, { "peak_db", 0.0f }, { "target_lufs", -14.0f }, { "ceiling_db", -1.0f } } },
        { 25, "Silence", "Level & Utility", "Silence", {} },
        { 23, "Reverse", "Level & Utility", "Reverse", {} },
        { 26, "Compressor", "Dynamics", "Compressor", { { "threshold_db", -18.0f }, { "ratio", 4.0f }, { "attack_ms", 10.0f }, { "release_ms", 100.0f }, { "makeup_db", 0.0f } } },
        { 27, "Limiter", "Dynamics", "Limiter", { { "ceiling_db", -1.0f }, { "release_ms", 100.0f } } },
        { 28, "Noise Gate", "Dynamics", "NoiseGate", { { "threshold_db", -40.0f }, { "ratio", 10.0f }, { "attack_ms", 1.0f }, { "release_ms", 100.0f } } },
        { 29, "Parametric EQ", "Equalization", "EQ", { { "b0_type", 0.0f }, { "b0_freq", 1000.0f }, { "b0_gain", 0.0f }, { "b0_q", 0.707f }, { "b0_on", 1.0f } } },
        { 34, "Ladder Filter", "Equalization", "LadderFilter", { { "cutoff_hz", 1000.0f }, { "resonance", 0.0f }, { "drive", 1.0f }, { "mode", 0.0f } } },
        { 31, "Chorus", "Modulation", "Chorus", { { "rate_hz", 1.0f }, { "depth", 0.25f }, { "centre_delay_ms", 7.0f }, { "feedback", 0.0f }, { "mix", 0.5f } } },
        { 36, "Flanger", "Modulation", "Flanger", { { "rate_hz", 0.2f }, { "depth", 0.6f }, { "centre_delay_ms", 2.0f }, { "feedback", 0.5f }, { "mix", 0.5f } } },
        { 32, "Phaser", "Modulation", "Phaser", { { "rate_hz", 1.0f }, { "depth", 0.5f }, { "centre_freq_hz", 1000.0f }, { "feedback", 0.0f }, { "mix", 0.5f } } },
        { 40, "Tremolo", "Modulation", "Tremolo", { { "rate_hz", 5.0f }, { "depth", 0.5f }, { "waveform", 0.0f } } },
        { 41, "Auto-Pan", "Modulation", "Auto-Pan", { { "rate_hz", 1.0f }, { "depth", 1.0f }, { "waveform", 0.0f } } },
        { 43, "Ring Modulator", "Modulation", "Ring Modulator", { { "carrier_hz", 200.0f }, { "mix", 1.0f } } },
        { 33, "Saturation", "Distortion", "Saturation", { { "drive_db", 6.0f }, { "mode", 0.0f } } },
        { 38, "Distortion", "Distortion", "Distortion", { { "drive_db", 18.0f }, { "mode", 0.0f }, { "tone", 0.7f }, { "bias", 0.0f }, { "mix", 1.0f }, { "level_db", 0.0f } } },
        { 39, "Bitcrusher", "Distortion", "Bitcrusher", { { "sample_rate_hz", 8000.0f }, { "bit_depth", 8.0f }, { "mix", 1.0f } } },
        { 30, "Reverb", "Time & Space", "Reverb", { { "room_size", 0.5f }, { "damping", 0.5f }, { "wet_level", 0.33f }, { "dry_level", 0.4f }, { "width", 1.0f } } },
        { 37, "Delay / Echo", "Time & Space", "Delay", { { "delay_ms", 300.0f }, { "feedback", 0.35f }, { "mix", 0.35f }, { "ping_pong", 0.0f } } },
        { 42, "Stereo Widener", "Time & Space", "Stereo Widener", { { "width", 1.3f } } },
        { 35, "Denoise", "Restoration", "Denoise", { { "max_attenuation_db", 100.0f } } },
        { 45, "Declip", "Restoration", "Declip", { { "threshold_db", -0.001f }, { "headroom_db", 0.0f }, { "method", 0.0f } } },
        { 44, "Overdub", "Layering", "Overdub", { { "mix", 0.5f } } },
    };
    return rows;
}

// Compares in both directions. The first loop checks the value of each parameter the row mentions,
// and the second makes sure each id in the row exists on the effect. The row id goes into the
// failure text because the callers run this in a loop.
void expectSettings (const Effect& effect, const Row& row)
{
    EXPECT_EQ (effect.getName(), row.effectName) << row.id;
    for (const auto& param : effect.getParameters())
    {
        // A parameter the row does not list is passed over, so an effect may have more parameters
        // than its row names without failing here.
        if (const auto wanted = row.settings.find (param.id); wanted != row.settings.end())
        {
            EXPECT_FLOAT_EQ (param.value, wanted->second) << row.id << " " << param.id;
        }
    }
    // Without this pass a renamed parameter would go unnoticed: the loop above would find no
    // wanted value for the new name and skip it.
    for (const auto& [id, value] : row.settings)
    {
        // Held in a local so that begin and end below belong to the same list.
        const auto params = effect.getParameters();
        // The init capture is needed because C++17 does not let a lambda capture a structured
        // binding by its plain name.
        EXPECT_TRUE (std::any_of (params.begin(), params.end(), [&id = id] (const Effect::Param& p)
                                  { return p.id == id; }))
            << row.id << " has no " << id;
    }
}

// Flattens the groups into one running sequence and matches it against the expected rows by
// position, so a moved entry fails as surely as a missing one. The effects are created directly
// here, without a document or a selection.
TEST (EffectCatalogue, EveryIdInMenuOrderWithItsOneClickSettings)
{
    std::vector<int> ids;
    for (const auto& group : effectCatalog())
        for (const auto& entry : group.entries)
        {
            // Pushed before the row is looked up, which makes size() - 1 the position of this
            // entry: the first one gives size 1 and row 0.
            ids.push_back (entry.commandId);
            const auto& row = expectedCatalogue()[ids.size() - 1];
            EXPECT_EQ (entry.commandId, row.id);
            EXPECT_STREQ (entry.label, row.label);
            EXPECT_STREQ (group.name, row.group);
            auto effect = createCatalogEffect (entry.commandId);
            // Has to stop the test, since the next line dereferences the pointer.
            ASSERT_NE (effect, nullptr) << entry.commandId;
            expectSettings (*effect, row);
        }
    // The loop compares just the entries that are there, so a catalogue that ends early would pass
    // without this count.
    EXPECT_EQ (ids.size(), expectedCatalogue().size());
}

// Covers the three shapes of the group. With an empty list it holds one item, id 60, whose text
// follows the scanning flag; with plug-ins in the list it holds those instead.
TEST (EffectCatalogue, ThePluginsGroupScansWhileNoPluginIsKnown)
{
    using Item = EffectPickerPanel::Item;
    // Joins id and label into one line per item, so a single comparison checks number, text, order
    // and count.
    const auto items = [] (const EffectPickerPanel::Group& group)
    {
        juce::StringArray lines;
        for (const Item& item : group.items)
            lines.add (juce::String (item.commandId) + " " + item.label);
        return lines;
    };

    EXPECT_EQ (pluginPickerGroup ({}, false).name, "Plugins");
    // The ellipsis is not ASCII, so the literal has to be decoded as UTF-8 before it can equal the
    // label.
    EXPECT_EQ (items (pluginPickerGroup ({}, false)), juce::StringArray { juce::String::fromUTF8 ("60 Scan for Plugins…") });
    EXPECT_EQ (items (pluginPickerGroup ({}, true)), juce::StringArray { juce::String::fromUTF8 ("60 Scanning…") });

    juce::PluginDescription vst3, lv2;
    // Both formats share one name, so the format in brackets is what tells the two lines apart.
    vst3.name = lv2.name = "Comp";
    vst3.pluginFormatName = "VST3";
    lv2.pluginFormatName = "LV2";
    // The flag says a scan is running, yet no scanning line is expected once there are plug-ins to
    // list. Their ids count up from 6000 in list order.
    EXPECT_EQ (items (pluginPickerGroup ({ vst3, lv2 }, true)), (juce::StringArray { "6000 Comp  (VST3)", "6001 Comp  (LV2)" }));
}

// Opens one generated file in the first tab. The helpers look that tab up again at each call
// instead of keeping a reference to it.
class EffectPlacement : public MainTest
{
protected:
    MainComponent& startWithFile (double seconds = 0.25)
    {
        auto& main = start();
        // A fixed size keeps the layout the same from run to run; the picker's expected place is
        // worked out from the window's width.
        main.setSize (1360, 864);
        openNow (main, writeWav ("a.wav", seconds));
        return main;
    }

    AudioDocument& doc() { return tabAt (*component, 0)->document; }
    TimelineView& timeline() { return tabAt (*component, 0)->timeline; }

    // Opening counts as done when the picker is visible and fully opaque; closing needs just the
    // visibility to go. A timeout is recorded as a failure but does not end the test.
    void waitForPicker (bool shown)
    {
        auto& picker = component->getEffectPicker();
        EXPECT_TRUE (looktest::runUntil ([&]
                                         { return picker.isVisible() == shown && (! shown || picker.getAlpha() >= 1.0f); }));
        testsupport::pumpMessages (60); // the animator's last step
    }
};

// Runs 25 ids twice, with and without a selection, and undoes after each placement, so all 50
// start from the same document without effects.
TEST_F (EffectPlacement, EachIdPlacesItsEffectOverTheSelectionOrTheWholeDocumentAndSelectsIt)
{
    auto& main = startWithFile();
    // Read before anything is placed, as the end expected of a whole-document region.
    const auto length = doc().getLength();
    for (const auto& row : expectedCatalogue())
    {
        if (row.id == 35)
            continue; // Denoise needs its models: below
        for (const bool withSelection : { true, false })
        {
            // A selection whose start equals its end stands for no selection. It sits at 300 and
            // not at 0, so a region wrongly started from that position would show up in the check
            // of the start.
            timeline().setSelection (withSelection ? Selection { 1000, 5000 } : Selection { 300, 300 });
            main.doCommand (row.id);
            // Must stop the test here, because back() on an empty vector is undefined.
            ASSERT_FALSE (doc().effects.empty()) << row.id;
            // A reference into the document's list, so it must not be used after the undo at the
            // end of the round.
            const auto& placed = doc().effects.back();
            expectSettings (*placed.effect, row);
            const bool wholeDocument = ! withSelection;
            EXPECT_EQ (placed.region.fullFile, wholeDocument) << row.id;
            EXPECT_EQ (placed.region.start, withSelection ? 1000 : 0) << row.id;
            EXPECT_EQ (placed.region.end, withSelection ? 5000 : length) << row.id;
            EXPECT_TRUE (placed.channels.empty());
            EXPECT_EQ (main.getInspector().getDocument(), &doc());
            EXPECT_EQ (main.getInspector().getEffectId(), placed.id) << row.id;
            // One undo step has to remove the effect. If it did not, the list would grow and the
            // check after the loops would fail.
            doc().undo();
        }
    }
    EXPECT_TRUE (doc().effects.empty());
}

// Goes through two failures in turn: an empty model folder, where the command is refused, and a
// folder with unusable files, where the trouble shows after the effect has been asked for.
TEST_F (EffectPlacement, DenoiseWithoutItsModelsSaysWhyAndPlacesNothing)
{
    auto& main = startWithFile();
    const auto models = testsignals::makeTempFolder ("dorez-no-models");
    const ScopedEnv modelDir ("DOREZ_MODEL_DIR", models.getFullPathName().toStdString());
    // Declared before the responder that writes to it, so it outlives the callback.
    std::vector<MessageBoxes::Box> shown;
    MessageBoxes::ScopedResponder boxes ([&] (const MessageBoxes::Box& box)
                                         {
                                             shown.push_back (box);
                                             return 0; });

    main.doCommand (35);
    // No messages are pumped after the command, so the box has to come up while the command itself
    // runs.
    ASSERT_EQ (shown.size(), 1u);
    EXPECT_EQ (shown[0].title, "Denoise is not available");
    EXPECT_TRUE (shown[0].message.contains ("scripts/fetch_models.sh")) << shown[0].message;
    EXPECT_EQ (shown[0].icon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_TRUE (doc().effects.empty());

    // Files that are there but no models: it is placed, denoises nothing and says so.
    for (const auto* name : { "enc.onnx", "erb_dec.onnx", "df_dec.onnx" })
        ASSERT_TRUE (models.getChildFile (name).replaceWithText ("not a model"));
    // Makes the count below cover the second attempt alone.
    shown.clear();
    main.doCommand (35);
    // The models are tried on the effect's worker, which a loaded machine may take seconds to run.
    EXPECT_TRUE (looktest::runUntil ([&]
                                     { return ! shown.empty(); },
                                     20000));
    ASSERT_EQ (shown.size(), 1u);
    // Which box is right depends on the build. With the neural runtime the load is tried and
    // fails, and the effect stays in the document; without it the title is the one seen in the
    // first half.
    if (NeuralDenoise::unavailableReason().isEmpty())
    {
        EXPECT_EQ (shown[0].title, "Denoise did not finish");
        EXPECT_TRUE (shown[0].message.contains ("could not be loaded")) << shown[0].message;
        EXPECT_TRUE (shown[0].message.endsWith ("What plays is the range as the pass left it.")) << shown[0].message;
        EXPECT_EQ (doc().effects.size(), 1u);
    }
    else
    {
        EXPECT_EQ (shown[0].title, "Denoise is not available"); // a build without the neural runtime
    }
    models.deleteRecursively();
}

// Compares the picker's model with the same rows the catalogue test uses, then opens the picker
// and checks its row count and bounds.
TEST_F (EffectPlacement, ThePickerListsTheCatalogueAndOpensAtItsComputedPlace)
{
    auto& main = startWithFile();
    const auto model = main.buildPickerModel();
    ASSERT_EQ (model.size(), 9u);
    // Runs on across the groups, because the expected rows are one flat list while the model is
    // nested.
    size_t k = 0;
    // Stops one short of the end: the last of the nine groups is Plugins, which has no expected
    // rows and is checked on its own.
    for (size_t g = 0; g + 1 < model.size(); ++g)
        for (const auto& item : model[g].items)
        {
            // Guards the indexing below in case the model holds more entries than expected.
            ASSERT_LT (k, expectedCatalogue().size());
            EXPECT_EQ (model[g].name, expectedCatalogue()[k].group);
            EXPECT_EQ (item.commandId, expectedCatalogue()[k].id);
            EXPECT_EQ (item.label, expectedCatalogue()[k].label);
            ++k;
        }
    EXPECT_EQ (k, expectedCatalogue().size());
    EXPECT_EQ (model.back().name, "Plugins");
    ASSERT_EQ (model.back().items.size(), 1u) << "no plug-in is known in a fresh home";
    EXPECT_EQ (model.back().items[0].commandId, 60);

    main.showEffectPicker();
    waitForPicker (true);
    auto& picker = main.getEffectPicker();
    // Group headings take a row too: 9 headings, 26 effects and the scan item make 36, the count
    // handed to pickerBounds below.
    EXPECT_EQ (picker.getList().getNumRows(), 9 + 26 + 1);
    const auto expected = EffectPickerOverlay::pickerBounds (36, main.effectPickerAnchor(), main.getWidth());
    EXPECT_EQ (picker.getBounds(), expected);
    EXPECT_EQ (expected.getWidth(), 332);
    // The picker is aligned by its right edge, 14 in from that of the anchor.
    EXPECT_EQ (expected.getRight(), main.effectPickerAnchor().getRight() - 14);
    EXPECT_TRUE (main.getEffectPicker().getSearchField().getText().isEmpty());
}

// Goes the way of the keyboard: filter, Return, placement, and the picker closing by itself. The
// lower-case text also shows that the search ignores case.
TEST_F (EffectPlacement, TypingANameAndReturnPlacesItOverTheSelection)
{
    auto& main = startWithFile();
    timeline().setSelection ({ 2000, 4000 });
    main.showEffectPicker();
    waitForPicker (true);

    auto& field = main.getEffectPicker().getSearchField();
    // Passing true sends the change notice. JUCE posts it, so the messages pumped next let the
    // list be filtered before Return arrives.
    field.setText ("reverb", true);
    testsupport::pumpMessages (20);
    field.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    testsupport::pumpMessages (20); // the field posts its Return
    ASSERT_EQ (doc().effects.size(), 1u);
    EXPECT_EQ (doc().effects[0].effect->getName(), "Reverb");
    EXPECT_EQ (doc().effects[0].region.start, 2000);
    EXPECT_EQ (main.getInspector().getEffectId(), doc().effects[0].id);
    waitForPicker (false);
}

// Closes the picker at the end of each round, so the second theme is drawn by a picker opened
// under it.
TEST_F (EffectPlacement, PickerScreens)
{
    auto& main = startWithFile (1.0);
    for (const bool dark : { true, false })
    {
        useTheme (dark);
        main.showEffectPicker();
        waitForPicker (true);
        // The theme is part of the name, which keeps the two pictures apart.
        const auto image = looktest::snapshot (main, "effect_picker_over_document_" + looktest::themeName());
        const auto bounds = main.getEffectPicker().getBounds();
        // A point inside the picker, measured from its corner, has to show the current theme's
        // surface colour and not the document behind it.
        EXPECT_TRUE (looktest::pixelIs (image, bounds.getX() + 24, bounds.getY() + 40, palette().surface, 24));
        main.dismissEffectPicker();
        waitForPicker (false);
    }
}
} // namespace
