// The theme toggle and the release notice as the main component shows them.
#include "services/UrlOpener.h"
#include "tests/app/MainTestSupport.h"
#include "tests/support/MessagePump.h"
#include "ui/look/MessageBoxes.h"
#include "ui/look/ThemeManager.h"

namespace
{
using apptest::MainTest;

TEST_F (MainTest, TheThemeToggleSwitchesStoresAndSurvivesARestart)
{
    auto& main = start();
    main.getTitleBar().onToggleTheme();
    EXPECT_FALSE (ThemeManager::getInstance().palette.isDark);
    EXPECT_FALSE (main.getSettings().isDarkTheme());

    EXPECT_FALSE (restart().getSettings().isDarkTheme());
    EXPECT_FALSE (ThemeManager::getInstance().palette.isDark);

    component->getTitleBar().onToggleTheme();
    EXPECT_TRUE (ThemeManager::getInstance().palette.isDark);
    EXPECT_TRUE (component->getSettings().isDarkTheme());
}

TEST_F (MainTest, AnAvailableUpdateIsAnnouncedOncePerVersion)
{
    auto& main = start();
    std::vector<MessageBoxes::Box> asked;
    int answer = 0;
    MessageBoxes::ScopedResponder boxes ([&] (const MessageBoxes::Box& box)
                                         {
                                             asked.push_back (box);
                                             return answer; });
    juce::StringArray opened;
    UrlOpener::ScopedReplacement browser ([&] (const juce::String& url)
                                          {
                                              opened.add (url);
                                              return true; });

    qel::release::Status status;
    status.ok = true;
    status.updateAvailable = true;
    status.latestVersion = "0.2.0";
    status.downloadUrl = "https://example.com/get";
    status.releaseNotes = "Faster.";
    main.showReleaseNotice (status);
    testsupport::pumpMessages (30);
    ASSERT_EQ (asked.size(), 1u);
    EXPECT_EQ (asked[0].title, "Update available");
    EXPECT_EQ (asked[0].message, "DOR EZ 0.2.0 is available.\n\nFaster.");
    EXPECT_EQ (asked[0].buttons, juce::StringArray ({ "Download", "Later" }));
    EXPECT_EQ (opened, juce::StringArray ({ "https://example.com/get" }));
    EXPECT_EQ (main.getSettings().getLayoutString ("release.nudgedVersion", {}), "0.2.0");

    // The same version says nothing again; a newer one does, and "Later" opens nothing.
    main.showReleaseNotice (status);
    answer = 1;
    status.latestVersion = "0.3.0";
    main.showReleaseNotice (status);
    testsupport::pumpMessages (30);
    EXPECT_EQ (asked.size(), 2u);
    EXPECT_EQ (opened.size(), 1);
    EXPECT_EQ (main.getSettings().getLayoutString ("release.nudgedVersion", {}), "0.3.0");

    // A status with neither flag shows nothing; a required update always asks.
    main.showReleaseNotice ({});
    status.updateRequired = true;
    main.showReleaseNotice (status);
    testsupport::pumpMessages (30);
    ASSERT_EQ (asked.size(), 3u);
    EXPECT_EQ (asked[2].title, "Update required");
    EXPECT_EQ (asked[2].message, "This version of DOR EZ is no longer supported. Please download the latest version to continue.");
    EXPECT_EQ (asked[2].buttons, juce::StringArray ({ "Download & Quit", "Quit" }));
}
} // namespace
