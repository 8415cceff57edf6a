// The drawers: their heights, the grip's clamps, folding and closing from the header, the
// enable-all box and the delete question, which acts on what is selected when it is answered.
#include "app/EditorTab.h"
#include "effects/Gain.h"
#include "tests/support/MessagePump.h"
#include "tests/ui/timeline/TimelineTestSupport.h"
#include "ui/look/MessageBoxes.h"

#include <optional>

namespace
{
class DrawersTest : public looktest::ThemedTest
{
protected:
    void SetUp() override
    {
        ThemedTest::SetUp();
        timelinetest::load (tab.document, timelinetest::sine (2, 48000));
        tab.setSize (900, 600);
        tab.timeline.zoomToFit();
    }

    int addNote (juce::int64 start, juce::int64 end, const juce::String& author = "user")
    {
        const int id = tab.document.addAnnotation (start, end, "note", author);
        timelinetest::flush (tab.document);
        return id;
    }

    int addGain()
    {
        Gain gain;
        const int id = tab.document.applyEffect (gain, { 0, 24000 }, {});
        timelinetest::flush (tab.document);
        return id;
    }

    bool noteExists (int id) const
    {
        for (const auto& note : tab.document.annotations)
            if (note.id == id)
                return true;
        return false;
    }

    // A press and release in the drawer at p (drawer coordinates), with a drag to p + dy.
    static void dragGrip (Drawer& drawer, juce::Point<float> p, float dy)
    {
        drawer.mouseDown (looktest::mouseAt (drawer, p));
        drawer.mouseDrag (looktest::mouseAt (drawer, p.translated (0.0f, dy), true, p));
        drawer.mouseUp (looktest::mouseAt (drawer, p.translated (0.0f, dy), true, p));
    }

    EditorTab tab;
};
} // namespace

TEST_F (DrawersTest, HeightsFollowTheDrawersState)
{
    auto& notes = tab.notesDrawer;
    auto& effects = tab.effectsDrawer;
    // Never dragged: the lane plus the header, and the grip strip for the drawer above.
    EXPECT_EQ (notes.desiredHeight(), notes.lane.contentHeight + 36 + 6);
    EXPECT_EQ (effects.desiredHeight(), effects.lane.contentHeight + 36);
    EXPECT_EQ (notes.minimumHeight(), 97);
    EXPECT_EQ (effects.minimumHeight(), 91);

    effects.userHeight = 150;
    EXPECT_EQ (effects.desiredHeight(), 150);
    EXPECT_EQ (effects.minimumHeight(), 91);

    effects.setExpanded (false);
    EXPECT_EQ (effects.desiredHeight(), 36);
    EXPECT_EQ (effects.minimumHeight(), 36);
    EXPECT_EQ (effects.getHeight(), 36);
    EXPECT_FALSE (effects.viewport.isVisible());
    // Collapsing keeps the dragged height for the next expansion.
    effects.setExpanded (true);
    EXPECT_EQ (effects.getHeight(), 150);

    notes.setHidden (true);
    EXPECT_EQ (notes.desiredHeight(), 0);
    EXPECT_EQ (notes.minimumHeight(), 0);
    EXPECT_FALSE (notes.isVisible());
    EXPECT_EQ (tab.timeline.getY(), 0);
}

TEST_F (DrawersTest, GripDragsGrowAwayFromTheTimeLineWithinTheirClamps)
{
    auto& notes = tab.notesDrawer;
    auto& effects = tab.effectsDrawer;
    const juce::Point<float> effectsGrip { 300.0f, 2.0f };

    // The effects drawer's grip is on its top edge: up grows it.
    const int before = effects.getHeight();
    dragGrip (effects, effectsGrip, -40.0f);
    EXPECT_EQ (effects.userHeight, before + 40);
    EXPECT_EQ (effects.getHeight(), before + 40);
    EXPECT_FALSE (effects.resizing);

    dragGrip (effects, effectsGrip, -5000.0f);
    EXPECT_EQ (effects.userHeight, 600 - 80);
    dragGrip (effects, effectsGrip, 5000.0f);
    EXPECT_EQ (effects.userHeight, 91);

    // The notes drawer's grip is on its bottom edge: down grows it.
    const int notesBefore = notes.getHeight();
    dragGrip (notes, { 300.0f, (float) notesBefore - 2.0f }, 30.0f);
    EXPECT_EQ (notes.userHeight, notesBefore + 30);
    EXPECT_EQ (notes.getHeight(), notesBefore + 30);
    dragGrip (notes, { 300.0f, (float) notes.getHeight() - 2.0f }, -5000.0f);
    EXPECT_EQ (notes.userHeight, 97);

    // Without a parent the ceiling is far away.
    Drawer& loose = effects;
    tab.removeChildComponent (&loose);
    dragGrip (loose, effectsGrip, -10000.0f);
    EXPECT_EQ (loose.userHeight, 91 + 4000);
    tab.addAndMakeVisible (loose);
}

TEST_F (DrawersTest, ATallLaneScrollsAndANewEffectIsRevealed)
{
    auto& effects = tab.effectsDrawer;
    effects.userHeight = 91; // 55 px of lane under the header: "All", "L" and half of "R"
    tab.resized();
    ASSERT_EQ (effects.viewport.getHeight(), 55);
    ASSERT_EQ (effects.lane.contentHeight, 84);
    // The lane makes room for the scroll bar on its right and keeps its left edge.
    EXPECT_EQ (effects.lane.getWidth(), effects.viewport.getWidth() - 11);
    EXPECT_EQ (effects.lane.getX(), 0);
    EXPECT_EQ (effects.viewport.getViewPositionY(), 0);

    // An effect on the right channel lands in the lowest row: just enough scrolling shows it.
    Gain gain;
    const int id = tab.document.applyEffect (gain, { 0, 24000 }, { 1 });
    timelinetest::flush (tab.document);
    const auto bar = effects.lane.itemBounds (id);
    EXPECT_EQ (bar.getBottom(), 56 + 4 + 20);
    EXPECT_EQ (effects.viewport.getViewPositionY(), bar.getBottom() - 55);
}

TEST_F (DrawersTest, AHeaderClickFoldsTheDrawerAndTheCloseBoxHidesTheNotes)
{
    auto& effects = tab.effectsDrawer;
    // Between the controls of the header: the drawer folds, and unfolds again.
    const juce::Point<float> empty { 250.0f, 18.0f };
    effects.mouseDown (looktest::mouseAt (effects, empty));
    EXPECT_FALSE (effects.expanded);
    EXPECT_EQ (effects.getHeight(), 36);
    effects.mouseDown (looktest::mouseAt (effects, empty));
    EXPECT_TRUE (effects.expanded);

    // Below the header nothing happens.
    effects.mouseDown (looktest::mouseAt (effects, { 250.0f, 50.0f }));
    EXPECT_TRUE (effects.expanded);

    auto& notes = tab.notesDrawer;
    const int timelineBefore = tab.timeline.getHeight();
    notes.mouseDown (looktest::mouseAt (notes, { 12.0f, 18.0f }));
    EXPECT_TRUE (notes.hidden);
    EXPECT_TRUE (notes.expanded);
    EXPECT_FALSE (tab.timeline.isNotesLaneShown());
    EXPECT_GT (tab.timeline.getHeight(), timelineBefore);

    // The time line's "Notes" item shows it again.
    tab.timeline.onToggleNotesLane();
    EXPECT_FALSE (notes.hidden);
    EXPECT_TRUE (notes.isVisible());
    EXPECT_EQ (tab.timeline.getHeight(), timelineBefore);
}

TEST_F (DrawersTest, AuthorFiltersHideNotesButNotTheirCount)
{
    auto& notes = tab.notesDrawer;
    addNote (0, 4800, "user");
    addNote (9600, 14400, "Agent");
    ASSERT_EQ (notes.lane.items.size(), 2u);

    const auto a = (float) notes.controlsX();
    notes.mouseDown (looktest::mouseAt (notes, { a + 5.0f, 18.0f }));
    EXPECT_FALSE (notes.lane.showUserNotes);
    EXPECT_EQ (notes.lane.items.size(), 1u);
    notes.mouseDown (looktest::mouseAt (notes, { a + 30.0f, 18.0f }));
    EXPECT_FALSE (notes.lane.showAgentNotes);
    EXPECT_TRUE (notes.lane.items.empty());
    EXPECT_TRUE (notes.expanded);
    EXPECT_EQ (tab.document.annotations.size(), 2u);
}

TEST_F (DrawersTest, EnableAllSwitchesEveryEffectThatCanBeSwitched)
{
    auto& effects = tab.effectsDrawer;
    const auto clickBox = [&effects]
    {
        effects.mouseDown (looktest::mouseAt (effects, { 20.0f, 18.0f }));
    };
    const auto enabled = [this] (int id)
    {
        return tab.document.find (id)->enabled;
    };

    // No effects: nothing to switch, and the header stays open.
    clickBox();
    EXPECT_TRUE (effects.expanded);

    const int first = addGain();
    const int second = addGain();
    clickBox();
    EXPECT_FALSE (enabled (first));
    EXPECT_FALSE (enabled (second));
    EXPECT_EQ (tab.document.history.getNumSteps(), 2); // the two placements, nothing more

    tab.document.setEffectEnabled (first, true, false);
    clickBox();
    EXPECT_TRUE (enabled (first));
    EXPECT_TRUE (enabled (second));

    // Only orphaned effects left: the box does nothing.
    for (auto& instance : tab.document.effects)
    {
        instance.orphaned = true;
        instance.enabled = false;
    }
    clickBox();
    EXPECT_FALSE (enabled (first));
    EXPECT_FALSE (enabled (second));
}

TEST_F (DrawersTest, DeleteAsksWithTheCountAndDeletesWhatIsSelectedAtTheAnswer)
{
    auto& notes = tab.notesDrawer;
    const int first = addNote (0, 4800);
    const int second = addNote (9600, 14400);
    const int third = addNote (19200, 24000);
    notes.lane.setSelection ({ first, second, third });

    juce::Array<MessageBoxes::Box> asked;
    MessageBoxes::ScopedResponder responder ([&asked] (const MessageBoxes::Box& box)
                                             {
                                                 asked.add (box);
                                                 return 0; });
    notes.promptDeleteSelected();
    ASSERT_EQ (asked.size(), 1);
    EXPECT_EQ (asked[0].title, "Delete notes");
    EXPECT_EQ (asked[0].message, "Delete 3 notes? You can undo this.");
    EXPECT_EQ (asked[0].buttons, juce::StringArray ({ "Delete", "Cancel" }));
    EXPECT_EQ (asked[0].icon, juce::MessageBoxIconType::QuestionIcon);

    // Before the answer: one note leaves the selection, another leaves the document (its
    // change message not yet heard by the lane).
    notes.lane.setSelection ({ first, third });
    tab.document.deleteAnnotation (third);
    testsupport::pumpMessages (20);

    EXPECT_FALSE (noteExists (first));
    EXPECT_TRUE (noteExists (second));
    EXPECT_EQ (tab.document.history.getUndoName(), "Delete Note");
}

TEST_F (DrawersTest, DeletingEffectsNeedsTheirConsentAndTheirDrawer)
{
    const int first = addGain();
    const int second = addGain();

    int answer = 1; // Cancel
    MessageBoxes::ScopedResponder responder ([&answer] (const MessageBoxes::Box& box)
                                             {
                                                 EXPECT_EQ (box.title, "Delete effects");
                                                 return answer; });
    {
        auto& effects = tab.effectsDrawer;
        effects.promptDeleteSelected(); // nothing selected: no question
        effects.lane.setSelection ({ first, second });
        effects.promptDeleteSelected();
        testsupport::pumpMessages (20);
        EXPECT_EQ (tab.document.effects.size(), 2u);

        answer = 0;
        effects.lane.setSelection ({ second });
        effects.promptDeleteSelected();
        testsupport::pumpMessages (20);
        ASSERT_EQ (tab.document.effects.size(), 1u);
        EXPECT_EQ (tab.document.effects[0].id, first);
        EXPECT_EQ (tab.document.history.getUndoName(), "Remove Effect");
    }

    // A drawer gone before the answer deletes nothing.
    auto page = std::make_unique<EditorTab>();
    timelinetest::load (page->document, timelinetest::sine (2, 48000));
    Gain gain;
    page->document.applyEffect (gain, {}, {});
    timelinetest::flush (page->document);
    page->effectsDrawer.lane.setSelection ({ page->document.effects[0].id });
    page->effectsDrawer.promptDeleteSelected();
    page.reset();
    testsupport::pumpMessages (20);
}
