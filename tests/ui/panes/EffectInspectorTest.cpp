// The "Effect" pane: what it shows for each kind of effect, and how its controls write to the
// document (live while dragged, one undo step per gesture, nothing echoed back).

#include "ui/panes/EffectInspector.h"
#include "document/AudioDocument.h"
#include "document/AudioEngine.h"
#include "document/SnippetLibrary.h"
#include "effects/EffectCatalogue.h"
#include "effects/Overdub.h"
#include "effects/UnresolvedEffect.h"
#include "plugins/PluginEffect.h"
#include "tests/support/TempFolder.h"
#include "tests/support/plugins/TestHost.h"
#include "tests/ui/look/LookTestSupport.h"
#include "tests/ui/panes/DesktopMouse.h"
#include "ui/panes/DynamicsCurveEditor.h"
#include "ui/panes/LadderFilterEditor.h"
#include "ui/panes/OverdubEditor.h"
#include "ui/panes/ParametricEQEditor.h"
#include "ui/panes/WaveshaperEditor.h"

#include <typeindex>

namespace
{
// Runs a real effect pane against an in-memory document and checks both directions between them:
// what the pane shows for a target, and what its controls write back. A test puts an effect on the
// stack, hands its id to the pane, works the controls through their own callbacks or real mouse
// input, then compares the effect's parameter, the undo history and the value shown. The
// document's change message is sent by hand wherever the pane has to catch up, so that happens at
// a known point. Renders run on meanwhile, and tests wait for them where they need the document at
// rest.
class InspectorTest : public looktest::ThemedTest
{
protected:
    // Declared before the pane, so it is destroyed after it: members go in reverse order, and the
    // pane holds a pointer to the document while it has a target.
    AudioDocument doc;
    EffectInspector inspector;

    void SetUp() override
    {
        looktest::ThemedTest::SetUp();
        setChannels (2);
        inspector.setBounds (0, 0, 300, 420);
    }

    void TearDown() override
    {
        // The pane lets go of its target while the document and the theme set up by the base class
        // still exist.
        inspector.clear();
        looktest::ThemedTest::TearDown();
    }

    void setChannels (int channels)
    {
        // 48000 samples at 48 kHz make one second, so sample positions turn into the seconds a
        // title shows: 24000 reads as 0.50.
        doc.setAudio (juce::AudioBuffer<float> (channels, 48000), 48000.0, 24);
    }

    // Takes the same route as a user's edit, through applyEffect, and returns the id the document
    // gave. The default range is the whole second, which titles show as "[full file]".
    int place (const juce::String& name, Selection range = { 0, 48000 })
    {
        auto effect = EffectSerialization::createEffectByName (name);
        EXPECT_NE (effect, nullptr) << name;
        return doc.applyEffect (*effect, range, {});
    }

    // Puts an effect on the stack as a loaded project would, without rendering it.
    int insert (std::unique_ptr<Effect> effect)
    {
        EffectInstance instance;
        // The id follows the stack's size: 1000 on an empty stack, 1001 with one effect already
        // there. It stays unique as long as no effect is removed between two inserts.
        instance.id = 1000 + (int) doc.effects.size();
        instance.effect = std::move (effect);
        instance.region = { true, 0, doc.getLength() };
        doc.effects.push_back (std::move (instance));
        return doc.effects.back().id;
    }

    float valueOf (int id, const juce::String& param) const
    {
        // Read from the effect itself and not from a control, so a test can hold the document's
        // value against the one a knob shows.
        for (const auto& p : doc.find (id)->effect->getParameters())
            if (p.id == param)
                return p.value;
        // A fatal assertion needs a void function, so an unknown parameter is reported as a
        // failure and the test goes on with 0.
        ADD_FAILURE() << "no parameter " << param;
        return 0.0f;
    }

    // Null both for an unknown parameter and for one shown as a choice. The knob belongs to the
    // pane's control list, so the pointer is good only until the pane rebuilds its controls.
    ParamKnob* knobFor (const juce::String& param) const
    {
        for (const auto& ctl : inspector.getControls())
            if (ctl.paramId == param)
                return ctl.knob.get();
        return nullptr;
    }

    // The counterpart for choices: null when the parameter is unknown or has a knob.
    juce::ComboBox* choiceFor (const juce::String& param) const
    {
        for (const auto& ctl : inspector.getControls())
            if (ctl.paramId == param)
                return ctl.choiceBox.get();
        return nullptr;
    }

    // Runs the message loop until the document reports no render under way. The result is false
    // when the limit is reached first, so callers assert it.
    bool settle()
    {
        return looktest::runUntil ([this]
                                   { return ! doc.isRenderBusy(); },
                                   10000);
    }
};

// Names the editor by its dynamic type, with null handled before the casts. "other" is in no
// expectation table, so an editor of an unlisted type fails the comparison.
const char* editorKind (const EffectEditor* editor)
{
    if (editor == nullptr)
        return "none";
    if (dynamic_cast<const ParametricEQEditor*> (editor) != nullptr)
        return "eq";
    if (dynamic_cast<const DynamicsCurveEditor*> (editor) != nullptr)
        return "dynamics";
    if (dynamic_cast<const WaveshaperEditor*> (editor) != nullptr)
        return "shaper";
    if (dynamic_cast<const LadderFilterEditor*> (editor) != nullptr)
        return "ladder";
    if (dynamic_cast<const FadeEnvelopeDisplay*> (editor) != nullptr)
        return "fade";
    if (dynamic_cast<const LfoPreview*> (editor) != nullptr)
        return "lfo";
    return "other";
}

// The comparison is exact, so the soft edges of text count as well. The right and bottom edges are
// exclusive, and the area has to lie inside the image.
int countNonBackground (const juce::Image& image, juce::Rectangle<int> area, juce::Colour background)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += image.getPixelAt (x, y) != background ? 1 : 0;
    return count;
}
} // namespace

TEST_F (InspectorTest, WithoutATargetItShowsThePlaceholder)
{
    const auto placeholder = looktest::snapshot (inspector, "inspector_placeholder_" + looktest::themeName());
    EXPECT_EQ (inspector.getEffectId(), -1);
    EXPECT_FALSE (inspector.getTitleLabel().isVisible());
    EXPECT_FALSE (inspector.getViewport().isVisible());
    // A band 20 pixels high across the full width, where the placeholder's text falls. The same
    // band must be bare once Gain is shown, since its few controls end above it; that proves the
    // text is gone.
    const auto middle = juce::Rectangle<int> (0, 200, 300, 20);
    EXPECT_GT (countNonBackground (placeholder, middle, palette().inset), 50);
    // The top row carries a hairline blended over the background, so the expected colour is
    // blended the same way, with a tolerance of 1 for rounding.
    EXPECT_TRUE (looktest::pixelIs (placeholder, 150, 0, palette().inset.overlaidWith (palette().hairline), 1));

    inspector.setTarget (&doc, place ("Gain"));
    const auto inspecting = looktest::snapshot (inspector, "inspector_gain_" + looktest::themeName());
    EXPECT_EQ (countNonBackground (inspecting, middle, palette().inset), 0);

    // The first picture was taken in the theme the fixture starts with; this one repeats the
    // placeholder in the light theme, after a target has been shown and dropped.
    useTheme (false);
    inspector.clear();
    looktest::snapshot (inspector, "inspector_placeholder_" + looktest::themeName());
}

TEST_F (InspectorTest, EveryBuiltInEffectGetsItsEditorAndAControlPerParameter)
{
    // Each effect's name with the editorKind it must get. "none" means the pane has only knobs and
    // choices for it.
    const std::pair<const char*, const char*> kinds[] = {
        { "Gain", "none" },
        { "Fade In", "fade" },
        { "Fade Out", "fade" },
        { "Reverse", "none" },
        { "Silence", "none" },
        { "Normalize", "none" },
        { "Compressor", "dynamics" },
        { "Limiter", "dynamics" },
        { "NoiseGate", "dynamics" },
        { "EQ", "eq" },
        { "LadderFilter", "ladder" },
        { "Reverb", "none" },
        { "Chorus", "lfo" },
        { "Phaser", "lfo" },
        { "Saturation", "shaper" },
        { "Denoise", "none" },
        { "Declip", "none" },
        { "Flanger", "lfo" },
        { "Delay", "none" },
        { "Distortion", "shaper" },
        { "Bitcrusher", "shaper" },
        { "Tremolo", "lfo" },
        { "Auto-Pan", "lfo" },
        { "Stereo Widener", "none" },
        { "Ring Modulator", "none" },
        { "Spectral Edit", "none" },
    };
    for (const auto& [name, kind] : kinds)
    {
        const auto id = place (name);
        inspector.setTarget (&doc, id);
        const auto* editor = inspector.getEditor();
        EXPECT_STREQ (editorKind (editor), kind) << name;
        EXPECT_EQ (inspector.getTitleLabel().getText(), doc.find (id)->effect->getName() + "   [full file]") << name;
        EXPECT_TRUE (inspector.getViewport().isVisible()) << name;
        EXPECT_FALSE (inspector.getNoteLabel().isVisible()) << name;

        const auto params = doc.find (id)->effect->getParameters();
        const auto& controls = inspector.getControls();
        // Such an editor leaves nothing for the generic controls, so an empty list is right here
        // and the comparison by parameter below does not apply.
        if (editor != nullptr && editor->showsAllParameters())
        {
            EXPECT_TRUE (controls.empty()) << name;
            continue;
        }
        // Fatal, because the loop indexes the controls by the parameters' count.
        ASSERT_EQ (controls.size(), params.size()) << name;
        for (size_t i = 0; i < params.size(); ++i)
        {
            EXPECT_EQ (controls[i].paramId, params[i].id) << name;
            // Together with the next check this says that a parameter has exactly one control: a
            // choice box if it is a choice, a knob if not.
            EXPECT_EQ (controls[i].knob == nullptr, params[i].isChoice) << name << " " << params[i].id;
            EXPECT_EQ (controls[i].choiceBox != nullptr, params[i].isChoice) << name << " " << params[i].id;
            if (controls[i].knob != nullptr)
            {
                EXPECT_EQ (controls[i].knob->getCaption(), params[i].label);
                // A knob cannot show a value outside its range, so the expected value is limited
                // to the parameter's range before the comparison.
                EXPECT_FLOAT_EQ (controls[i].knob->getValue(), juce::jlimit (params[i].min, params[i].max, params[i].value));
            }
            else
                EXPECT_EQ (controls[i].choiceBox->getSelectedId(), (int) std::lround (params[i].value) + 1);
        }
    }

    // An overdub without a snippet library and engine gets its generic controls.
    const auto overdub = insert (std::make_unique<Overdub>());
    inspector.setTarget (&doc, overdub);
    EXPECT_EQ (inspector.getEditor(), nullptr);
    EXPECT_EQ (inspector.getControls().size(), doc.find (overdub)->effect->getParameters().size());
}

TEST_F (InspectorTest, PluginsAreEditedInTheirOwnWindowAndUnavailableEffectsSayWhy)
{
    testhost::FakeHost host;
    juce::PluginDescription description;
    description.name = "Space Echo";
    description.pluginFormatName = "Fake";
    description.manufacturerName = "Acme";
    description.fileOrIdentifier = "fake:space-echo";
    // Lists and not counters, so the checks cover which effect was asked for and in what order as
    // well as how often. The callbacks hold them by reference and may run only while this test
    // does.
    std::vector<int> opened, rescanned;
    inspector.onOpenPluginEditor = [&] (int id)
    {
        opened.push_back (id);
    };
    inspector.onRescanPlugin = [&] (int id)
    {
        rescanned.push_back (id);
    };

    const auto live = insert (std::make_unique<PluginEffect> (*host.manager, description));
    inspector.setTarget (&doc, live);
    EXPECT_EQ (opened, std::vector<int> { live }); // selecting it opens its window at once
    EXPECT_TRUE (inspector.getOpenEditorButton().isVisible());
    EXPECT_EQ (inspector.getOpenEditorButton().getBounds(), juce::Rectangle<int> (271, 8, 20, 20));
    EXPECT_TRUE (inspector.getNoteLabel().getText().startsWith ("This plugin's editor opens in a separate window.\nUse"));
    EXPECT_TRUE (inspector.getNoteLabel().isVisible());
    EXPECT_FALSE (inspector.getRescanButton().isVisible());
    EXPECT_FALSE (inspector.getViewport().isVisible());
    EXPECT_TRUE (inspector.getChannelBox().isVisible());
    EXPECT_EQ (inspector.getTitleLabel().getText(), "Space Echo   [full file]");
    inspector.getOpenEditorButton().triggerClick();
    // triggerClick posts a message and returns, so the click's callback has not run until the
    // message loop has been pumped.
    testsupport::pumpMessages (20);
    EXPECT_EQ (opened, (std::vector<int> { live, live }));

    auto missing = std::make_unique<PluginEffect> (*host.manager, description);
    missing->unavailable = true;
    // Taken before the effect is moved onto the stack, which leaves this pointer null.
    const auto identity = missing->identityString();
    const auto absent = insert (std::move (missing));
    inspector.setTarget (&doc, absent);
    // Still the two calls from the first plugin: selecting one that is unavailable must not try to
    // open a window.
    EXPECT_EQ (opened.size(), 2u);
    // The marker in front of the name is written as UTF-8 bytes and wrapped accordingly, because a
    // juce::String built from plain characters expects ASCII.
    EXPECT_EQ (inspector.getTitleLabel().getText(), juce::String (juce::CharPointer_UTF8 ("\xe2\x9a\xa0 Space Echo")));
    EXPECT_EQ (inspector.getNoteLabel().getText(),
               identity + "\n\nThe plugin isn't installed on this computer.\n\nIts settings are preserved and will be saved with the project.");
    EXPECT_TRUE (inspector.getRescanButton().isVisible());
    EXPECT_FALSE (inspector.getChannelBox().isVisible());
    EXPECT_FALSE (inspector.getOpenEditorButton().isVisible());
    // Centred near the bottom of the 300 × 420 pane: (300 - 110) / 2 = 95 from the left, and 385 +
    // 26 = 411, which leaves 9 pixels below.
    EXPECT_EQ (inspector.getRescanButton().getBounds(), juce::Rectangle<int> (95, 385, 110, 26));
    inspector.getRescanButton().triggerClick();
    testsupport::pumpMessages (20);
    EXPECT_EQ (rescanned, std::vector<int> { absent });
    looktest::snapshot (inspector, "inspector_missing_plugin_" + looktest::themeName());

    const auto unresolved = insert (std::make_unique<UnresolvedEffect> (juce::var(), "Vocoder", "Vocoder", "This build has no effect called \"Vocoder\"."));
    inspector.setTarget (&doc, unresolved);
    EXPECT_EQ (inspector.getTitleLabel().getText(), juce::String (juce::CharPointer_UTF8 ("\xe2\x9a\xa0 Vocoder")));
    EXPECT_EQ (inspector.getNoteLabel().getText(),
               "Vocoder\n\nThis build has no effect called \"Vocoder\".\n\nIts settings are preserved and will be saved with the project.");
    // Scanning for plugins cannot supply a built-in effect, so this warning comes without the
    // button that the missing plugin had.
    EXPECT_FALSE (inspector.getRescanButton().isVisible());
    EXPECT_TRUE (inspector.getNoteLabel().isVisible());

    // The document's next change replaces the warning with the plain title.
    doc.sendSynchronousChangeMessage();
    EXPECT_EQ (inspector.getTitleLabel().getText(), "Vocoder   [full file]");
    // The order matters: the pane drops the effect it shows before the stack is emptied. The stack
    // is emptied here because its plugin effects were made with the manager of the local host,
    // which goes at the end of this body, while the document lives on in the fixture.
    inspector.clear();
    doc.effects.clear();
}

TEST_F (InspectorTest, AKnobDragMovesTheDocumentLiveAndLeavesOneUndoStep)
{
    const auto id = place ("Reverb");
    inspector.setTarget (&doc, id);
    ASSERT_TRUE (settle());
    // Puts the pane on the desktop, so the knob sees its button held between events. Being local,
    // it takes the pane off again before the fixture is torn down.
    DesktopMouse mouse (inspector);
    auto* knob = knobFor ("room_size");
    ASSERT_NE (knob, nullptr);
    const auto before = valueOf (id, "room_size");
    const auto steps = doc.history.getNumSteps();

    const auto centre = knob->getKnob().getLocalBounds().getCentre().toFloat();
    mouse.down (knob->getKnob(), centre);
    std::vector<float> seen;
    for (int i = 1; i <= 6; ++i)
    {
        // Each position is measured from the press, not from the last drag: 8, 16 and so on to 48
        // pixels up. The release comes at 48 too, so it adds no movement of its own.
        mouse.drag (knob->getKnob(), centre.translated (0.0f, -8.0f * (float) i));
        seen.push_back (valueOf (id, "room_size"));
        // A change message while the button is held must not pull the knob back.
        doc.sendSynchronousChangeMessage();
        EXPECT_FLOAT_EQ (knob->getValue(), seen.back());
    }
    EXPECT_EQ (doc.history.getNumSteps(), steps); // live values leave no history
    EXPECT_GT (seen.back(), seen.front());
    EXPECT_GT (seen.front(), before);
    mouse.up (knob->getKnob(), centre.translated (0.0f, -48.0f));
    const auto after = valueOf (id, "room_size");
    // The release must record the last live value, not work out another one.
    EXPECT_FLOAT_EQ (after, seen.back());
    EXPECT_EQ (doc.history.getNumSteps(), steps + 1);
    EXPECT_EQ (doc.history.getUndoName(), "Reverb");
    ASSERT_TRUE (settle());

    doc.undo();
    EXPECT_FLOAT_EQ (valueOf (id, "room_size"), before);
    doc.sendSynchronousChangeMessage();
    // Looked up afresh, so the check holds whether or not the pane rebuilt its controls after the
    // undo.
    EXPECT_FLOAT_EQ (knobFor ("room_size")->getValue(), before);
    ASSERT_TRUE (settle());

    // A press without a move records nothing.
    mouse.dragUp (knobFor ("damping")->getKnob(), 0, 1);
    EXPECT_EQ (doc.history.getNumSteps(), steps + 1);
}

// Undo with the knob still held takes the drag so far back as its own step; the release then
// changes nothing, so the drag stays undone, the redo stays, and the knob shows the document.
// A drag that goes on after the undo is a step of its own.
TEST_F (InspectorTest, AnUndoWhileAKnobIsHeldStaysUndoneAtTheRelease)
{
    const auto id = place ("Reverb");
    inspector.setTarget (&doc, id);
    ASSERT_TRUE (settle());
    DesktopMouse mouse (inspector);
    auto* knob = knobFor ("room_size");
    ASSERT_NE (knob, nullptr);
    const auto before = valueOf (id, "room_size");
    const auto steps = doc.history.getNumSteps();
    const auto centre = knob->getKnob().getLocalBounds().getCentre().toFloat();

    mouse.down (knob->getKnob(), centre);
    mouse.drag (knob->getKnob(), centre.translated (0.0f, -20.0f));
    mouse.drag (knob->getKnob(), centre.translated (0.0f, -40.0f));
    const auto dragged = valueOf (id, "room_size");
    ASSERT_GT (dragged, before);
    // The drag has no step in the history yet, since live values leave none. The undo must
    // therefore take back the drag itself and not the step before it, which placed the effect.
    doc.undo();
    doc.sendSynchronousChangeMessage();
    EXPECT_FLOAT_EQ (valueOf (id, "room_size"), before);
    // Released where the last drag ended, so any change of the value here would come from the
    // release and not from movement.
    mouse.up (knob->getKnob(), centre.translated (0.0f, -40.0f));
    EXPECT_FLOAT_EQ (valueOf (id, "room_size"), before);
    EXPECT_FLOAT_EQ (knob->getValue(), before);
    // An undone step stays in the count as the redo, so the number is one above the start; canRedo
    // then shows that the release left it there.
    EXPECT_EQ (doc.history.getNumSteps(), steps + 1);
    ASSERT_TRUE (doc.history.canRedo());
    doc.redo();
    // The step made by the undo holds the value reached at that moment, so redo brings back the
    // full 40 pixels of the drag.
    EXPECT_FLOAT_EQ (valueOf (id, "room_size"), dragged);
    doc.undo();
    ASSERT_TRUE (settle());

    // Moved on after the undo: the release records that movement, from the undone value.
    mouse.down (knob->getKnob(), centre);
    mouse.drag (knob->getKnob(), centre.translated (0.0f, -20.0f));
    doc.undo();
    doc.sendSynchronousChangeMessage();
    // Still the same press: 20 pixels up, an undo, then on to 30. This last movement is what makes
    // the release record something, unlike in the first half.
    mouse.drag (knob->getKnob(), centre.translated (0.0f, -30.0f));
    const auto movedOn = valueOf (id, "room_size");
    EXPECT_GT (movedOn, before);
    mouse.up (knob->getKnob(), centre.translated (0.0f, -30.0f));
    EXPECT_FLOAT_EQ (valueOf (id, "room_size"), movedOn);
    // The new step takes the place of the undone one, so there is nothing left to redo.
    EXPECT_FALSE (doc.history.canRedo());
    doc.undo();
    // Back to the value from before the press. Had the step started from the 20 pixel value, this
    // undo would stop there.
    EXPECT_FLOAT_EQ (valueOf (id, "room_size"), before);
    ASSERT_TRUE (settle());
}

// A knob pressed and held without a move through an undo was never turned: the release leaves
// the undone value in place, the redo stays, and the knob shows the document's value again.
TEST_F (InspectorTest, AKnobHeldStillThroughAnUndoChangesNothingAtTheRelease)
{
    const auto id = place ("Reverb");
    inspector.setTarget (&doc, id);
    ASSERT_TRUE (settle());
    DesktopMouse mouse (inspector);
    auto* knob = knobFor ("room_size");
    ASSERT_NE (knob, nullptr);
    const auto before = valueOf (id, "room_size");
    // A complete turn with its release, which gives the history a finished step for the undo below
    // to take back.
    mouse.dragUp (knob->getKnob(), 40);
    const auto turned = valueOf (id, "room_size");
    ASSERT_GT (turned, before);
    const auto position = doc.history.getPosition();
    ASSERT_TRUE (settle());

    const auto centre = knob->getKnob().getLocalBounds().getCentre().toFloat();
    mouse.down (knob->getKnob(), centre);
    // The button is down but nothing has moved, so there is no drag to take back and the undo goes
    // to the finished turn.
    doc.undo();
    doc.sendSynchronousChangeMessage();
    mouse.up (knob->getKnob(), centre);
    EXPECT_FLOAT_EQ (valueOf (id, "room_size"), before);
    // One back from the turn and no further: a release that recorded a step would have moved the
    // position forward again.
    EXPECT_EQ (doc.history.getPosition(), position - 1);
    EXPECT_TRUE (doc.history.canRedo());
    EXPECT_FLOAT_EQ (knob->getValue(), before);

    // The next turn starts from the value shown, and the redo was there until it.
    doc.redo();
    EXPECT_FLOAT_EQ (valueOf (id, "room_size"), turned);
    doc.sendSynchronousChangeMessage();
    EXPECT_FLOAT_EQ (knob->getValue(), turned);
    ASSERT_TRUE (settle());
}

TEST_F (InspectorTest, ABusyKnobIgnoresTheDocumentAndUpdatesNeverEchoAsEdits)
{
    const auto id = place ("Chorus");
    inspector.setTarget (&doc, id);
    DesktopMouse mouse (inspector); // on screen, so the value editor can take the focus
    const auto steps = doc.history.getNumSteps();
    auto* rate = knobFor ("rate_hz");
    auto* depth = knobFor ("depth");
    ASSERT_NE (rate, nullptr);

    // Typing into the rate knob: the document moving underneath leaves it alone, the depth
    // knob follows, and following records nothing.
    rate->getKnob().mouseDoubleClick (looktest::mouseAt (rate->getKnob(), { 10.0f, 10.0f }));
    // The double-click has opened the text editor. Being busy is what keeps the knob out of the
    // refreshes that follow.
    ASSERT_TRUE (rate->isBusy());
    const auto shownRate = rate->getValue();
    doc.setEffectParameter (id, "rate_hz", 7.0f, false, 0.0f, false);
    doc.setEffectParameter (id, "depth", 0.25f, false, 0.0f, false);
    doc.sendSynchronousChangeMessage();
    EXPECT_FLOAT_EQ (rate->getValue(), shownRate);
    EXPECT_FLOAT_EQ (depth->getValue(), 0.25f);
    // Neither the two direct writes nor the depth knob following along may count as an edit.
    EXPECT_EQ (doc.history.getNumSteps(), steps);

    // Typed text commits once; its undo goes back to the document's value from before, not
    // to what the knob showed when the typing began.
    rate->getValueLabel().getCurrentTextEditor()->setText ("2.5", false);
    // False keeps the typed text, so closing the editor commits 2.5; true would discard it.
    rate->getValueLabel().hideEditor (false);
    EXPECT_FLOAT_EQ (valueOf (id, "rate_hz"), 2.5f);
    EXPECT_EQ (doc.history.getNumSteps(), steps + 1);
    doc.undo();
    // 7 was written while the knob still showed its older rate, so this tells the two possible
    // starting values apart.
    EXPECT_FLOAT_EQ (valueOf (id, "rate_hz"), 7.0f);
    ASSERT_TRUE (settle());
}

TEST_F (InspectorTest, AChoiceChangeIsOneUndoStepBackToThePreviousItem)
{
    const auto id = place ("Distortion");
    // Written without a history step, so the undo further down has to come back to this item and
    // not to the effect's default.
    doc.setEffectParameter (id, "mode", 2.0f, false, 0.0f, false);
    inspector.setTarget (&doc, id);
    auto* mode = choiceFor ("mode");
    ASSERT_NE (mode, nullptr);
    // Item ids are one above the parameter's value, because a ComboBox uses id 0 for no selection:
    // value 2 is item 3, and item 4 below writes 3.
    EXPECT_EQ (mode->getSelectedId(), 3);
    const auto steps = doc.history.getNumSteps();

    // Synchronous, so the document has changed by the next line.
    mode->setSelectedId (4, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (valueOf (id, "mode"), 3.0f);
    EXPECT_EQ (doc.history.getNumSteps(), steps + 1);
    ASSERT_TRUE (settle());
    doc.undo();
    EXPECT_FLOAT_EQ (valueOf (id, "mode"), 2.0f);
    doc.sendSynchronousChangeMessage();
    EXPECT_EQ (mode->getSelectedId(), 3);
    EXPECT_EQ (doc.history.getNumSteps(), steps + 1); // the undo moved back; nothing new pushed
    EXPECT_TRUE (doc.history.canRedo());
    ASSERT_TRUE (settle());
}

TEST_F (InspectorTest, TheChannelBoxListsTheChannelsAndMovesTheEffect)
{
    // Samples 24000 to 36000 at 48 kHz, which the title gives as 0.50 to 0.75 seconds.
    const auto region = place ("Gain", { 24000, 24000 + 24000 / 2 });
    inspector.setTarget (&doc, region);
    EXPECT_EQ (inspector.getTitleLabel().getText(), "Gain   [0.50-0.75s]");
    auto& box = inspector.getChannelBox();
    EXPECT_TRUE (box.isVisible());
    // "All" has id 1 and the channels follow from 2, so id 3 is the channel with index 1. An
    // effect on all channels keeps an empty list, as the undo below shows.
    ASSERT_EQ (box.getNumItems(), 3);
    EXPECT_EQ (box.getItemText (0), "All");
    EXPECT_EQ (box.getItemId (2), 3);
    EXPECT_EQ (box.getSelectedId(), 1);
    EXPECT_EQ (box.getBounds(), juce::Rectangle<int> (176, 6, 110, 24));
    // The title ends exactly where the box begins; without a box it reaches 292, 8 pixels short of
    // the edge.
    EXPECT_EQ (inspector.getTitleLabel().getRight(), 176);

    box.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (doc.find (region)->channels, std::vector<int> { 1 });
    ASSERT_TRUE (settle());
    doc.sendSynchronousChangeMessage();
    EXPECT_EQ (box.getSelectedId(), 3);
    doc.undo();
    doc.sendSynchronousChangeMessage();
    EXPECT_TRUE (doc.find (region)->channels.empty());
    EXPECT_EQ (box.getSelectedId(), 1);
    ASSERT_TRUE (settle());

    // Two of two channels read as "All".
    doc.setEffectChannels (region, { 0, 1 }, false, {}, false);
    doc.sendSynchronousChangeMessage();
    EXPECT_EQ (box.getSelectedId(), 1);

    // A mono document has no channel box, and the title takes the header.
    inspector.clear();
    // The audio is replaced while the pane has no target, so the new target is set up for one
    // channel from the start.
    setChannels (1);
    inspector.setTarget (&doc, place ("Gain"));
    EXPECT_FALSE (inspector.getChannelBox().isVisible());
    EXPECT_EQ (inspector.getTitleLabel().getRight(), 292);
}

TEST_F (InspectorTest, KnobsFillTwoColumnsBelow264PixelsAndThreeFrom264)
{
    const auto id = place ("Reverb"); // five knobs
    inspector.setTarget (&doc, id);
    const auto thickness = inspector.getViewport().getScrollBarThickness();
    for (const auto& [contentWidth, columns] : { std::pair { 263, 2 }, std::pair { 264, 3 }, std::pair { 150, 2 } })
    {
        // The content is narrower than the pane by 16 pixels and the scroll bar, so both are added
        // to get the width under test.
        inspector.setSize (contentWidth + 16 + thickness, 420);
        const auto& controls = inspector.getControls();
        // Whole pixels: 263 in two columns gives cells of 131, 264 in three gives 88, and 150
        // still keeps two columns, of 75.
        const int cell = contentWidth / columns;
        EXPECT_EQ (controls[1].knob->getBounds(), juce::Rectangle<int> (cell, 0, cell, 84)) << contentWidth;
        // The control at index columns is the first of the second row. With three columns that is
        // the fourth knob, so the effect needs at least four.
        EXPECT_EQ (controls[(size_t) columns].knob->getBounds(), juce::Rectangle<int> (0, 84, cell, 84)) << contentWidth;
        EXPECT_EQ (inspector.getContent().getWidth(), contentWidth);
    }

    // An editor goes on top; choices take a row of their own after a partly filled knob row.
    inspector.setSize (264 + 16 + thickness, 600);
    inspector.setTarget (&doc, place ("Tremolo"));
    ASSERT_NE (inspector.getEditor(), nullptr);
    EXPECT_EQ (inspector.getEditor()->getBounds(), juce::Rectangle<int> (0, 0, 264, 96));
    const auto& controls = inspector.getControls();
    ASSERT_EQ (controls.size(), 3u); // rate, depth, waveform
    // The editor's 96 pixels and a gap of 8 put the knobs at 104. Their row is 84 high, so the
    // choice row starts at 188, although the third knob cell is empty.
    EXPECT_EQ (controls[0].knob->getBounds().getY(), 104);
    EXPECT_EQ (controls[2].label->getBounds(), juce::Rectangle<int> (0, 188, 96, 28));
    // The box fills what the 96 pixel label leaves, 264 - 96 = 168, and its 24 pixels sit centred
    // in the 28 of the row, hence 190.
    EXPECT_EQ (controls[2].choiceBox->getBounds(), juce::Rectangle<int> (96, 190, 168, 24));
}

TEST_F (InspectorTest, ShowsAnEffectWithItsPreviewAndKnobsInBothThemes)
{
    inspector.setSize (300, 380);
    for (const bool dark : { true, false })
    {
        useTheme (dark);
        // Checked before the next target is set, while the box is still the one last set up in the
        // dark theme; a later look would find colours from the new target.
        if (! dark)
        {
            // A theme switch recolours the boxes' text without a rebuild.
            auto* text = dynamic_cast<juce::Label*> (inspector.getChannelBox().getChildComponent (0));
            ASSERT_NE (text, nullptr);
            EXPECT_EQ (text->findColour (juce::Label::textColourId), palette().text);
        }
        inspector.setTarget (&doc, place ("Chorus", { 12000, 36000 }));
        const auto image = looktest::snapshot (inspector, "inspector_chorus_" + looktest::themeName());
        // Two pixels from the bottom-left corner, clear of the controls: the background has to
        // reach the end of the pane.
        EXPECT_TRUE (looktest::pixelIs (image, 2, 380 - 2, palette().inset));
        inspector.setTarget (&doc, place ("Reverb"));
        looktest::snapshot (inspector, "inspector_reverb_" + looktest::themeName());
    }
}

// The pane as the user meets it for the effects with a curve editor: the curve above, the knobs
// the curve leaves to them below, all within the pane's width.
TEST_F (InspectorTest, ShowsTheCurveEditorsWithTheirKnobsInBothThemes)
{
    inspector.setSize (300, 560);
    for (const bool dark : { true, false })
    {
        useTheme (dark);
        // Covers each kind of curve editor that leaves some parameters to the knobs, with the
        // dynamics editor shown both as a compressor and as a gate.
        for (const auto* name : { "Compressor", "NoiseGate", "Distortion", "LadderFilter" })
        {
            inspector.setTarget (&doc, place (name));
            ASSERT_NE (inspector.getEditor(), nullptr) << name;
            EXPECT_FALSE (inspector.getControls().empty()) << name;
            const auto file = juce::String (name).toLowerCase();
            looktest::snapshot (inspector, "inspector_" + file + "_" + looktest::themeName());
        }
    }
}

TEST_F (InspectorTest, ARemovedEffectTurnsThePaneBackIntoThePlaceholder)
{
    const auto id = place ("Gain");
    inspector.setTarget (&doc, id);
    EXPECT_FALSE (inspector.getControls().empty());
    doc.removeEffect (id);
    // The pane learns of the removal from this message. It then finds no effect with its id and
    // falls back to -1, the id for no target.
    doc.sendSynchronousChangeMessage();
    EXPECT_EQ (inspector.getEffectId(), -1);
    EXPECT_TRUE (inspector.getControls().empty());
    EXPECT_FALSE (inspector.getTitleLabel().isVisible());
}

// The labels an editor colours itself follow a theme switch made while the pane shows it.
TEST_F (InspectorTest, TheEditorsOwnLabelsFollowTheTheme)
{
    const auto folder = testsignals::makeTempFolder ("inspector-theme");
    SnippetLibrary library (folder.getChildFile ("snippets"));
    AudioEngine engine;
    // Both have to be set before an overdub becomes the target, because its editor is made only
    // when the library and the engine are there.
    inspector.snippetLibrary = &library;
    inspector.audioEngine = &engine;

    // Collects the labels of whichever editor it is given. A null or different editor yields an
    // empty list, which the caller treats as a failure so that the colour checks cannot pass
    // without checking anything.
    const auto labelsOf = [] (EffectEditor* editor)
    {
        std::vector<std::pair<juce::Label*, bool>> labels; // the label, and whether it is secondary text
        if (auto* eq = dynamic_cast<ParametricEQEditor*> (editor))
            labels.emplace_back (&eq->summaryLabel, true);
        if (auto* overdub = dynamic_cast<OverdubEditor*> (editor))
        {
            labels.emplace_back (&overdub->statusLabel, true);
            labels.emplace_back (&overdub->mixCaption, true);
            labels.emplace_back (&overdub->mixKnob.getValueLabel(), false);
        }
        return labels;
    };
    for (const auto id : { place ("EQ"), insert (std::make_unique<Overdub>()) })
    {
        inspector.setTarget (&doc, id);
        // Collected once and read after both theme switches, so the same label objects have to be
        // recoloured in place and the editor must stay open throughout.
        const auto labels = labelsOf (inspector.getEditor());
        EXPECT_FALSE (labels.empty()) << id; // no early return: the editor goes before the engine
        for (const bool dark : { false, true })
        {
            useTheme (dark);
            for (const auto& [label, secondary] : labels)
                EXPECT_EQ (label->findColour (juce::Label::textColourId), secondary ? palette().textSecondary : palette().text)
                    << id << " " << label->getText() << " " << looktest::themeName();
        }
    }
    // The overdub's editor goes first, then the pointers, since the library and the engine are
    // locals that end with this body while the pane lives on in the fixture.
    inspector.clear();
    inspector.snippetLibrary = nullptr;
    inspector.audioEngine = nullptr;
    folder.deleteRecursively();
}
