// Renders every shared widget in both themes into screens/ beside the test program, and checks
// sizes and a few pixels against the palette. The images are for a reviewer to look at.

#include "tests/ui/look/LookTestSupport.h"
#include "ui/look/AppFonts.h"
#include "ui/look/ButtonLookAndFeel.h"
#include "ui/look/CloseButton.h"
#include "ui/look/ComboLookAndFeel.h"
#include "ui/look/EffectPickerPanel.h"
#include "ui/look/IconButton.h"
#include "ui/look/LaneIcons.h"
#include "ui/look/OverlayScrim.h"
#include "ui/look/RenderProgressBar.h"
#include "ui/look/RichTooltip.h"
#include "ui/look/SegmentedControl.h"
#include "ui/look/SidePanel.h"
#include "ui/look/SidebarResizer.h"
#include "ui/look/StatusBar.h"
#include "ui/look/ThemeManager.h"
#include "ui/look/TitleBar.h"

using looktest::pixelIs;

namespace
{
// Gap around each widget in pixels. A pixel of the first widget on a stage is found by adding this
// to its own coordinates.
constexpr int margin = 12;

// Shows a widget on the document background with a margin around it.
struct Stage : juce::Component
{
    // Stacks the widgets from top to bottom and takes its size from them, so they must be sized
    // beforehand. Bars of 900 x 44 and 300 x 44 land at y = 12 and y = 68, giving a stage of 924 x
    // 124. The widgets are not owned, so tests declare them before the stage and they are
    // destroyed after it.
    explicit Stage (std::initializer_list<juce::Component*> widgets)
    {
        int width = 0, y = margin;
        for (auto* widget : widgets)
        {
            addAndMakeVisible (widget);
            widget->setTopLeftPosition (margin, y);
            y += widget->getHeight() + margin;
            width = juce::jmax (width, widget->getWidth());
        }
        setSize (width + 2 * margin, y);
    }

    // Reads the palette at paint time, so the background follows the theme the test has chosen.
    void paint (juce::Graphics& g) override { g.fillAll (ThemeManager::getInstance().palette.background); }
};

// An image drawn by hand on the document background.
juce::Image drawn (int width, int height, std::function<void (juce::Graphics&)> draw)
{
    juce::Image image (juce::Image::ARGB, width + 2 * margin, height + 2 * margin, true);
    juce::Graphics g (image);
    g.fillAll (ThemeManager::getInstance().palette.background);
    // Moves the origin inside the margin, so the callback draws from (0, 0) while pixel checks on
    // the image must add the margin.
    g.setOrigin (margin, margin);
    draw (g);
    return image;
}

std::vector<EffectPickerPanel::Group> pickerModel()
{
    return { { "Level & Utility", { { 20, "Normalize" }, { 21, "Fade In" }, { 26, "Gain" } } },
             { "Repair", { { 40, "Denoise" }, { 41, "Click Repair" } } },
             { "Plugins", { { 60, juce::String::fromUTF8 ("Scan for Plugins…") } } } };
}

// The parameter chooses the theme, true for dark. Expected colours come from the active palette,
// so one test body serves both themes.
class GalleryTest : public looktest::ThemedTest, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        looktest::ThemedTest::SetUp();
        useTheme (GetParam());
    }

    // Includes the theme, so the dark and light runs do not overwrite each other's images.
    juce::String named (const char* widget) const { return juce::String (widget) + "-" + looktest::themeName(); }
    const Palette& p() const { return palette(); }
    // The opaque colour that results from painting a translucent one over the stage, which is what
    // the image holds.
    juce::Colour onBackground (juce::Colour c) const { return p().background.overlaidWith (c); }
};
} // namespace

TEST_P (GalleryTest, TextUsesTheInstalledFamily)
{
    // No family is named here, so this checks what a default font resolves to, in both weights.
    EXPECT_EQ (juce::Font (13.0f, juce::Font::plain).getTypefacePtr()->getName(), appfonts::family);
    EXPECT_EQ (juce::Font (13.0f, juce::Font::bold).getTypefacePtr()->getName(), appfonts::family);
}

TEST_P (GalleryTest, TitleBar)
{
    TitleBar bar;
    bar.setSize (900, 44);
    bar.setFileName ("Interview take 3.wav");
    bar.setAccountState (TitleBar::AccountState::signedIn, "Ada");
    // This bar has no pixel checks; it is there to show in the image how an overlong name is
    // fitted.
    TitleBar narrow;
    narrow.setSize (300, 44);
    narrow.setFileName ("A file name far too long to fit beside the name.wav");
    Stage stage ({ &bar, &narrow });

    const auto image = looktest::snapshot (stage, named ("title-bar"));
    EXPECT_EQ (image.getWidth(), 900 + 2 * margin);
    EXPECT_TRUE (pixelIs (image, margin + 5, margin + 5, p().chrome));
    // Row 43 is the last of the bar's 44 rows and carries the hairline. Blending a translucent
    // colour can round differently, hence the tolerance of 1.
    EXPECT_TRUE (pixelIs (image, margin + 5, margin + 43, p().chrome.overlaidWith (p().hairline), 1));

    // The toggle's bounds are relative to the bar, which the stage placed at (margin, margin).
    const auto toggle = bar.getThemeToggle().getBounds().translated (margin, margin);
    EXPECT_TRUE (pixelIs (image, toggle.getX() + 40, toggle.getY() + 3, p().inset));

    // The logo's gradient runs from the accent at its top-left corner.
    const auto logo = bar.layoutTitle();
    // 22 is the middle of the 44 px bar. The sample lies a little way into the gradient, so its
    // colour may already have moved off the accent; the wide tolerance allows for that.
    EXPECT_TRUE (pixelIs (image, margin + logo.x + 2, margin + 22 - 6, p().accent, 24));
}

TEST_P (GalleryTest, SegmentedControl)
{
    SegmentedControl control ({ "WAV", "Spec" });
    control.setSize (120, 24);
    SegmentedControl shapes ({ "Box", "Lasso", "Brush" });
    shapes.setSize (180, 24);
    shapes.setSelected (1);
    Stage stage ({ &control, &shapes });

    const auto image = looktest::snapshot (stage, named ("segmented-control"));
    // Two segments share 120 px, so x = 6 is in the first and x = 114 in the second. Nothing was
    // selected explicitly, so this also checks that the first segment is selected from the start.
    EXPECT_TRUE (pixelIs (image, margin + 6, margin + 12, p().inset.overlaidWith (p().accent.withAlpha (0.2f)), 2));
    EXPECT_TRUE (pixelIs (image, margin + 114, margin + 12, p().inset));
}

TEST_P (GalleryTest, IconAndCloseButtons)
{
    const auto make = [] (int style, bool on)
    {
        auto button = std::make_unique<IconButton>();
        // A plus sign whose strokes cross at the centre of the button. The centre pixel therefore
        // tests the glyph, and a pixel 4 px from the left edge tests the fill beside it.
        button->glyph = IconButton::glyphFromSvg ("M12 5v14 M5 12h14");
        button->stroked = true;
        button->style = style;
        button->toggledOn = on;
        button->setSize (32, 32);
        return button;
    };
    auto plain = make (IconButton::plain, false);
    auto filled = make (IconButton::filledAccent, false);
    auto toggled = make (IconButton::toggle, true);
    auto disabled = make (IconButton::filledAccent, false);
    disabled->setEnabled (false);
    CloseButton close;
    close.setSize (18, 18);
    Stage stage ({ plain.get(), filled.get(), toggled.get(), disabled.get(), &close });

    const auto image = looktest::snapshot (stage, named ("icon-buttons"));
    // The snapshot is of the whole stage, so a widget's position within the stage is also its
    // position in the image.
    const auto at = [] (const juce::Component& c)
    {
        return c.getPosition();
    };
    // The plain style paints no fill, so the stage shows through.
    EXPECT_TRUE (pixelIs (image, at (*plain).x + 4, at (*plain).y + 16, p().background));
    EXPECT_TRUE (pixelIs (image, at (*filled).x + 4, at (*filled).y + 16, p().accent));
    EXPECT_TRUE (pixelIs (image, at (*filled).x + 16, at (*filled).y + 16, juce::Colours::white, 40));
    // The tint's strength differs between the themes, so the expected alpha does too.
    EXPECT_TRUE (pixelIs (image, at (*toggled).x + 4, at (*toggled).y + 16, onBackground (p().accent.withAlpha (p().isDark ? 0.14f : 0.10f)), 2));
    EXPECT_TRUE (pixelIs (image, at (*disabled).x + 4, at (*disabled).y + 16, onBackground (p().accent.withAlpha (0.4f)), 2));
    EXPECT_FALSE (close.getWantsKeyboardFocus());
}

TEST_P (GalleryTest, ComboBoxesAndMenus)
{
    juce::ComboBox box, off;
    for (auto* combo : { &box, &off })
    {
        combo->setLookAndFeel (&combolnf::lookAndFeel());
        // Item ids count from 1 because a combo box uses 0 for nothing selected.
        combo->addItemList ({ "Stereo", "Left", "Right" }, 1);
        combo->setSelectedId (1, juce::dontSendNotification);
        combo->setSize (160, 26);
    }
    off.setEnabled (false);
    Stage stage ({ &box, &off });

    const auto image = looktest::snapshot (stage, named ("combo-box"));
    EXPECT_TRUE (pixelIs (image, margin + 4, margin + 13, p().inset));
    // x = 148 of 160 falls on the arrow, which changes colour when the box is disabled; the fill
    // at x = 4 does not change.
    EXPECT_TRUE (pixelIs (image, margin + 148, margin + 12, p().textSecondary, 8));
    EXPECT_TRUE (pixelIs (image, off.getX() + 148, off.getY() + 12, p().textDim, 8));
    EXPECT_TRUE (pixelIs (image, off.getX() + 4, off.getY() + 13, p().inset));
    EXPECT_EQ (combolnf::lookAndFeel().getMenuWindowFlags(), 0);

    const auto menu = drawn (180, 90, [] (juce::Graphics& g)
                             { combolnf::lookAndFeel().drawPopupMenuBackground (g, 180, 90); });
    looktest::keep (menu, named ("menu-background"));
    EXPECT_TRUE (pixelIs (menu, margin + 90, margin + 45, p().surface));
    // The look and feel is shared by both theme runs, so its menu colours have to follow the theme
    // and not stay as they were when it was first used.
    EXPECT_EQ (combolnf::lookAndFeel().findColour (juce::PopupMenu::textColourId), p().text);

    // Detaches both boxes from the shared look and feel before they go out of scope. The checks
    // above are EXPECTs, which do not return early, so this runs even after a failure; an ASSERT
    // there would skip it.
    for (auto* combo : { &box, &off })
        combo->setLookAndFeel (nullptr);
}

TEST_P (GalleryTest, TextButtons)
{
    juce::TextButton plain ("Cancel"), primary ("Save"), disabled ("Start Recording"), unmarked ("Rescan"),
        longCaption ("A caption far longer than its button");
    // The property's value counts, not its presence: the button marked false must look like the
    // one with no property at all.
    primary.getProperties().set (btnlnf::primaryProperty, true);
    disabled.getProperties().set (btnlnf::primaryProperty, true);
    unmarked.getProperties().set (btnlnf::primaryProperty, false);
    disabled.setEnabled (false);
    for (auto* b : { &plain, &primary, &disabled, &unmarked, &longCaption })
    {
        b->setLookAndFeel (&btnlnf::lookAndFeel());
        b->setSize (110, 28);
    }
    Stage stage ({ &plain, &primary, &disabled, &unmarked, &longCaption });

    const auto image = looktest::snapshot (stage, named ("text-buttons"));
    const auto left = [&] (const juce::Component& c, int dx)
    {
        return juce::Point<int> (c.getX() + dx, c.getY() + 14);
    };
    EXPECT_TRUE (pixelIs (image, left (plain, 4).x, left (plain, 4).y, p().inset));
    EXPECT_TRUE (pixelIs (image, left (unmarked, 4).x, left (unmarked, 4).y, p().inset));
    EXPECT_TRUE (pixelIs (image, left (primary, 4).x, left (primary, 4).y, p().accent));
    // A disabled primary button: a faded fill inside a full-strength accent outline.
    EXPECT_TRUE (pixelIs (image, left (disabled, 4).x, left (disabled, 4).y, onBackground (p().accent.withAlpha (0.4f)), 2));
    // dx = 0 is on the outline and dx = 4 is inside it, so the two samples tell a faded fill from
    // a button faded as a whole.
    EXPECT_TRUE (pixelIs (image, left (disabled, 0).x, left (disabled, 0).y, p().accent, 3));
    // The font stays at 12 even for a button 60 px high.
    EXPECT_EQ (btnlnf::lookAndFeel().getTextButtonFont (plain, 60).getHeight(), 12.0f);

    for (auto* b : { &plain, &primary, &disabled, &unmarked, &longCaption })
        b->setLookAndFeel (nullptr);
}

TEST_P (GalleryTest, Tooltips)
{
    auto& look = apptooltip::lookAndFeel();
    // A tooltip is passed around as a plain string, so titles and notes are encoded into it and
    // the look and feel unpacks them. The names below run parallel to these texts, and the loop's
    // limit of 4 must match both.
    const juce::String texts[] = {
        "Collapse panel",
        apptooltip::encodeTitle ("Gain", "Gain: 3.00 dB\nMakeup: 0.00 dB"),
        apptooltip::encodeNote (false, "Cut the cough here"),
        apptooltip::encodeNote (true, "Breath noise between 0:12.4 and 0:13.1; a gentle gate would hide it."),
    };
    const char* names[] = { "tooltip-plain", "tooltip-titled", "tooltip-user-note", "tooltip-agent-note" };

    for (int i = 0; i < 4; ++i)
    {
        // Only the size is used. Measuring and drawing get the same string, so the image is
        // exactly as large as the tooltip asks to be.
        const auto bounds = look.getTooltipBounds (texts[i], { 100, 100 }, { 0, 0, 1920, 1080 });
        const auto image = drawn (bounds.getWidth(), bounds.getHeight(),
                                  [&] (juce::Graphics& g)
                                  { look.drawTooltip (g, texts[i], bounds.getWidth(), bounds.getHeight()); });
        looktest::keep (image, named (names[i]));
        // 4 px in from the left at half height is still clear of the text, so all four kinds must
        // show the bare surface there.
        EXPECT_TRUE (pixelIs (image, margin + 4, margin + bounds.getHeight() / 2, p().surface)) << names[i];
    }
}

TEST_P (GalleryTest, SideDockAndHandle)
{
    // A component can have only one parent, so each panel gets its own three panes.
    juce::Component panes[2][3];
    SidePanel expanded (SidePanel::Side::right), collapsed (SidePanel::Side::left);
    expanded.setSize (300, 160);
    collapsed.setSize (30, 160);
    int set = 0;
    for (auto* panel : { &expanded, &collapsed })
    {
        panel->addPane ("Agent", &panes[set][0]);
        panel->addPane ("Effect", &panes[set][1]);
        panel->addPane ("Snippets", &panes[set][2]);
        panel->setActiveIndex (0);
        ++set;
    }
    // Collapsed last, because setActiveIndex() expands the panel again.
    collapsed.setCollapsed (true);
    SidebarResizer handle;
    handle.setSize (6, 160);
    Stage stage ({ &expanded, &collapsed, &handle });

    const auto image = looktest::snapshot (stage, named ("side-dock"));
    EXPECT_TRUE (pixelIs (image, margin + 2, margin + 2, p().chrome));
    // The buttons take 60 px of the 300 px strip, which leaves three tabs of 80 px. x = 40 is in
    // the first and x = 120 in the second. Row 35 is the strip's last, where the active tab has an
    // accent line and the others the hairline.
    EXPECT_TRUE (pixelIs (image, margin + 40, margin + 35, p().accent)); // under the active tab
    EXPECT_TRUE (pixelIs (image, margin + 120, margin + 35, p().chrome.overlaidWith (p().hairline), 1));
    EXPECT_TRUE (pixelIs (image, collapsed.getX() + 2, collapsed.getY() + 100, p().chrome));
    // The left dock has its hairline on the right edge, x = 29 of 30, facing the documents.
    EXPECT_TRUE (pixelIs (image, collapsed.getX() + 29, collapsed.getY() + 100, p().chrome.overlaidWith (p().hairline), 1));
    EXPECT_TRUE (pixelIs (image, handle.getX() + 1, handle.getY() + 10, p().surface));
}

TEST_P (GalleryTest, EffectPicker)
{
    EffectPickerPanel picker;
    picker.setSize (332, 330);
    picker.setModel (pickerModel());
    Stage stage ({ &picker });

    const auto image = looktest::snapshot (stage, named ("effect-picker"));
    EXPECT_EQ (image.getHeight(), 330 + 2 * margin);
    // x = 20 is on the card, which starts at 16, but still left of the search field at 28.
    EXPECT_TRUE (pixelIs (image, margin + 20, margin + 60, p().surface));
    // The list starts at (16, 96) with 30 px rows, so + 15 is the middle of the first header and +
    // 45 the middle of the first item. x = 250 is far enough right to miss the header's name.
    EXPECT_TRUE (pixelIs (image, margin + 16 + 250, margin + 96 + 15, p().inset));  // a group header
    EXPECT_TRUE (pixelIs (image, margin + 16 + 10, margin + 96 + 45, p().surface)); // an item row
}

TEST_P (GalleryTest, StatusRowAndScrim)
{
    StatusBar status;
    status.setSize (700, 30);
    status.setInfoText ("48.0 kHz  |  24-bit  |  Stereo  |  93.250 s");
    status.setSelection (true, "12.000 - 14.500 s", "2.500 s");
    RenderProgressBar rendering;
    rendering.setSize (RenderProgressBar::preferredWidth, 30);
    // A fixed phase makes the image repeatable. With 0.5 the moving accent covers x = 114, while x
    // = 70 shows the bare track.
    rendering.setPhase (0.5f);
    OverlayScrim scrim;
    scrim.setSize (200, 60);
    Stage stage ({ &status, &rendering, &scrim });

    const auto image = looktest::snapshot (stage, named ("status-row"));
    EXPECT_TRUE (pixelIs (image, status.getX() + 3, status.getY() + 15, p().chrome));
    // The status row has its hairline on the top row of pixels, unlike the title bar, which has it
    // at the bottom.
    EXPECT_TRUE (pixelIs (image, status.getX() + 3, status.getY(), p().chrome.overlaidWith (p().hairline), 1));
    EXPECT_TRUE (pixelIs (image, rendering.getX() + 3, rendering.getY() + 3, p().chrome));
    EXPECT_TRUE (pixelIs (image, rendering.getX() + 114, rendering.getY() + 15, p().accent));
    EXPECT_TRUE (pixelIs (image, rendering.getX() + 70, rendering.getY() + 15, p().chrome.overlaidWith (p().hairline), 1));
    // The scrim darkens what lies behind it, here only the stage's background.
    EXPECT_TRUE (pixelIs (image, scrim.getX() + 100, scrim.getY() + 30, onBackground (juce::Colours::black.withAlpha (0.18f)), 1));
}

TEST_P (GalleryTest, LaneIcons)
{
    const auto image = drawn (120, 20, [] (juce::Graphics& g)
                              {
                                  laneicons::drawCheckbox (g, { 0.0f, 0.0f, 15.0f, 15.0f }, true);
                                  laneicons::drawCheckbox (g, { 25.0f, 0.0f, 13.0f, 13.0f }, false);
                                  laneicons::drawCheckbox (g, { 45.0f, 0.0f, 13.0f, 13.0f }, true);
                                  laneicons::drawTrashIcon (g, { 70.0f, 0.0f, 15.0f, 15.0f }, true);
                                  laneicons::drawTrashIcon (g, { 95.0f, 0.0f, 15.0f, 15.0f }, false); });
    looktest::keep (image, named ("lane-icons"));
    // A ticked box is filled, so a pixel just inside its left edge is accent. An unticked one
    // shows the background even at its centre.
    EXPECT_TRUE (pixelIs (image, margin + 1, margin + 7, p().accent));
    EXPECT_TRUE (pixelIs (image, margin + 25 + 6, margin + 6, p().background)); // off: outline only
    // The lid of an enabled trash can is drawn in the text colour, a disabled one in the dim.
    EXPECT_TRUE (pixelIs (image, margin + 70 + 7, margin + 3, p().text, 30));
    EXPECT_TRUE (pixelIs (image, margin + 95 + 7, margin + 3, p().textDim, 30));
}

// Runs each test of the suite twice. The last argument turns the parameter into the suffix of the
// test's name, which must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P (Themes, GalleryTest, ::testing::Values (true, false),
                          [] (const auto& themeParam)
                          { return themeParam.param ? "Dark" : "Light"; });
