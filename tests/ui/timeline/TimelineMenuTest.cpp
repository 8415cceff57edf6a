/*
 * Tests the time line's context menu and the drop of snippets on it without opening a menu or
 * moving a mouse. The fixture replaces the view's presentMenu callback, so a menu is kept together
 * with the function that takes its answer, and a test picks an item by calling that function with
 * an id. Other tests pass ids straight to handleContextResult. Drags are made from a description
 * and an x position, and what the view reports is collected in vectors to compare. At 100 samples
 * a pixel, the pixel positions in the tests stand for round sample numbers.
 */
#include "tests/ui/timeline/TimelineTestSupport.h"
#include "ui/timeline/TimelineView.h"

namespace
{
// Holds copies of the fields the tests compare, so a list of items doesn't depend on the life of
// the menu it was read from.
struct Item
{
    int id;
    juce::String text;
    bool enabled;
    bool ticked;
};

// The items of a menu and its submenus, in order, separators left out.
std::vector<Item> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<Item> items;
    // The true makes the iterator go down into submenus. It also stops at the item that opens a
    // submenu, which the check on subMenu below leaves out, so only items a user can choose
    // remain.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        const auto& item = it.getItem();
        if (! item.isSeparator && item.subMenu == nullptr)
            items.push_back ({ item.itemID, item.text, item.isEnabled, item.isTicked });
    }
    return items;
}

std::vector<int> idsOf (const juce::PopupMenu& menu)
{
    std::vector<int> ids;
    for (const auto& item : itemsOf (menu))
        ids.push_back (item.id);
    return ids;
}

// Returns the first item with the id, or null. The pointer leads into the given vector and dies
// with it, so a temporary list may be passed only where the result is just compared with null.
const Item* find (const std::vector<Item>& items, int id)
{
    for (const auto& item : items)
        if (item.id == id)
            return &item;
    return nullptr;
}

// The registered edit commands, counting what they are asked to do.
struct EditCommands : juce::ApplicationCommandTarget
{
    juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
    void getAllCommands (juce::Array<juce::CommandID>& ids) override { ids.addArray ({ 12, 13, 14, 16 }); }
    void getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info) override
    {
        // at() throws for an id that isn't in the map, so the map and the list in getAllCommands
        // must name the same ids.
        static const std::map<int, const char*> names { { 12, "Cut" }, { 13, "Copy" }, { 14, "Paste" }, { 16, "Select All" } };
        info.setInfo (names.at (id), {}, "Edit", 0);
    }
    bool perform (const InvocationInfo& info) override
    {
        invoked.push_back (info.commandID);
        // True tells the command manager that the command was carried out, so it looks no further
        // for a target.
        return true;
    }
    std::vector<int> invoked;
};

struct MenuContent : TimelineContent
{
    void paintContent (juce::Graphics&, juce::Rectangle<int>, const TimelineView&) override {}
    // The id lies apart from the view's own ids, 1 to 10, so an answer of 1000 can only be meant
    // for the content.
    void augmentContextMenu (juce::PopupMenu& menu) override { menu.addItem (1000, "Content item"); }
    void handleContextResult (int id) override { handled.push_back (id); }
    std::vector<int> handled;
};

// A drag without a source component at a fixed height of 200. The tests vary x alone, as that
// decides which sample a clip lands on.
juce::DragAndDropTarget::SourceDetails dragOf (juce::var description, int x)
{
    return { std::move (description), nullptr, { x, 200 } };
}

class TimelineMenuTest : public looktest::ThemedTest
{
protected:
    void SetUp() override
    {
        looktest::ThemedTest::SetUp();
        // Loaded before the view is built, so the view starts out with five seconds of audio and
        // not as an empty one.
        timelinetest::load (document, timelinetest::sine (2, 240000));
        view = std::make_unique<TimelineView> (document);
        view->setSize (1000, 300);
        // Set after setSize, because sizing a view that nobody has zoomed fits the whole document
        // into it and would overwrite both values. The 850 px beside the gutter now show samples 0
        // to 85000.
        view->samplesPerPixel = 100.0; // x = 150 + s / 100
        view->viewStart = 0.0;
        view->onSelectionChanged = [this] (Selection s)
        {
            reported.push_back (s);
        };
        // Keeps the menu instead of showing it. Until the view asks for a menu, choose is null,
        // and tests use that to tell whether one was asked for.
        view->presentMenu = [this] (juce::PopupMenu menu, juce::Point<int>, std::function<void (int)> chosen)
        {
            shownMenu = std::move (menu);
            choose = std::move (chosen);
        };
        view->onSnippetDropped = [this] (int index, juce::int64 position, SnippetDropMode mode)
        {
            drops.push_back ({ index, position, mode });
        };
    }

    struct Drop
    {
        int index;
        juce::int64 position;
        SnippetDropMode mode;
        // Needed for EXPECT_EQ on whole vectors of drops, which checks their number and order as
        // well.
        bool operator== (const Drop& o) const { return index == o.index && position == o.position && mode == o.mode; }
    };

    // Declared before the view, which is built on it: members are destroyed in reverse order, so
    // the document outlives the view.
    AudioDocument document;
    std::unique_ptr<TimelineView> view;
    std::vector<Selection> reported;
    juce::PopupMenu shownMenu;
    std::function<void (int)> choose;
    std::vector<Drop> drops;
};
} // namespace

TEST_F (TimelineMenuTest, PlainItemsFollowTheSelectionAndTheDocument)
{
    auto items = itemsOf (view->buildContextMenu());
    // The ids are compared in menu order, so moving an item fails here as much as removing one.
    EXPECT_EQ (idsOf (view->buildContextMenu()), (std::vector<int> { 1, 2, 3, 10, 4, 9, 5, 7 }));
    EXPECT_FALSE (find (items, 1)->enabled); // Cut without a selection
    EXPECT_FALSE (find (items, 9)->enabled); // Create Snippet
    EXPECT_TRUE (find (items, 10)->enabled); // Select All
    EXPECT_TRUE (find (items, 4)->enabled);  // Add Note
    EXPECT_TRUE (find (items, 5)->ticked);   // Beat: the strip is shown
    // The clipboard is asked through a static function and belongs to no single document. An
    // earlier test may have filled it, so Paste is compared with its present state and not with a
    // fixed value.
    EXPECT_EQ (find (items, 3)->enabled, AudioDocument::hasClipboard());

    view->setSelection ({ 1000, 2000 });
    view->setTempoStripVisible (false);
    // Item 8 is absent from the first menu and appears once the view has its two notes lane
    // callbacks. Its tick is what isNotesLaneShown answers while the menu is built.
    bool notesShown = true;
    view->isNotesLaneShown = [&]
    {
        return notesShown;
    };
    view->onToggleNotesLane = [] {
    };
    items = itemsOf (view->buildContextMenu());
    EXPECT_TRUE (find (items, 1)->enabled);
    EXPECT_TRUE (find (items, 9)->enabled);
    EXPECT_FALSE (find (items, 5)->ticked);
    // An ASSERT, since the next line would dereference null if the item were missing.
    ASSERT_NE (find (items, 8), nullptr);
    EXPECT_TRUE (find (items, 8)->ticked);
    EXPECT_EQ (find (items, 6), nullptr); // stereo: no Surround Mix

    // Surround Mix needs more than two channels and a handler.
    AudioDocument surround;
    timelinetest::load (surround, timelinetest::sine (6, 4800));
    TimelineView surroundView (surround);
    EXPECT_EQ (find (itemsOf (surroundView.buildContextMenu()), 6), nullptr);
    surroundView.onSurroundMix = [] {
    };
    EXPECT_NE (find (itemsOf (surroundView.buildContextMenu()), 6), nullptr);

    // An empty document offers nothing that needs audio.
    AudioDocument empty;
    TimelineView emptyView (empty);
    // The items stay in the menu and are only disabled. The loop relies on that, as it
    // dereferences what find returns.
    const auto emptyItems = itemsOf (emptyView.buildContextMenu());
    for (const int id : { 4, 5, 7, 10 })
        EXPECT_FALSE (find (emptyItems, id)->enabled) << id;
}

// With a command manager set, the commands 12, 13, 14 and 16 stand where 1, 2, 3 and 10 stood, and
// the view's other items keep their ids and order.
TEST_F (TimelineMenuTest, ACommandManagerBringsItsEditCommands)
{
    EditCommands commands;
    juce::ApplicationCommandManager manager;
    manager.registerAllCommandsForTarget (&commands);
    // Without a first target the manager would search from the focused component, and this test
    // has none.
    manager.setFirstCommandTarget (&commands);
    view->commandManager = &manager;

    const auto ids = idsOf (view->buildContextMenu());
    EXPECT_EQ (ids, (std::vector<int> { 12, 13, 14, 16, 4, 9, 5, 7 }));

    view->handleContextResult (16);
    view->handleContextResult (12);
    EXPECT_EQ (commands.invoked, (std::vector<int> { 16, 12 }));
    EXPECT_TRUE (reported.empty()); // the commands act, not the view
    // The manager is a local and the view lives on until the fixture is destroyed, so the pointer
    // is taken back first.
    view->commandManager = nullptr;
}

TEST_F (TimelineMenuTest, ResultsActOnTheViewOrGoToTheContent)
{
    MenuContent content;
    view->setContent (&content);
    const auto ids = idsOf (view->buildContextMenu());
    // The content adds its items after the view's own, so its item is the last.
    EXPECT_EQ (ids.back(), 1000);

    view->handleContextResult (1000);
    view->handleContextResult (1234);
    // JUCE answers 0 when a menu is dismissed. That must not reach the content, while an id the
    // view doesn't know, such as 1234, must.
    view->handleContextResult (0);
    EXPECT_EQ (content.handled, (std::vector<int> { 1000, 1234 }));

    // Add Note: the selection, or an empty range at the playhead.
    std::vector<Selection> notes;
    view->onAddNote = [&] (Selection s)
    {
        notes.push_back (s);
    };
    view->setPlayheadSample (5000);
    view->handleContextResult (4);
    view->setSelection ({ 100, 900 });
    view->handleContextResult (4);
    ASSERT_EQ (notes.size(), 2u);
    EXPECT_EQ (notes[0].start, 5000);
    EXPECT_EQ (notes[0].end, 5000);
    EXPECT_EQ (notes[1].end, 900);

    // Create Snippet with the selection; Cut leaves an empty selection at 0 and reports it.
    std::vector<Selection> snippets;
    view->onCreateSnippet = [&] (Selection s)
    {
        snippets.push_back (s);
    };
    view->handleContextResult (9);
    ASSERT_EQ (snippets.size(), 1u);
    EXPECT_EQ (snippets[0].start, 100);

    // Cuts the 800 samples from 100 to 900, so the next step works on a document of 239200
    // samples.
    view->handleContextResult (1);
    EXPECT_EQ (document.getLength(), 240000 - 800);
    EXPECT_TRUE (view->selection.isEmpty());
    ASSERT_FALSE (reported.empty());
    EXPECT_EQ (reported.back().start, 0);
    EXPECT_EQ (reported.back().end, 0);
    view->handleContextResult (9); // nothing to snip
    EXPECT_EQ (snippets.size(), 1u);

    // Select All goes by the length after the cut, 239200, not by the length that was loaded.
    view->handleContextResult (10);
    EXPECT_EQ (view->selection.end, document.getLength());
    EXPECT_EQ (reported.back().end, document.getLength());

    view->handleContextResult (5);
    EXPECT_FALSE (view->tempoStripVisible);
    view->handleContextResult (7);
    EXPECT_FALSE (view->clipStripVisible);
    // The content is a local that dies before the view, so it is taken out first.
    view->setContent (nullptr);
}

TEST_F (TimelineMenuTest, APopupPressShowsTheMenuAndItsChoiceActs)
{
    view->mouseDown (timelinetest::mouse (*view, { 500.0f, 200.0f }, juce::ModifierKeys::rightButtonModifier));
    ASSERT_TRUE (choose != nullptr);
    EXPECT_FALSE (itemsOf (shownMenu).empty());
    EXPECT_TRUE (reported.empty()); // the press selects nothing
    choose (10);
    EXPECT_EQ (view->selection.end, 240000);

    // The answer of a menu whose view has gone does nothing.
    view->mouseDown (timelinetest::mouse (*view, { 500.0f, 200.0f }, juce::ModifierKeys::rightButtonModifier));
    // Select All came before, so a Cut that still acted would shorten the document. The callback
    // therefore has to notice by itself that its view has been destroyed.
    auto late = choose;
    view.reset();
    late (1);
    EXPECT_EQ (document.getLength(), 240000);
}

TEST (SnippetDrag, DescriptionsNameAKindAndAnIndex)
{
    using snippetdrag::Kind;
    struct Case
    {
        juce::var description;
        Kind kind;
        int index;
    };
    // Only a known prefix followed by nothing but digits that fit an int counts. A lenient number
    // reader would take 1 from "1:2" and 4 from " 4", and 99999999999 is beyond the largest 32-bit
    // int, 2147483647. The 7 is a number and not a string, and whatever is refused gives kind none
    // with index -1.
    const Case cases[] = {
        { "snippet-audio:3", Kind::audioClip, 3 },
        { "snippet-fx:0", Kind::effectChain, 0 },
        { "snippet-fx:12", Kind::effectChain, 12 },
        { "snippet-audio:abc", Kind::none, -1 },
        { "snippet-audio:", Kind::none, -1 },
        { "snippet-audio:-2", Kind::none, -1 },
        { "snippet-audio:99999999999", Kind::none, -1 },
        { "snippet-audio:1:2", Kind::none, -1 },
        { "snippet-audio: 4", Kind::none, -1 },
        { "file:///tmp/a.wav", Kind::none, -1 },
        { 7, Kind::none, -1 },
        { juce::var(), Kind::none, -1 },
    };
    for (const auto& c : cases)
    {
        const auto parsed = TimelineView::parseSnippetDrag (c.description);
        EXPECT_EQ (parsed.kind, c.kind) << c.description.toString();
        EXPECT_EQ (parsed.index, c.index) << c.description.toString();
    }

    EXPECT_EQ (snippetdrag::modeForMenuId (1), SnippetDropMode::Insert);
    EXPECT_EQ (snippetdrag::modeForMenuId (2), SnippetDropMode::ReplaceSelection);
    EXPECT_EQ (snippetdrag::modeForMenuId (3), SnippetDropMode::Overdub);
    EXPECT_FALSE (snippetdrag::modeForMenuId (0).has_value());
}

TEST_F (TimelineMenuTest, AClipDroppedInsideTheSelectionOffersThreeModesAtItsStart)
{
    view->setSelection ({ 10000, 30000 }); // x 250 .. 450
    const auto clip = dragOf ("snippet-audio:2", 300);
    EXPECT_TRUE (view->isInterestedInDragSource (clip));
    view->itemDragEnter (clip);
    EXPECT_TRUE (view->dropOnSelection);
    // -1 means no marker: over the selection the selection itself is the target, so no single
    // position is shown.
    EXPECT_EQ (view->dropMarkerX, -1);

    view->itemDropped (clip);
    // The hover state ends with the drop, before the menu is answered.
    EXPECT_FALSE (view->dropOnSelection);
    ASSERT_TRUE (choose != nullptr);
    std::vector<juce::String> texts;
    for (const auto& item : itemsOf (shownMenu))
        texts.push_back (item.text);
    EXPECT_EQ (texts, (std::vector<juce::String> { "Insert here", "Replace selection", "Overdub" }));
    // The kept callback can be answered several times. The clip was dropped at x 300, which is
    // sample 15000, yet both drops land at 10000, the start of the selection.
    choose (1);
    choose (0); // dismissed: nothing
    choose (2);
    EXPECT_EQ (drops, (std::vector<Drop> { { 2, 10000, SnippetDropMode::Insert }, { 2, 10000, SnippetDropMode::ReplaceSelection } }));
}

TEST_F (TimelineMenuTest, AClipDroppedOutsideOffersTwoModesAtTheDropPoint)
{
    view->setSelection ({ 10000, 30000 });
    const auto clip = dragOf ("snippet-audio:0", 650); // sample 50000
    view->itemDragMove (clip);
    EXPECT_EQ (view->dropMarkerX, 650);
    EXPECT_FALSE (view->dropOnSelection);
    view->itemDragExit (clip);
    EXPECT_EQ (view->dropMarkerX, -1);

    view->itemDropped (clip);
    std::vector<juce::String> texts;
    for (const auto& item : itemsOf (shownMenu))
        texts.push_back (item.text);
    EXPECT_EQ (texts, (std::vector<juce::String> { "Insert here", "Overdub" }));
    // Overdub keeps id 3 though it is the second item here: the ids belong to the modes, not to
    // places in the menu.
    choose (3);
    EXPECT_EQ (drops, (std::vector<Drop> { { 0, 50000, SnippetDropMode::Overdub } }));

    // Left of the content the marker stays at the gutter edge.
    view->itemDragMove (dragOf ("snippet-audio:0", 20));
    // x 20 lies in the gutter, so the marker is held at its right edge, 150.
    EXPECT_EQ (view->dropMarkerX, view->gutterWidth);
}

TEST_F (TimelineMenuTest, EmptyDocumentsTakeClipsAtOnceButNoEffectChains)
{
    AudioDocument empty;
    TimelineView emptyView (empty);
    emptyView.setSize (600, 200);
    std::vector<Drop> emptyDrops;
    emptyView.onSnippetDropped = [&] (int index, juce::int64 position, SnippetDropMode mode)
    {
        emptyDrops.push_back ({ index, position, mode });
    };
    int chains = 0;
    emptyView.onEffectSnippetDropped = [&] (int)
    {
        ++chains;
    };

    EXPECT_FALSE (emptyView.isInterestedInDragSource (dragOf ("snippet-fx:1", 300)));
    EXPECT_FALSE (emptyView.isInterestedInDragSource (dragOf ("snippet-audio:x", 300)));
    const auto clip = dragOf ("snippet-audio:4", 300);
    EXPECT_TRUE (emptyView.isInterestedInDragSource (clip));
    emptyView.itemDragEnter (clip);
    EXPECT_TRUE (emptyView.dropOnDocument);
    emptyView.itemDropped (clip);
    EXPECT_FALSE (emptyView.dropOnDocument);
    // With no audio there is nothing to choose, so the clip is inserted without a menu, and at
    // sample 0 although it was dropped at x 300.
    EXPECT_EQ (emptyDrops, (std::vector<Drop> { { 4, 0, SnippetDropMode::Insert } }));
    // Dropped although the view showed no interest in it above: itemDropped has to refuse the
    // chain by itself.
    emptyView.itemDropped (dragOf ("snippet-fx:1", 300));
    EXPECT_EQ (chains, 0);
}

TEST_F (TimelineMenuTest, EffectChainsGoOnTheSelectionOrTheWholeDocument)
{
    std::vector<int> chains;
    view->onEffectSnippetDropped = [&] (int index)
    {
        chains.push_back (index);
    };
    const auto chain = dragOf ("snippet-fx:5", 500);
    EXPECT_TRUE (view->isInterestedInDragSource (chain));
    view->itemDragEnter (chain);
    EXPECT_TRUE (view->dropOnDocument);
    EXPECT_FALSE (view->dropOnSelection);

    // The selection changes in the middle of the drag and the next move picks it up. It covers x
    // 150 to 160 while the chain hangs at 500, so for a chain it counts that a selection exists,
    // not where the pointer is.
    view->setSelection ({ 0, 1000 });
    view->itemDragMove (chain);
    EXPECT_TRUE (view->dropOnSelection);
    EXPECT_FALSE (view->dropOnDocument);

    view->itemDropped (chain);
    EXPECT_FALSE (view->dropOnSelection);
    EXPECT_EQ (chains, (std::vector<int> { 5 }));
    EXPECT_TRUE (drops.empty());
    EXPECT_TRUE (choose == nullptr); // no menu for a chain
}
