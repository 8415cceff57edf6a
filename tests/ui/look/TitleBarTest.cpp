/*
 * Checks the title bar's layout, its two buttons and how it works with the theme setting and its
 * window. The bar's width places the buttons, and the title gets the room left of the account
 * button, giving up the file name when space runs out. The account state sets the button's
 * tooltip, style and colour. themeswitch::toggle joins the parts: it stores the choice in the
 * settings, switches the shared theme and colours the account button anew.
 */
#include "ui/look/TitleBar.h"
#include "services/AppSettings.h"
#include "tests/support/MessagePump.h"
#include "tests/ui/look/LookTestSupport.h"
#include "ui/look/ThemeManager.h"
#include "ui/look/ThemeSwitch.h"

namespace
{
using State = TitleBar::AccountState;

class TitleBarTest : public looktest::ThemedTest
{
protected:
    void SetUp() override
    {
        // The base class sets the theme and font, and an override has to call it itself.
        looktest::ThemedTest::SetUp();
        bar.setSize (1360, 44);
    }

    // Built with the fixture object, before SetUp runs, so it starts with the theme the previous
    // test left behind.
    TitleBar bar;
};
} // namespace

TEST_F (TitleBarTest, ButtonsSitAtTheRightEnd)
{
    // The toggle ends at 1274 + 74 = 1348, 12 px from the right edge, and the account button ends
    // 6 px before it. Both are centred in height: (44 - 26) / 2 = 9.
    EXPECT_EQ (bar.getThemeToggle().getBounds(), juce::Rectangle<int> (1274, 9, 74, 26));
    EXPECT_EQ (bar.getAccountButton().getBounds(), juce::Rectangle<int> (1242, 9, 26, 26));
    EXPECT_EQ (bar.getThemeToggle().getName(), "theme");
    EXPECT_EQ (bar.getAccountButton().getName(), "account");
}

TEST_F (TitleBarTest, AccountStatesConfigureTheButton)
{
    auto& button = bar.getAccountButton();
    EXPECT_EQ (button.getTooltip(), "Sign in to Dor EZ");
    EXPECT_EQ (button.style, IconButton::plain);
    EXPECT_FALSE (button.hasCustomColour);

    bar.setAccountState (State::signingIn, {});
    EXPECT_EQ (button.getTooltip(), juce::String::fromUTF8 ("Signing in… click to cancel"));
    EXPECT_EQ (button.style, IconButton::toggle);
    EXPECT_TRUE (button.toggledOn);
    // The button has to stay enabled while signing in, because a click on it is the way to cancel.
    EXPECT_TRUE (button.isEnabled());

    bar.setAccountState (State::signedIn, "Ada Lovelace");
    EXPECT_EQ (button.getTooltip(), "Signed in as Ada Lovelace");
    EXPECT_EQ (button.style, IconButton::plain);
    // The state before left toggledOn set, so signing in must clear it again.
    EXPECT_FALSE (button.toggledOn);
    EXPECT_TRUE (button.hasCustomColour);
    EXPECT_EQ (button.customColour, palette().accent);
}

TEST_F (TitleBarTest, ButtonsReportThroughTheCallbacks)
{
    int themeClicks = 0, accountClicks = 0;
    bar.onToggleTheme = [&]
    {
        ++themeClicks;
    };
    bar.onAccountClicked = [&]
    {
        ++accountClicks;
    };
    bar.getThemeToggle().triggerClick();
    bar.getAccountButton().triggerClick();
    // triggerClick posts the click to the message loop, so the callbacks run while it is pumped.
    testsupport::pumpMessages (20);
    EXPECT_EQ (themeClicks, 1);
    EXPECT_EQ (accountClicks, 1);
}

TEST_F (TitleBarTest, TitleIsCentredAndDropsTheFileNameWhenNarrow)
{
    auto layout = bar.layoutTitle();
    EXPECT_TRUE (layout.suffix.isEmpty()); // no file name: no dash
    // The block is the name plus 25 px, centred on the whole bar and not on the space left of the
    // buttons.
    EXPECT_EQ (layout.x, (1360 - (layout.nameWidth + 25)) / 2);
    EXPECT_EQ (layout.clipWidth, 1242 - 90);

    bar.setFileName ("Interview take 3.wav");
    layout = bar.layoutTitle();
    EXPECT_EQ (layout.suffix, juce::String::fromUTF8 ("  —  Interview take 3.wav"));
    EXPECT_GT (layout.suffixWidth, 0);

    // Narrow: the block moves left to end 8 px before the account button.
    bar.setSize (460, 44);
    layout = bar.layoutTitle();
    const auto block = layout.nameWidth + 25 + layout.suffixWidth;
    EXPECT_TRUE (layout.suffix.isNotEmpty());
    EXPECT_LE (layout.x + block, bar.getAccountButton().getX() - 8);
    // Further left than the centred position, which shows that the limit at the account button
    // moved the block.
    EXPECT_LT (layout.x, (460 - block) / 2);
    EXPECT_GE (layout.x, TitleBar::leftReserve);

    // Narrower: the name alone, never left of the reserve.
    bar.setSize (260, 44);
    layout = bar.layoutTitle();
    EXPECT_TRUE (layout.suffix.isEmpty());
    EXPECT_EQ (layout.suffixWidth, 0);
    // With no room for centring, the left reserve wins over the middle of the bar.
    EXPECT_EQ (layout.x, TitleBar::leftReserve);

    bar.setSize (100, 44);
    // The available width stops at 0 and does not turn negative.
    EXPECT_EQ (bar.layoutTitle().clipWidth, 0);
}

namespace
{
class ThemeSwitchTest : public TitleBarTest
{
protected:
    // Must stay declared before settings: it is needed to open them, and members are destroyed in
    // reverse order, so the folder is deleted after the settings object is gone.
    looktest::TempSettingsFile file { "theme" };
    std::unique_ptr<AppSettings> settings = file.open();
};
} // namespace

TEST_F (ThemeSwitchTest, ToggleStoresSwitchesAndRetintsTheAccount)
{
    bar.setAccountState (State::signedIn, "ada@example.com");
    ASSERT_EQ (bar.getAccountButton().customColour, Palette::darkTheme().accent);

    themeswitch::toggle (*settings, bar);
    EXPECT_FALSE (settings->isDarkTheme());
    EXPECT_FALSE (palette().isDark);
    // The button holds a colour value and not a link to the palette, so the switch has to set it
    // again.
    EXPECT_EQ (bar.getAccountButton().customColour, Palette::lightTheme().accent);
    EXPECT_EQ (bar.getAccountButton().getTooltip(), "Signed in as ada@example.com");

    // The setting is on disk: a new start applies it.
    const auto reread = file.open();
    // Puts the theme back to dark without touching the stored setting, so the light theme below
    // can come only from applySaved.
    useTheme (true);
    themeswitch::applySaved (*reread, bar);
    EXPECT_FALSE (palette().isDark);

    themeswitch::toggle (*settings, bar);
    EXPECT_TRUE (settings->isDarkTheme());
    EXPECT_TRUE (palette().isDark);
    EXPECT_EQ (bar.getAccountButton().customColour, Palette::darkTheme().accent);
}

TEST_F (TitleBarTest, DoubleClickTogglesFullScreenOfItsWindow)
{
    juce::DocumentWindow window ("DOR EZ", juce::Colours::black, 0, false);
    // The bar belongs to the fixture, so the window must not own it; false keeps the window from
    // resizing to its content.
    window.setContentNonOwned (&bar, false);
    window.setBounds (50, 50, 800, 400);
    // Full screen is a state of the native window, so the window needs its peer before the double
    // click.
    window.addToDesktop();
    window.setVisible (true);

    bar.mouseDoubleClick (looktest::mouseAt (bar, { 400.0f, 20.0f }));
    EXPECT_TRUE (window.isFullScreen());
    bar.mouseDoubleClick (looktest::mouseAt (bar, { 400.0f, 20.0f }));
    EXPECT_FALSE (window.isFullScreen());

    // Detaches the bar while both still exist; the window is destroyed at the end of the test and
    // the bar later.
    window.clearContentComponent();
}
