// The account button, the theme toggle and the release notice as the main component shows
// them, against a local stand-in for the account and release services.
#include "services/UrlOpener.h"
#include "tests/app/MainTestSupport.h"
#include "tests/services/FakeAccountServer.h"
#include "tests/support/MessagePump.h"
#include "ui/look/MessageBoxes.h"
#include "ui/look/ThemeManager.h"

#include <nlohmann/json.hpp>
#include <thread>

namespace
{
using apptest::BoxAnswers;
using apptest::MainTest;
using State = TitleBar::AccountState;

// The user's browser: takes the sign-in address from the opener and, when told to, visits the
// loopback listener the way the sign-in page sends it there, with a ticket.
class Browser
{
public:
    // Stands in for the system's URL opener as long as this object lives. With opens false the
    // address is still recorded, but the opener reports failure, as when no browser can be
    // started.
    explicit Browser (bool opens = true)
        : replacement ([this, opens] (const juce::String& url)
                       {
                           // Shares its lock with urls(), so an address can be recorded on one
                           // thread while the test polls from another.
                           std::lock_guard<std::mutex> guard (lock);
                           opened.add (url);
                           return opens; })
    {
    }

    // Destroying a std::thread that is still joinable ends the process, so the visits are waited
    // for here.
    ~Browser()
    {
        for (auto& visit : visits)
            visit.join();
    }

    // Returns a copy made under the lock, which the caller can then read freely.
    juce::StringArray urls() const
    {
        std::lock_guard<std::mutex> guard (lock);
        return opened;
    }

    // Needs an address to have been opened already, and uses the latest one. It takes the port and
    // state from the query: with port=5000 and state=abc, the ticket "ticket-ok" gives a request
    // for /callback?ticket=ticket-ok&state=abc on port 5000 of this machine.
    void visitWithTicket (const juce::String& ticket)
    {
        const juce::URL url (urls()[urls().size() - 1]);
        auto value = [&url] (const juce::String& name)
        {
            // JUCE keeps names and values in two arrays of the same order, so the index of the
            // name finds its value.
            return url.getParameterValues()[url.getParameterNames().indexOf (name)];
        };
        const auto port = value ("port").getIntValue();
        const auto target = "/callback?ticket=" + ticket + "&state=" + value ("state");
        // Runs on its own thread so the test can go on pumping messages while the socket waits.
        // The captures are copies because the locals are gone once this function returns.
        visits.emplace_back ([port, target]
                             {
                                 juce::StreamingSocket socket;
                                 // A listener that no longer exists ends the visit quietly; the
                                 // test of a cancelled sign-in relies on that.
                                 if (! socket.connect ("127.0.0.1", port, 2000))
                                     return;
                                 const auto request = "GET " + target.toStdString() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
                                 socket.write (request.data(), (int) request.size());
                                 char page[4096];
                                 // Reads the page and throws it away until the other side closes
                                 // or nothing comes for five seconds, so the socket is not closed
                                 // before the reply has been sent.
                                 while (socket.waitUntilReady (true, 5000) > 0 && socket.read (page, sizeof (page), false) > 0)
                                 {
                                 } });
    }

private:
    mutable std::mutex lock;
    juce::StringArray opened;
    std::vector<std::thread> visits;
    // Declared last, so it is set up after the lock and the list its callback uses and is removed
    // before they are destroyed.
    UrlOpener::ScopedReplacement replacement;
};

// Runs the main component against a local server. The tests share the account client with the
// component, so they can still question it after the component is gone.
class MainAccountTest : public MainTest
{
protected:
    // The component starts first and its client is then swapped for one that talks to the local
    // server. The new secret store is empty, so there is no earlier sign-in to restore.
    MainComponent& startSignedOut()
    {
        auto& main = start();
        client = std::make_shared<AuthClient> (server.config(), std::make_unique<MemorySecretStore>());
        client->setSignInWaitLimit (10000);
        main.replaceAuthClient (client);
        return main;
    }

    static juce::String tooltip (MainComponent& main) { return main.getTitleBar().getAccountButton().getTooltip(); }

    // What the account button's click calls, without waiting for a posted click.
    static void click (MainComponent& main)
    {
        main.getTitleBar().onAccountClicked();
        testsupport::pumpMessages (5);
    }

    // Gives up after ten seconds and returns false, so the caller has to check the result.
    static bool waitForState (MainComponent& main, State state)
    {
        return looktest::runUntil ([&]
                                   { return main.getTitleBar().getAccountState() == state; },
                                   10000);
    }

    // The address must have been opened before the visit, which reads port and state from it.
    // Waiting for exactly one address means the Browser passed in has to be a fresh one. The
    // ASSERT macros return from this helper, which is why it returns void.
    void signIn (MainComponent& main, Browser& browser)
    {
        click (main);
        ASSERT_TRUE (looktest::runUntil ([&]
                                         { return browser.urls().size() == 1; },
                                         5000));
        browser.visitWithTicket ("ticket-ok");
        ASSERT_TRUE (waitForState (main, State::signedIn));
    }

    // The title bar as this account state shows it, in both themes (ending dark).
    static void shoot (MainComponent& main, const juce::String& state)
    {
        for (const bool dark : { false, true })
        {
            useTheme (dark);
            main.getTitleBar().setDark (dark);
            looktest::snapshot (main.getTitleBar(), "title-account-" + state + "-" + looktest::themeName());
        }
    }

    // A finished call may have posted its result to the message thread, so messages are pumped
    // once more before the caller looks at what came of it.
    bool waitForCalls (MainComponent& main)
    {
        const bool ended = looktest::runUntil ([&]
                                               { return main.getBackgroundCalls().running() == 0; },
                                               10000);
        testsupport::pumpMessages (30);
        return ended;
    }

    // Declared before the client, so it outlives the fixture's own hold on it.
    FakeAccountServer server;
    std::shared_ptr<AuthClient> client;
};

// Relies on starting in the dark theme: the first toggle gives light, the restart has to read that
// back, and the second toggle gives dark again.
TEST_F (MainTest, TheThemeToggleSwitchesStoresAndSurvivesARestart)
{
    auto& main = start();
    main.getTitleBar().onToggleTheme();
    EXPECT_FALSE (ThemeManager::getInstance().palette.isDark);
    EXPECT_FALSE (main.getSettings().isDarkTheme());

    // From here on the test goes through component, because main refers to the one from before the
    // restart.
    EXPECT_FALSE (restart().getSettings().isDarkTheme());
    EXPECT_FALSE (ThemeManager::getInstance().palette.isDark);

    component->getTitleBar().onToggleTheme();
    EXPECT_TRUE (ThemeManager::getInstance().palette.isDark);
    EXPECT_TRUE (component->getSettings().isDarkTheme());
}

// Walks one status through a first notice, a repeat, a newer version and a required update,
// counting the boxes: 1, still 1, 2 and then 3.
TEST_F (MainTest, AnAvailableUpdateIsAnnouncedOncePerVersion)
{
    auto& main = start();
    std::vector<MessageBoxes::Box> asked;
    // Captured by reference, so the test can press another button later without installing a new
    // responder.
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
    // The stored version is what keeps the next notice for 0.2.0 quiet.
    EXPECT_EQ (main.getSettings().getLayoutString ("release.nudgedVersion", {}), "0.2.0");

    // The same version says nothing again; a newer one does, and "Later" opens nothing.
    main.showReleaseNotice (status);
    // Set for the 0.3.0 notice. No messages are pumped between the two calls, so a wrongly
    // repeated box for 0.2.0 would show up as a third one in the count below.
    answer = 1;
    status.latestVersion = "0.3.0";
    main.showReleaseNotice (status);
    testsupport::pumpMessages (30);
    EXPECT_EQ (asked.size(), 2u);
    EXPECT_EQ (opened.size(), 1);
    // Choosing "Later" counts as having been told, so this version is remembered as well.
    EXPECT_EQ (main.getSettings().getLayoutString ("release.nudgedVersion", {}), "0.3.0");

    // A status with neither flag shows nothing; a required update always asks.
    main.showReleaseNotice ({});
    // updateAvailable is still true and 0.3.0 was already announced, so this also shows that a
    // required update comes first and takes no notice of the remembered version.
    status.updateRequired = true;
    main.showReleaseNotice (status);
    testsupport::pumpMessages (30);
    ASSERT_EQ (asked.size(), 3u);
    EXPECT_EQ (asked[2].title, "Update required");
    EXPECT_EQ (asked[2].message, "This version of DOR EZ is no longer supported. Please download the latest version to continue.");
    EXPECT_EQ (asked[2].buttons, juce::StringArray ({ "Download & Quit", "Quit" }));
}
// Follows one account through the whole round: signed out, signing in, signed in, the menu,
// feedback and signing out. The title bar, the tooltip and the client are checked along the way.
TEST_F (MainAccountTest, TheAccountButtonSignsInThroughTheBrowserAndOutFromItsMenu)
{
    auto& main = startSignedOut();
    Browser browser;
    BoxAnswers boxes (0);
    EXPECT_EQ (main.getTitleBar().getAccountState(), State::signedOut);
    EXPECT_EQ (tooltip (main), "Sign in to Dor EZ");
    shoot (main, "signed-out");

    click (main);
    // Stays like this until the listener is visited, which leaves time to take the pictures and
    // wait for the address.
    EXPECT_EQ (main.getTitleBar().getAccountState(), State::signingIn);
    EXPECT_EQ (tooltip (main), juce::String::fromUTF8 ("Signing in… click to cancel"));
    shoot (main, "signing-in");
    ASSERT_TRUE (looktest::runUntil ([&]
                                     { return browser.urls().size() == 1; },
                                     5000));
    // Just the beginning is compared, since the query after it carries the port and state of this
    // attempt.
    EXPECT_TRUE (browser.urls()[0].startsWith (server.config().webBase + "/auth/desktop?"));

    browser.visitWithTicket ("ticket-ok");
    ASSERT_TRUE (waitForState (main, State::signedIn));
    EXPECT_EQ (tooltip (main), "Signed in as Ada");
    EXPECT_TRUE (main.getTitleBar().getAccountButton().hasCustomColour);
    EXPECT_EQ (main.getTitleBar().getAccountButton().customColour, ThemeManager::getInstance().palette.accent);
    shoot (main, "signed-in");
    EXPECT_TRUE (boxes.asked.empty());

    // The menu: the account as its header, then "Send Feedback…" (2) and "Sign Out" (1).
    std::vector<std::pair<int, juce::String>> items;
    // The menu is built and read without being shown, so its contents do not depend on a window
    // being in front.
    const auto menu = main.accountMenu();
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        // Folds the kinds of item into one number: -1 for a header, 0 for a separator, otherwise
        // the item's own id.
        items.emplace_back (item.isSectionHeader ? -1 : (item.isSeparator ? 0 : item.itemID), item.text);
    }
    const std::vector<std::pair<int, juce::String>> expected {
        { -1, "Ada" }, { 0, "" }, { 2, juce::String::fromUTF8 ("Send Feedback…") }, { 1, "Sign Out" }
    };
    EXPECT_EQ (items, expected);

    // A click opens it (checked before any message: a menu of a window that is not in front
    // closes itself at its first tick); dismissing it changes nothing.
    main.getTitleBar().onAccountClicked();
    // JUCE returns true here if a menu was open, which is the proof that the click opened one.
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    testsupport::pumpMessages (20);
    EXPECT_EQ (main.getTitleBar().getAccountState(), State::signedIn);

    AuthClient* feedbackFor = nullptr;
    // Takes the place of whatever would open the feedback form and notes which account it was
    // given.
    main.feedbackOpener = [&] (AuthClient& account)
    {
        feedbackFor = &account;
    };
    main.accountMenuChosen (MainComponent::accountMenuSendFeedback);
    EXPECT_EQ (feedbackFor, client.get());
    // Sending feedback must leave the user signed in.
    EXPECT_TRUE (client->isSignedIn());

    main.accountMenuChosen (MainComponent::accountMenuSignOut);
    // Checked without pumping messages: signing out takes effect inside the call.
    EXPECT_FALSE (client->isSignedIn());
    EXPECT_EQ (main.getTitleBar().getAccountState(), State::signedOut);
    EXPECT_FALSE (main.getTitleBar().getAccountButton().hasCustomColour);
}

// Signs in first, because the button carries the accent tint in that state and the tint has to
// follow the theme.
TEST_F (MainAccountTest, TheThemeToggleReachesEveryViewAndTheAccountTint)
{
    auto& main = startSignedOut();
    Browser browser;
    signIn (main, browser);
    main.newFile();
    // A second tab, so that one of the two is not in front when the theme changes.
    main.newFile();
    ASSERT_EQ (main.getTabs().getNumTabs(), 2);

    // JUCE posts this click instead of handling it at once, so the messages pumped next are what
    // carry it out.
    main.getTitleBar().getThemeToggle().triggerClick();
    testsupport::pumpMessages (20);
    const auto& light = ThemeManager::getInstance().palette;
    ASSERT_FALSE (light.isDark);
    EXPECT_FALSE (main.getSettings().isDarkTheme());
    EXPECT_EQ (main.getTitleBar().getAccountButton().customColour, light.accent);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ (apptest::tabAt (main, i)->hScroll.findColour (juce::ScrollBar::thumbColourId), light.accent) << i;
    // Saved at once: the file on disk already says so.
    EXPECT_FALSE (AppSettings().isDarkTheme());
}

// Runs the whole check against the server, one case after another on the same component, so the
// version remembered in one case is still there in the next.
TEST_F (MainAccountTest, TheReleaseCheckAsksTheAccountServicesAndShowsOneOfTwoNotices)
{
    auto& main = startSignedOut();
    juce::StringArray opened;
    UrlOpener::ScopedReplacement browser ([&] (const juce::String& url)
                                          {
                                              opened.add (url);
                                              return true; });
    // The status is the HTTP code and the answer is the index of the button pressed. An empty
    // title means no box is expected, and opened lists the addresses that should reach the
    // browser.
    struct Case
    {
        int status;
        std::string result;
        int answer;
        juce::String title;
        juce::StringArray buttons;
        juce::StringArray opened;
    };
    // The first button opens an https address but not a file or ftp one, even though it was
    // pressed. The two available updates carry different versions because a repeat of the first
    // would be kept quiet.
    const std::vector<Case> cases {
        { 200, R"({"updateRequired":true,"updateAvailable":true,"latestVersion":"0.9.0","downloadUrl":"https://example.com/get"})", 0, "Update required", { "Download & Quit", "Quit" }, { "https://example.com/get" } },
        { 200, R"({"updateRequired":true,"downloadUrl":"file:///etc/passwd"})", 0, "Update required", { "Download & Quit", "Quit" }, {} },
        { 200, R"({"updateRequired":true,"downloadUrl":"https://example.com/get"})", 1, "Update required", { "Download & Quit", "Quit" }, {} },
        { 200, R"({"updateAvailable":true,"latestVersion":"0.2.0","downloadUrl":"https://example.com/get"})", 1, "Update available", { "Download", "Later" }, {} },
        { 200, R"({"updateAvailable":true,"latestVersion":"0.2.1","downloadUrl":"ftp://example.com/get"})", 0, "Update available", { "Download", "Later" }, {} },
        { 200, R"({"updateAvailable":false,"latestVersion":"0.1.1"})", 0, {}, {}, {} },
        { 500, R"({})", 0, {}, {}, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.result);
        opened.clear();
        // A new set of answers for each case, so the boxes counted below belong to this case
        // alone; the opened addresses are cleared for the same reason.
        BoxAnswers boxes (c.answer);
        // A successful result is wrapped the way the service sends it, so
        // {"updateAvailable":false} would travel as {"result":{"updateAvailable":false}}. An error
        // body is sent as it stands.
        server.answer ("getReleaseStatus", { c.status, c.status == 200 ? R"({"result":)" + c.result + "}" : c.result });
        // The server keeps its requests across cases, so the check is for one more than before and
        // not for a total.
        const auto before = server.requestsTo ("getReleaseStatus").size();
        main.startReleaseCheck();
        ASSERT_TRUE (waitForCalls (main));
        EXPECT_EQ (server.requestsTo ("getReleaseStatus").size(), before + 1);
        if (c.title.isEmpty())
        {
            EXPECT_TRUE (boxes.asked.empty());
            continue;
        }
        ASSERT_EQ (boxes.asked.size(), 1u);
        EXPECT_EQ (boxes.asked[0].title, c.title);
        EXPECT_EQ (boxes.asked[0].buttons, c.buttons);
        EXPECT_EQ (opened, c.opened);
    }
    // Each available version was remembered as it was answered.
    EXPECT_EQ (main.getSettings().getLayoutString ("release.nudgedVersion", {}), "0.2.1");
}

// Destroys the component while two calls are waiting on the server, and checks that it neither
// waits for them nor reacts to them afterwards.
TEST_F (MainAccountTest, QuittingDuringTheStartUpCallsReturnsAtOnce)
{
    auto& main = start();
    auto store = std::make_unique<MemorySecretStore>();
    // The stored token gives the start-up an earlier sign-in to restore, so that it has a reason
    // to call the token service.
    store->setSecret (AuthClient::refreshTokenKey, "refresh-1");
    client = std::make_shared<AuthClient> (server.config(), std::move (store));
    main.replaceAuthClient (client);
    BoxAnswers boxes (0);
    // The services hold every answer back far longer than anyone waits for a quit.
    server.answer ("getReleaseStatus", { 200, R"({"result":{"updateRequired":true}})", "application/json", 60000 });
    server.answer ("token", { 200, "{}", "application/json", 60000 });
    main.startAccountTasks();
    main.startReleaseCheck();
    // At least one request must have reached the server, so that the quit meets a call that is
    // really under way.
    ASSERT_TRUE (looktest::runUntil ([&]
                                     { return server.requestCount() >= 1; },
                                     5000));
    EXPECT_EQ (main.getBackgroundCalls().running(), 2);

    const auto started = juce::Time::getMillisecondCounterHiRes();
    component.reset();
    // Far below the 60 seconds the answers are held, so waiting for even one of them would fail
    // here.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 2500.0);
    // Gives anything posted late a chance to run. The held release answer asks for an update, and
    // no box may come of it now.
    testsupport::pumpMessages (30);
    EXPECT_TRUE (boxes.asked.empty());
    EXPECT_FALSE (client->isSignedIn());
}

TEST_F (MainAccountTest, AnAccountWithoutANameShowsItsEmail)
{
    // Has to be in place before signIn, which is when the client asks for it. The token's expiry
    // is put an hour ahead so that it counts as current.
    server.answer ("accounts:signInWithCustomToken",
                   { 200, nlohmann::json { { "idToken", makeIdToken ("user-2", "bo@example.com", "", nowSeconds() + 3600) }, { "refreshToken", "refresh-1" }, { "expiresIn", "3600" } }.dump() });
    auto& main = startSignedOut();
    Browser browser;
    signIn (main, browser);
    EXPECT_EQ (tooltip (main), "Signed in as bo@example.com");
    const auto menu = main.accountMenu();
    // The iterator stands before the first item, so next() has to be called before getItem(). The
    // first item is the header with the account.
    juce::PopupMenu::MenuItemIterator it (menu);
    ASSERT_TRUE (it.next());
    EXPECT_EQ (it.getItem().text, "bo@example.com");
}

// Tries two kinds of late arrival after a cancel: a browser that still visits the listener, and a
// result that was already on its way.
TEST_F (MainAccountTest, ACancelledSignInStaysSignedOutWhateverArrivesLater)
{
    auto& main = startSignedOut();
    Browser browser;
    BoxAnswers boxes (0);
    click (main);
    // Kept from before the cancel, so the test can later deliver a result in the name of this
    // attempt.
    const auto cancelled = main.getSignInAttempt();
    ASSERT_TRUE (looktest::runUntil ([&]
                                     { return browser.urls().size() == 1; },
                                     5000));
    // A click while signing in cancels.
    click (main);
    EXPECT_EQ (main.getTitleBar().getAccountState(), State::signedOut);
    EXPECT_FALSE (client->isSigningIn());

    // The browser completes anyway: the listener is gone and nothing changes.
    browser.visitWithTicket ("ticket-ok");
    testsupport::pumpMessages (300);
    EXPECT_EQ (main.getTitleBar().getAccountState(), State::signedOut);
    EXPECT_FALSE (client->isSignedIn());

    // A failure the cancelled attempt had already posted says nothing, even while a newer
    // sign-in runs.
    click (main);
    // Called directly with the old attempt. It must be told apart from the running one, or it
    // would end the newer sign-in and show its message.
    main.signInFinished (cancelled, false, "late");
    EXPECT_EQ (main.getTitleBar().getAccountState(), State::signingIn);
    // Cancels the second attempt too, so the test ends signed out.
    click (main);
    testsupport::pumpMessages (30);
    EXPECT_TRUE (boxes.asked.empty());
    EXPECT_EQ (main.getTitleBar().getAccountState(), State::signedOut);
}

// The opener reports failure, so the attempt ends by itself without any visit to the listener.
TEST_F (MainAccountTest, AFailedSignInSaysWhyInASignInBox)
{
    auto& main = startSignedOut();
    Browser browser (false);
    BoxAnswers boxes (0);
    click (main);
    ASSERT_TRUE (looktest::runUntil ([&]
                                     { return ! boxes.asked.empty(); },
                                     5000));
    // The button is already back to signed out by the time the box is up.
    EXPECT_EQ (main.getTitleBar().getAccountState(), State::signedOut);
    EXPECT_EQ (boxes.asked[0].title, "Sign in");
    EXPECT_EQ (boxes.asked[0].message, "Could not open your browser.");
    EXPECT_EQ (boxes.asked[0].icon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ (boxes.asked[0].associatedComponent, &main);
}

TEST_F (MainAccountTest, ASignInEndingWithoutAMessageSaysItDidNotComplete)
{
    auto& main = startSignedOut();
    Browser browser;
    BoxAnswers boxes (0);
    click (main);
    // Uses the current attempt, so unlike the late result in the cancel test this one is accepted.
    // It brings no message, and the box has to fall back on a general sentence.
    main.signInFinished (main.getSignInAttempt(), false, {});
    testsupport::pumpMessages (30);
    EXPECT_EQ (main.getTitleBar().getAccountState(), State::signedOut);
    ASSERT_EQ (boxes.asked.size(), 1u);
    EXPECT_EQ (boxes.asked[0].title, "Sign in");
    EXPECT_EQ (boxes.asked[0].message, "Sign-in did not complete.");
}
} // namespace
