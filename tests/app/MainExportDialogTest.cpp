// File → Export Audio… opens the export dialog in a window of the active document; the window
// closes with its tab and with the program.
#include "tests/app/MainTestSupport.h"
#include "ui/dialogs/ExportDialog.h"
#include "ui/dialogs/FloatingWindow.h"

namespace
{
using apptest::MainTest;
using apptest::openNow;
using apptest::tabAt;

// The dash is spelled as UTF-8 bytes and wrapped in CharPointer_UTF8 because a juce::String built
// from a plain char literal expects ASCII.
juce::String title (const juce::String& name)
{
    return juce::String (juce::CharPointer_UTF8 ("Export Audio \xe2\x80\x94 ")) + name;
}
} // namespace

TEST_F (MainTest, ExportWindowsCloseWithTheirTabAndWithTheProgram)
{
    auto& main = start();
    openNow (main, writeWav ("first.wav", 0.5));
    openNow (main, writeWav ("second.wav", 0.5));
    ASSERT_EQ (main.getTabs().getNumTabs(), 2);
    auto* first = &tabAt (main, 0)->document;
    auto* second = &tabAt (main, 1)->document;

    // The file opened last is the tab in front, so this window must belong to second.
    main.doCommand (CommandIds::exportAudio);
    ASSERT_EQ (FloatingWindow::registry().size(), 1);
    EXPECT_EQ (FloatingWindow::registry()[0]->owner, second);
    EXPECT_EQ (FloatingWindow::registry()[0]->getName(), title ("second.wav"));
    EXPECT_NE (dynamic_cast<ExportDialog*> (FloatingWindow::registry()[0]->getContentComponent()), nullptr);

    main.getTabs().setCurrentTabIndex (0);
    main.doCommand (CommandIds::exportAudio);
    // Asking again for the same document opens another window instead of raising the open one: 1
    // for second plus 2 for first makes 3.
    main.doCommand (CommandIds::exportAudio);
    ASSERT_EQ (FloatingWindow::registry().size(), 3);

    // Both of first's windows must be gone as soon as this returns, since no messages are pumped
    // before the count: 3 - 2 = 1.
    main.closeTabAt (0);
    ASSERT_EQ (FloatingWindow::registry().size(), 1);
    EXPECT_EQ (FloatingWindow::registry()[0]->owner, second);
    juce::ignoreUnused (first);

    // The window of second is still open here, so the empty registry shows that quitting closes
    // it.
    stop();
    EXPECT_TRUE (FloatingWindow::registry().isEmpty());
}
