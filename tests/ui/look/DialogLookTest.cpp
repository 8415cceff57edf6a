// JUCE's own message boxes and file chooser window, drawn in the program's palette in both
// themes; screens kept for review.
#include "tests/support/TempFolder.h"
#include "tests/ui/look/LookTestSupport.h"
#include "ui/look/AppLookAndFeel.h"
#include "ui/look/MessageBoxes.h"

namespace
{
// Opens JUCE's real windows on the desktop, finds them there by type and compares pixels of their
// pictures with the palette.
class DialogLook : public looktest::ThemedTest
{
protected:
    void TearDown() override
    {
        // After a failed ASSERT a window can still be open. Dropping the chooser closes its
        // window, and an alert is dismissed with result 0.
        chooser.reset();
        if (auto* alert = shown<juce::AlertWindow>())
            alert->exitModalState (0);
        // The windows may be deleted by a later message, so the loop runs until both kinds are
        // gone, before the folder and the theme are taken away.
        looktest::runUntil ([]
                            { return shown<juce::AlertWindow>() == nullptr && shown<juce::FileChooserDialogBox>() == nullptr; });
        folder.deleteRecursively();
        looktest::ThemedTest::TearDown();
    }

    // JUCE creates these windows itself and hands out no pointer, so they are looked up among the
    // desktop's components. A hidden one does not count, and null means that none is showing.
    template <typename Window>
    static Window* shown()
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* window = dynamic_cast<Window*> (desktop.getComponent (i)); window != nullptr && window->isVisible())
                return window;
        return nullptr;
    }

    // Looks at direct children only, which is enough for an alert; the chooser nests its buttons
    // deeper and is searched recursively in its own test.
    static std::vector<juce::TextButton*> buttonsOf (juce::Component& parent)
    {
        std::vector<juce::TextButton*> buttons;
        for (auto* child : parent.getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*> (child))
                buttons.push_back (button);
        return buttons;
    }

    // How many pixels of a rectangle are (nearly) the colour.
    static int countPixels (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 24)
    {
        int count = 0;
        // Clipped to the picture, so a band reaching past its edge reads no pixels from outside.
        area = area.getIntersection (image.getBounds());
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (looktest::pixelIs (image, x, y, colour, tolerance))
                    ++count;
        return count;
    }

    // Declared before the chooser and so destroyed after it: the look is still in place while the
    // chooser goes.
    applook::ScopedDefault look;
    juce::File folder = testsignals::makeTempFolder ("dorez-dialogs");
    std::unique_ptr<juce::FileChooser> chooser;
};
} // namespace

TEST_F (DialogLook, MessageBoxesTakeThePaletteAndKeepTheirTextClearOfTheIcon)
{
    for (bool dark : { true, false })
    {
        useTheme (dark);
        SCOPED_TRACE (looktest::themeName());
        // -1 stands for no answer yet, because 0 is already a valid one, the first button.
        int answer = -1;
        MessageBoxes::show ({ juce::MessageBoxIconType::WarningIcon, "Unsaved changes", "\"interview take 3.wav\" has changes that are not saved. Save them before closing the tab?", { "Save", "Don't Save", "Cancel" } },
                            [&] (int index)
                            { answer = index; });

        juce::AlertWindow* alert = nullptr;
        // The pointer is fetched inside the condition, so once the wait succeeds it points at the
        // window that was found.
        ASSERT_TRUE (looktest::runUntil ([&]
                                         { return (alert = shown<juce::AlertWindow>()) != nullptr; }));
        EXPECT_EQ (alert->getName(), "Unsaved changes");
        const auto image = looktest::snapshot (*alert, "message-box-" + looktest::themeName());
        const auto& p = palette();

        // The surface of the theme, with its outline at the edge.
        EXPECT_TRUE (looktest::pixelIs (image, alert->getWidth() - 8, 8, p.surface));
        // The expected edge is the border laid over the surface, which is also right when the
        // border colour is partly transparent.
        EXPECT_TRUE (looktest::pixelIs (image, 0, alert->getHeight() / 2, p.surface.overlaidWith (p.border)));

        // A small icon left of the text; the title's glyphs in the text colour beside it, and
        // nothing but glyphs and surface there.
        const auto icon = applook::LookAndFeel::alertIconArea (*alert);
        const auto text = applook::LookAndFeel::alertTextOrigin (*alert);
        EXPECT_EQ (icon.getWidth(), applook::LookAndFeel::alertIconSize);
        EXPECT_LT (icon.getRight(), text.x);
        const juce::Rectangle<int> titleBand (text.x, text.y, alert->getWidth() - text.x - 8, 18);
        // Smoothed glyph edges blend into the background, so a wide tolerance and a floor of 20
        // pixels show that text was drawn without tying the test to one font.
        EXPECT_GT (countPixels (image, titleBand, p.text, 40), 20);
        EXPECT_EQ (countPixels (image, titleBand, juce::Colour (0xffe8a33d), 30), 0);
        // Not a trace of the framework's red triangle anywhere.
        int reddish = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (const auto c = image.getPixelAt (x, y); c.getRed() > 100 && 2 * c.getGreen() < c.getRed())
                    ++reddish;
        EXPECT_EQ (reddish, 0);

        // The buttons in one row under the text, inside the box, in the order given.
        const auto buttons = buttonsOf (*alert);
        ASSERT_EQ (buttons.size(), 3u);
        const char* names[] = { "Save", "Don't Save", "Cancel" };
        for (size_t i = 0; i < buttons.size(); ++i)
        {
            EXPECT_EQ (buttons[i]->getButtonText(), names[i]);
            EXPECT_TRUE (alert->getLocalBounds().reduced (8).contains (buttons[i]->getBounds()));
            // The 30 pixels below the title leave room for the message, so buttons drawn over the
            // text would fail here.
            EXPECT_GT (buttons[i]->getY(), titleBand.getBottom() + 30);
            if (i > 0)
            {
                // Starting beyond the previous button's right edge proves both the order and that
                // no two overlap.
                EXPECT_GT (buttons[i]->getX(), buttons[i - 1]->getRight());
            }
        }

        // The answer still comes back as the index of the button.
        buttons[2]->triggerClick();
        // The click is delivered by a later message, so the callback has not run yet when
        // triggerClick returns.
        ASSERT_TRUE (looktest::runUntil ([&]
                                         { return answer >= 0; }));
        EXPECT_EQ (answer, 2);
        // The box has to be gone before the next pass, or shown would find this one again and the
        // light theme would be checked against a dark window.
        looktest::runUntil ([this]
                            { return shown<juce::AlertWindow>() == nullptr; });
    }
}

TEST_F (DialogLook, TheFallbackChooserWindowTakesThePalette)
{
    folder.getChildFile ("Recordings").createDirectory();
    // Two names match the "*.qel" filter given to the chooser below and one does not.
    for (const auto* name : { "interview.qel", "podcast intro.qel", "notes.txt" })
        folder.getChildFile (name).replaceWithText ("x");

    for (bool dark : { true, false })
    {
        useTheme (dark);
        SCOPED_TRACE (looktest::themeName());
        // The window JUCE shows where the desktop offers no chooser of its own.
        chooser = std::make_unique<juce::FileChooser> ("Save Project As", folder.getChildFile ("untitled.qel"), "*.qel", false);
        // The chooser has to live as long as its window, so it is a member, which also lets
        // TearDown close it after a failed check. The answer does not matter here, so the callback
        // is empty.
        chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles,
                              [] (const juce::FileChooser&) {});

        juce::FileChooserDialogBox* box = nullptr;
        ASSERT_TRUE (looktest::runUntil ([&]
                                         { return (box = shown<juce::FileChooserDialogBox>()) != nullptr; }));
        // The condition is never met, so this simply runs the message loop for its full time, and
        // the result is ignored.
        looktest::runUntil ([]
                            { return false; },
                            300); // the folder's listing arrives from a thread
        EXPECT_EQ (box->getName(), "Save Project As");
        const auto image = looktest::snapshot (*box, "chooser-dialog-" + looktest::themeName());
        const auto& p = palette();

        EXPECT_EQ (box->getBackgroundColour(), p.surface);
        EXPECT_TRUE (looktest::pixelIs (image, box->getWidth() - 6, 6, p.surface));
        // The title is drawn in the top 40 rows, so enough text-coloured pixels there show that it
        // took the palette.
        EXPECT_GT (countPixels (image, image.getBounds().removeFromTop (40), p.text, 40), 20);

        juce::StringArray captions;
        juce::ListBox* list = nullptr;
        // A std::function because the lambda calls itself by name. It walks the whole tree depth
        // first, since the buttons and the list sit inside nested components, and keeps the first
        // list box it meets.
        std::function<void (juce::Component&)> collect = [&] (juce::Component& c)
        {
            for (auto* child : c.getChildren())
            {
                if (auto* button = dynamic_cast<juce::TextButton*> (child))
                    captions.add (button->getButtonText());
                if (auto* listBox = dynamic_cast<juce::ListBox*> (child); listBox != nullptr && list == nullptr)
                    list = listBox;
                collect (*child);
            }
        };
        collect (*box);
        // The file list on the inset colour, its bottom half empty.
        ASSERT_NE (list, nullptr);
        // The picture has the chooser window's coordinates, so the list's own bounds are converted
        // before a pixel is read.
        const auto listArea = box->getLocalArea (list, list->getLocalBounds());
        EXPECT_TRUE (looktest::pixelIs (image, listArea.getCentreX(), listArea.getBottom() - 20, p.inset));
        EXPECT_TRUE (captions.contains ("Save"));
        EXPECT_TRUE (captions.contains ("Cancel"));

        // Closes the window and waits until it is gone, so the next theme's search cannot pick up
        // the old one.
        chooser.reset();
        looktest::runUntil ([]
                            { return shown<juce::FileChooserDialogBox>() == nullptr; });
    }
}
