/*
 * Opens four of the menu bar's menus as real popup windows, in the dark and then the light theme,
 * and takes a snapshot of each. The fixture prepares one command state and a small desktop
 * component for the menus to open at. For each menu, the test waits until its window is up, takes
 * the picture, dismisses the window and waits until it is gone, so that the next search cannot
 * find the previous menu.
 */
#include "app/MainMenus.h"
#include "tests/app/CommandsFixture.h"
#include "tests/ui/look/LookTestSupport.h"
#include "ui/look/ComboLookAndFeel.h"

namespace
{
// The menus as the menu bar opens them, in both themes, kept as screens for review.
class MenuScreens : public looktest::ThemedTest
{
protected:
    void SetUp() override
    {
        looktest::ThemedTest::SetUp();
        anchor.setBounds (40, 40, 60, 24);
        anchor.addToDesktop (0);
        anchor.setVisible (true);

        host.state = apptest::withAudio();
        host.state.canUndo = true;
        host.state.undoName = "Fade In";
        host.state.hasSelection = true;
    }

    void TearDown() override
    {
        // Dismissed menus close through the message loop, so the wait comes before the anchor they
        // were opened at leaves the desktop.
        juce::PopupMenu::dismissAllActiveMenus();
        looktest::runUntil ([this]
                            { return openMenuWindow() == nullptr; });
        anchor.removeFromDesktop();
        looktest::ThemedTest::TearDown();
    }

    // Takes the first visible always-on-top desktop component other than the anchor, so no other
    // such window may be open during these tests.
    juce::Component* openMenuWindow() const
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = desktop.getComponent (i); c != &anchor && c->isVisible() && c->isAlwaysOnTop())
                return c;
        return nullptr;
    }

    juce::Image screen (int index, const juce::String& name)
    {
        const juce::Array<juce::PluginDescription> none;
        MainMenus::build (index, host.state, host.manager, none)
            .showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&anchor));
        juce::Component* window = nullptr;
        // The menu opens asynchronously; a window without height has not been laid out yet and
        // would give an empty picture.
        EXPECT_TRUE (looktest::runUntil ([&]
                                         { return (window = openMenuWindow()) != nullptr && window->getHeight() > 0; }));
        if (window == nullptr)
            return {};
        EXPECT_EQ (&window->getLookAndFeel(), static_cast<juce::LookAndFeel*> (&combolnf::lookAndFeel()));
        auto image = looktest::snapshot (*window, "menu-" + name + "-" + looktest::themeName());
        juce::PopupMenu::dismissAllActiveMenus();
        looktest::runUntil ([this]
                            { return openMenuWindow() == nullptr; });
        return image;
    }

    juce::Component anchor;
    apptest::CommandHost host;
};
} // namespace

TEST_F (MenuScreens, FileEditEffectsAndHelpInBothThemes)
{
    for (bool dark : { true, false })
    {
        useTheme (dark);
        const std::pair<int, const char*> menus[] = { { MainMenus::fileMenu, "file" }, { MainMenus::editMenu, "edit" }, { MainMenus::effectsMenu, "effects" }, { MainMenus::helpMenu, "help" } };
        for (const auto& [index, name] : menus)
        {
            SCOPED_TRACE (name);
            const auto image = screen (index, name);
            ASSERT_TRUE (image.isValid());
            EXPECT_TRUE (looktest::pixelIs (image, image.getWidth() / 2, 3, palette().surface, 8));
        }
    }
}
