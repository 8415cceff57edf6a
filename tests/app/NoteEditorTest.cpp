// The note editor: its time text, its header, what it writes when it closes, and the notes
// the editor tab opens in it.
#include "app/NoteEditor.h"
#include "app/EditorTab.h"
#include "tests/support/MessagePump.h"
#include "tests/ui/timeline/TimelineTestSupport.h"

namespace
{
class NoteEditorTest : public looktest::ThemedTest
{
protected:
    void SetUp() override
    {
        ThemedTest::SetUp();
        doc.setAudio (timelinetest::sine (2, 20 * 48000), 48000.0, 16);
    }

    const Annotation* note (int id) const
    {
        for (const auto& n : doc.annotations)
            if (n.id == id)
                return &n;
        return nullptr;
    }

    // Opens the editor on a note, lets type into it, and closes it.
    void edit (int id, bool isNew, const juce::String& typed)
    {
        NoteEditorContent content (doc, id, note (id) != nullptr ? note (id)->text : juce::String(), isNew);
        content.textField().setText (typed);
    }

    AudioDocument doc;
};

juce::CallOutBox* openCallOut()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* box = dynamic_cast<juce::CallOutBox*> (desktop.getComponent (i)))
            if (box->isVisible())
                return box;
    return nullptr;
}

NoteEditorContent* contentOf (juce::CallOutBox* box)
{
    if (box == nullptr)
        return nullptr;
    for (auto* child : box->getChildren())
        if (auto* content = dynamic_cast<NoteEditorContent*> (child))
            return content;
    return nullptr;
}

void closeCallOut (juce::CallOutBox& box)
{
    box.dismiss();
    looktest::runUntil ([]
                        { return openCallOut() == nullptr; });
    testsupport::pumpMessages (5);
}
} // namespace

TEST (NoteEditorTime, FormatsMinutesAndTenthsOfSeconds)
{
    struct Case
    {
        juce::int64 samples;
        double rate;
        const char* text;
    };
    const Case cases[] = {
        { 0, 48000.0, "0:00.0" },
        { 5 * 48000, 48000.0, "0:05.0" },
        { (juce::int64) (75.3 * 44100), 44100.0, "1:15.3" },
        { 600 * 48000, 48000.0, "10:00.0" },
        // Tenths that round up carry into the seconds and the minutes.
        { 119970, 1000.0, "2:00.0" },
        { 59960, 1000.0, "1:00.0" },
        { 9960, 1000.0, "0:10.0" },
        { 12, 0.0, "0:12.0" }, // no rate: one sample a second
    };
    for (const auto& c : cases)
        EXPECT_EQ (noteeditor::formatTime (c.samples, c.rate), c.text) << c.samples << " at " << c.rate;
}

TEST_F (NoteEditorTest, HeaderNamesTheAuthorAndTheTimes)
{
    const int user = doc.addAnnotation (48000, 96000, "mine", "user");
    const int agent = doc.addAnnotation (48000, 48000, "theirs", "AGENT");

    NoteEditorContent mine (doc, user, "mine", false);
    EXPECT_EQ (mine.headerText(), "Your note");
    EXPECT_EQ (mine.headerColour(), palette().accent);
    EXPECT_EQ (mine.timeText(), "0:01.0 - 0:02.0");
    EXPECT_EQ (mine.getWidth(), 300);
    EXPECT_EQ (mine.getHeight(), 156);
    // 14 px margins around a 26 px header band and an 18 px footer band.
    EXPECT_EQ (mine.textField().getBounds(), juce::Rectangle<int> (14, 40, 272, 84));
    EXPECT_EQ (mine.textField().getText(), "mine");

    NoteEditorContent theirs (doc, agent, "theirs", false);
    EXPECT_EQ (theirs.headerText(), "AI note");
    EXPECT_EQ (theirs.headerColour(), juce::Colour (0xff9b6bff));
    EXPECT_EQ (theirs.timeText(), "0:01.0");

    // A note that is gone by then reads as the user's, at the start.
    NoteEditorContent missing (doc, 999, {}, false);
    EXPECT_EQ (missing.headerText(), "Your note");
    EXPECT_EQ (missing.timeText(), "0:00.0");
}

TEST_F (NoteEditorTest, ClosingWritesTheNoteByItsRules)
{
    // A new note closed empty, or with nothing but white space, is gone without a trace.
    for (const auto* typed : { "", "  \n\t " })
    {
        const int steps = doc.history.getNumSteps();
        const int id = doc.addAnnotationProvisional (0, 4800, "user");
        edit (id, true, typed);
        EXPECT_EQ (note (id), nullptr);
        EXPECT_EQ (doc.history.getNumSteps(), steps);
    }

    // A new note with text is kept as typed, in one step.
    const int id = doc.addAnnotationProvisional (0, 4800, "user");
    edit (id, true, " first line\nsecond ");
    ASSERT_NE (note (id), nullptr);
    EXPECT_EQ (note (id)->text, " first line\nsecond ");
    EXPECT_EQ (doc.history.getNumSteps(), 1);

    // An existing note closed unchanged records nothing; cleared, it keeps an empty text.
    edit (id, false, " first line\nsecond ");
    EXPECT_EQ (doc.history.getNumSteps(), 1);
    edit (id, false, "");
    ASSERT_NE (note (id), nullptr);
    EXPECT_EQ (note (id)->text, "");
    EXPECT_EQ (doc.history.getNumSteps(), 2);
}

TEST_F (NoteEditorTest, ADocumentGoneBeforeTheBubbleClosesGetsNothing)
{
    auto gone = std::make_unique<AudioDocument>();
    const int id = gone->addAnnotationProvisional (0, 0, "user");
    auto content = std::make_unique<NoteEditorContent> (*gone, id, "", true);
    content->textField().setText ("late");
    gone.reset();
    content.reset();
}

TEST_F (NoteEditorTest, ClickingANoteOpensItAndClosingSavesIt)
{
    EditorTab tab;
    timelinetest::load (tab.document, timelinetest::sine (2, 5 * 48000));
    tab.setSize (1000, 500);
    tab.timeline.zoomToFit();
    const int id = tab.document.addAnnotation (48000, 96000, "hello", "user");
    timelinetest::flush (tab.document);

    auto& lane = tab.notesDrawer.lane;
    // The lane hit-tests the boxes of its last paint.
    lane.createComponentSnapshot (lane.getLocalBounds());
    const auto item = lane.itemBounds (id);
    ASSERT_FALSE (item.isEmpty());
    const auto centre = item.getCentre().toFloat();
    lane.mouseDown (timelinetest::mouse (lane, centre));
    lane.mouseUp (timelinetest::mouse (lane, centre));

    auto* box = openCallOut();
    auto* content = contentOf (box);
    ASSERT_NE (content, nullptr);
    EXPECT_EQ (content->textField().getText(), "hello");
    EXPECT_EQ (content->headerText(), "Your note");
    EXPECT_TRUE (tab.notesDrawer.expanded);

    content->textField().setText ("hello again");
    looktest::snapshot (*box, "note-editor-" + looktest::themeName());
    closeCallOut (*box);
    EXPECT_EQ (tab.document.annotations[0].text, "hello again");
    EXPECT_EQ (tab.document.history.getUndoName(), "Edit note");
}

TEST_F (NoteEditorTest, AddingANoteShowsTheDrawerAndOpensTheNewNote)
{
    useTheme (false);
    EditorTab tab;
    timelinetest::load (tab.document, timelinetest::sine (2, 5 * 48000));
    tab.setSize (1000, 500);
    tab.timeline.zoomToFit();
    tab.timeline.onToggleNotesLane(); // hidden, as the time line's "Notes" item leaves it
    tab.notesDrawer.setExpanded (false);
    ASSERT_TRUE (tab.notesDrawer.hidden);

    tab.timeline.onAddNote ({ 48000, 96000 });
    ASSERT_EQ (tab.document.annotations.size(), 1u);
    const int id = tab.document.annotations[0].id;
    EXPECT_FALSE (tab.notesDrawer.hidden);
    EXPECT_TRUE (tab.notesDrawer.expanded);
    EXPECT_EQ (tab.notesDrawer.lane.selectedIds, std::vector<int> { id });

    auto* box = openCallOut();
    auto* content = contentOf (box);
    ASSERT_NE (content, nullptr);
    EXPECT_EQ (content->timeText(), "0:01.0 - 0:02.0");
    const auto image = looktest::snapshot (*box, "note-editor-" + looktest::themeName());
    EXPECT_TRUE (looktest::pixelIs (image, 2, image.getHeight() / 2, palette().surface, 8));
    // Anchored at the note's bar in the lane.
    const auto bar = tab.notesDrawer.lane.localAreaToGlobal (tab.notesDrawer.lane.itemBounds (id));
    EXPECT_LE (box->getX(), bar.getCentreX());
    EXPECT_GE (box->getRight(), bar.getCentreX());

    // Closed empty, the new note goes again.
    closeCallOut (*box);
    EXPECT_TRUE (tab.document.annotations.empty());
    EXPECT_FALSE (tab.document.history.canUndo());
}
