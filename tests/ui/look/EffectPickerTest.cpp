/*
 * Tests the searchable effect list, the arithmetic that places it above a drawer, and the overlay
 * that fades it in and out. The panel tests feed a fixed model, act through the search field or
 * mouse events, and compare the rows shown and the ids picked. The placement tests call static
 * functions with plain numbers. The overlay tests run real animations on the message loop, so they
 * depend on elapsed time and must cancel what is still running when they end.
 */
#include "tests/support/MessagePump.h"
#include "tests/ui/look/LookTestSupport.h"
#include "ui/look/EffectPickerOverlay.h"

namespace
{
using Group = EffectPickerPanel::Group;
using Row = EffectPickerPanel::List::Row;

// Three groups with 4, 3 and 2 items, which makes 12 rows with their headers when all are open.
// Two groups contain "Gain" so that one search can span them. The numbers are the ids that onPick
// hands back.
std::vector<Group> sampleModel()
{
    return {
        { "Level & Utility", { { 20, "Normalize" }, { 21, "Fade In" }, { 22, "Fade Out" }, { 26, "Gain" } } },
        { "Dynamics", { { 30, "Compressor" }, { 31, "Limiter" }, { 32, "Noise Gate" } } },
        { "Plugins", { { 6000, "Gain Staging  (Acme)" }, { 60, juce::String::fromUTF8 ("Scan for Plugins…") } } },
    };
}

class EffectPickerTest : public looktest::ThemedTest
{
protected:
    void SetUp() override
    {
        looktest::ThemedTest::SetUp();
        picker.setSize (332, 400);
        picker.setModel (sampleModel());
        picker.onPick = [this] (int id)
        {
            picked.push_back (id);
        };
        picker.onDismiss = [this]
        {
            ++dismissals;
        };
    }

    void type (const juce::String& text)
    {
        picker.getSearchField().setText (text, true);
        // The text editor posts its change message.
        testsupport::pumpMessages (20);
    }

    // Rows hold indices into the model, so the names are looked up in a fresh sampleModel(). The
    // result is right only while the picker shows that same model. A # marks a header.
    juce::StringArray shownLabels()
    {
        juce::StringArray labels;
        const auto model = sampleModel();
        for (const auto& row : picker.getList().getRows())
            labels.add (row.kind == Row::headerRow ? "#" + model[(size_t) row.group].name
                                                   : model[(size_t) row.group].items[(size_t) row.item].label);
        return labels;
    }

    // Sends only the mouse-up, at the middle of a 30 px row: row 5 is y = 165.
    void clickRow (int row, bool dragged = false)
    {
        auto& list = picker.getList();
        const auto at = juce::Point<float> (40.0f, (float) row * 30.0f + 15.0f);
        list.mouseUp (looktest::mouseAt (list, at, dragged, at.translated (0.0f, -40.0f)));
    }

    EffectPickerPanel picker;
    std::vector<int> picked;
    int dismissals = 0;
};
} // namespace

TEST_F (EffectPickerTest, SearchShowsOnlyMatchingGroupsOpened)
{
    EXPECT_EQ (picker.getList().getNumRows(), 3 + 4 + 3 + 2);

    clickRow (5); // the "Dynamics" header closes that group
    EXPECT_EQ (picker.getList().getNumRows(), 3 + 4 + 2);
    EXPECT_FALSE (picker.getList().isGroupOpen (1));

    // Outer spaces and case do not matter to the search, and a group without a match loses its
    // header too.
    type ("  GAIN ");
    EXPECT_EQ (shownLabels(), (juce::StringArray { "#Level & Utility", "Gain", "#Plugins", "Gain Staging  (Acme)" }));

    type ("gate");
    EXPECT_EQ (shownLabels(), (juce::StringArray { "#Dynamics", "Noise Gate" })); // opened by the search

    // Searching leaves the stored open state alone, so the group closed by the click comes back
    // closed.
    type ("");
    EXPECT_EQ (picker.getList().getNumRows(), 3 + 4 + 2); // "Dynamics" is closed again
    EXPECT_EQ (picker.getList().getHeight(), 9 * 30);
}

TEST_F (EffectPickerTest, ReturnPicksTheFirstShownItemNotTheHoveredOne)
{
    type ("fade");
    // The rows are the header, Fade In and Fade Out, so y = 75 falls in row 2 (75 / 30), Fade Out,
    // whose id is 22.
    picker.getList().mouseMove (looktest::mouseAt (picker.getList(), { 40.0f, 75.0f }));
    EXPECT_EQ (picker.getList().getHoveredRow(), 2);
    picker.getSearchField().onReturnKey();
    EXPECT_EQ (picked, (std::vector<int> { 21 }));

    type ("reverb");
    EXPECT_EQ (picker.getList().getNumRows(), 0);
    picker.getSearchField().onReturnKey();
    EXPECT_EQ (picked.size(), 1u);
}

TEST_F (EffectPickerTest, ClicksPickItemsButDragsPickNothing)
{
    clickRow (1);
    clickRow (2, true);
    // Row 40 means y = 1215, while the 12 rows end at 360.
    clickRow (40); // below the rows
    EXPECT_EQ (picked, (std::vector<int> { 20 }));
}

TEST_F (EffectPickerTest, EscapeAndTheCloseButtonDismiss)
{
    EXPECT_TRUE (picker.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (picker.keyPressed (juce::KeyPress ('a')));
    // The search field has its own Escape callback, because a focused editor receives the key
    // before the panel does.
    picker.getSearchField().onEscapeKey();
    picker.getCloseButton().triggerClick();
    testsupport::pumpMessages (20);
    EXPECT_EQ (dismissals, 3);
}

TEST_F (EffectPickerTest, LayoutAndTheTransparentMargin)
{
    // The card sits 16 px inside the component, so its width is 332 - 2 * 16 = 300.
    EXPECT_EQ (picker.getCloseButton().getBounds(), juce::Rectangle<int> (287, 25, 20, 20));
    EXPECT_EQ (picker.getSearchField().getBounds(), juce::Rectangle<int> (28, 57, 276, 28));
    EXPECT_EQ (picker.getViewport().getBounds(), juce::Rectangle<int> (16, 96, 300, 280));
    // 12 rows of 30 px overflow 280 px, so the list leaves room for the 10 px scroll bar.
    EXPECT_EQ (picker.getList().getBounds().getWidth(), 290);

    // The margin refuses hits so that a click there reaches what lies behind. (315, 383) is just
    // inside the card: 332 - 16 - 1 and 400 - 16 - 1.
    EXPECT_FALSE (picker.hitTest (10, 200));
    EXPECT_FALSE (picker.hitTest (200, 390));
    EXPECT_TRUE (picker.hitTest (16, 16));
    EXPECT_TRUE (picker.hitTest (315, 383));

    picker.setSize (20, 20); // sizes shrink to nothing rather than below
    EXPECT_EQ (picker.getViewport().getWidth(), 0);
    EXPECT_EQ (picker.getSearchField().getWidth(), 0);
}

TEST_F (EffectPickerTest, SetModelClearsTheSearchAndOpensEveryGroup)
{
    // Leaves one group closed and a query typed, the two things that setModel() has to undo.
    clickRow (0);
    type ("gain");
    picker.setModel (sampleModel());
    EXPECT_TRUE (picker.getSearchField().getText().isEmpty());
    EXPECT_EQ (picker.getList().getNumRows(), 12);
}

TEST (EffectPickerOverlay, BodyHeightIsTheListAndHeaderWithinTheRoomAbove)
{
    struct Case
    {
        int rows, anchorTop, body;
    };
    // The content needs 88 px plus 30 px a row, with at least 1 px for the list: 88 + 1 = 89 and
    // 88 + 90 = 178. It is capped at anchorTop - 8, but that cap never drops below 200. So 20
    // rows, needing 688, get 592 under 600 and 200 under 100, while 2 rows need only 148.
    for (const auto& c : { Case { 0, 600, 89 }, Case { 3, 600, 178 }, Case { 20, 600, 592 }, Case { 20, 400, 392 },
                           Case { 20, 100, 200 }, Case { 20, 0, 200 }, Case { 2, 100, 148 } })
        EXPECT_EQ (EffectPickerOverlay::bodyHeight (c.rows, c.anchorTop), c.body) << c.rows << " rows above " << c.anchorTop;
}

// Three rows give a 178 px body, and two 16 px margins make it 210. The lower margin hangs over
// the drawer, so the top is 600 + 16 - 210 = 406. The right margin reaches past the card, so x is
// 1000 - 30 + 16 - 332 = 654.
TEST (EffectPickerOverlay, PlacedAboveTheDrawerInsideTheWindow)
{
    // Card bottom on the drawer's top edge, card right 30 px inside the drawer's right edge.
    EXPECT_EQ (EffectPickerOverlay::pickerBounds (3, { 0, 600, 1000, 200 }, 1360), juce::Rectangle<int> (654, 406, 332, 210));
    // The window's right edge wins over the drawer's.
    EXPECT_EQ (EffectPickerOverlay::pickerBounds (3, { 0, 600, 1000, 200 }, 900).getX(), 568);
    // A drawer ending left of 346 px, or a window narrower than the picker, places it at 0.
    EXPECT_EQ (EffectPickerOverlay::pickerBounds (3, { 0, 600, 345, 200 }, 1360).getX(), 0);
    EXPECT_EQ (EffectPickerOverlay::pickerBounds (3, { 0, 600, 1000, 200 }, 300).getX(), 0);
    // A drawer near the top still gives a 200 px body, its top clamped at 0.
    EXPECT_EQ (EffectPickerOverlay::pickerBounds (40, { 0, 50, 1000, 200 }, 1360), juce::Rectangle<int> (654, 0, 332, 232));
}

namespace
{
class EffectPickerOverlayTest : public looktest::ThemedTest
{
protected:
    void SetUp() override
    {
        looktest::ThemedTest::SetUp();
        host.setSize (1200, 800);
        // Both children start hidden, and the picker is added second so that it lies above the
        // scrim.
        host.addChildComponent (scrim);
        host.addChildComponent (picker);
        scrim.onClick = [this]
        {
            overlay.dismiss();
        };
        picker.onDismiss = [this]
        {
            overlay.dismiss();
        };
    }

    void TearDown() override
    {
        // The animator is shared by the whole desktop and outlives these components. Passing false
        // stops them where they are instead of moving them to their final places.
        juce::Desktop::getInstance().getAnimator().cancelAllAnimations (false);
        looktest::ThemedTest::TearDown();
    }

    juce::Rectangle<int> drawer { 0, 500, 1000, 200 };
    juce::Component host;
    OverlayScrim scrim;
    EffectPickerPanel picker;
    EffectPickerOverlay overlay { host, picker, scrim };
};
} // namespace

TEST_F (EffectPickerOverlayTest, FadesInRisingAndFadesOutThenHides)
{
    // Taken before show(), so the measured time covers the whole fade.
    const auto start = juce::Time::getMillisecondCounter();
    overlay.show (sampleModel(), drawer);
    // 12 rows need 448 px, 480 with the margins, so the target top is 500 + 16 - 480 = 36. The
    // picker starts 24 px lower, at 60.
    const auto target = EffectPickerOverlay::pickerBounds (12, drawer, 1200);
    EXPECT_TRUE (picker.isVisible());
    EXPECT_TRUE (scrim.isVisible());
    EXPECT_EQ (scrim.getBounds(), host.getLocalBounds());
    EXPECT_EQ (picker.getBounds(), target.translated (0, 24));
    EXPECT_EQ (picker.getAlpha(), 0.0f);
    EXPECT_GT (host.getIndexOfChildComponent (&picker), host.getIndexOfChildComponent (&scrim));

    auto& animator = juce::Desktop::getInstance().getAnimator();
    ASSERT_TRUE (looktest::runUntil ([&]
                                     { return ! animator.isAnimating (&picker); }));
    const auto fadeIn = juce::Time::getMillisecondCounter() - start;
    EXPECT_GE (fadeIn, 150u);
    EXPECT_EQ (picker.getBounds(), target);
    EXPECT_EQ (picker.getAlpha(), 1.0f);
    EXPECT_EQ (scrim.getAlpha(), 1.0f);

    // A click on the card's transparent margin reaches the scrim, which dismisses.
    EXPECT_FALSE (picker.hitTest (5, 100));
    scrim.mouseDown (looktest::mouseAt (scrim, { 10.0f, 10.0f }));
    EXPECT_TRUE (overlay.isClosing());
    overlay.dismiss(); // already closing: nothing more
    // Started after the dismissal, so the measured time can only come out shorter than the real
    // one.
    const auto closeStart = juce::Time::getMillisecondCounter();
    ASSERT_TRUE (looktest::runUntil ([&]
                                     { return ! picker.isVisible(); }));
    EXPECT_GE (juce::Time::getMillisecondCounter() - closeStart, 150u);
    EXPECT_FALSE (scrim.isVisible());
    EXPECT_FALSE (overlay.isClosing());
}

TEST_F (EffectPickerOverlayTest, ReopeningBeforeTheHideStepKeepsThePickerShown)
{
    overlay.show (sampleModel(), drawer);
    testsupport::pumpMessages (50);
    overlay.dismiss();
    // Well short of the 150 ms the hide step takes at least, so that step is still pending when
    // show() runs again. The 300 ms wait below gives it time to arrive, and it must not hide the
    // reopened picker.
    testsupport::pumpMessages (60);
    overlay.show (sampleModel(), drawer);
    EXPECT_FALSE (overlay.isClosing());

    testsupport::pumpMessages (300);
    EXPECT_TRUE (picker.isVisible());
    EXPECT_TRUE (scrim.isVisible());
    EXPECT_EQ (picker.getAlpha(), 1.0f);
}

TEST_F (EffectPickerOverlayTest, DismissingAHiddenPickerDoesNothing)
{
    overlay.dismiss();
    EXPECT_FALSE (overlay.isClosing());
}
