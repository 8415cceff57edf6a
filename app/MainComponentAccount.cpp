// The main component's account button, theme toggle and release notice, and the account and
// release calls behind them.
#include "app/MainComponent.h"
#include "services/ReleaseClient.h"
#include "services/UrlOpener.h"
#include "ui/dialogs/FeedbackDialog.h"
#include "ui/look/ComboLookAndFeel.h"
#include "ui/look/MessageBoxes.h"
#include "ui/look/ThemeManager.h"

void MainComponent::toggleTheme()
{
    const auto dark = ! ThemeManager::getInstance().palette.isDark;
    // Saved first, so the choice survives a crash right after the click; the title bar comes
    // after the palette so that a signed-in button takes the new accent.
    settings.setDarkTheme (dark);
    ThemeManager::getInstance().setDark (dark);
    titleBar.setDark (dark);
}

void MainComponent::refreshAccountButton()
{
    const auto session = authClient->session();
    const auto state = signingIn ? TitleBar::AccountState::signingIn
                                 : (authClient->isSignedIn() ? TitleBar::AccountState::signedIn : TitleBar::AccountState::signedOut);
    titleBar.setAccountState (state, session.displayName.isNotEmpty() ? session.displayName : session.email);
}

void MainComponent::accountClicked()
{
    if (signingIn)
    {
        // A result the cancelled sign-in may already have posted now belongs to an old attempt.
        ++signInAttempt;
        signingIn = false;
        authClient->cancelSignIn();
        refreshAccountButton();
        return;
    }

    if (authClient->isSignedIn())
    {
        accountMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&titleBar.getAccountButton()),
                                     [weak = juce::WeakReference<MainComponent> (this)] (int result)
                                     {
                                         if (auto* main = weak.get())
                                             main->accountMenuChosen (result);
                                     });
        return;
    }

    signingIn = true;
    const auto attempt = ++signInAttempt;
    refreshAccountButton();

    AuthClient::SignInCallbacks callbacks;
    callbacks.onFinished = [weak = juce::WeakReference<MainComponent> (this), attempt] (bool ok, const juce::String& message)
    {
        juce::MessageManager::callAsync ([weak, attempt, ok, message]
                                         {
                                             if (auto* main = weak.get())
                                                 main->signInFinished (attempt, ok, message); });
    };
    authClient->signInWithBrowser (std::move (callbacks));
}

juce::PopupMenu MainComponent::accountMenu() const
{
    const auto session = authClient->session();
    juce::PopupMenu menu;
    menu.setLookAndFeel (&combolnf::lookAndFeel());
    menu.addSectionHeader (session.displayName.isNotEmpty() ? session.displayName : session.email);
    menu.addSeparator();
    menu.addItem (accountMenuSendFeedback, juce::String::fromUTF8 ("Send Feedback…"));
    menu.addItem (accountMenuSignOut, "Sign Out");
    return menu;
}

void MainComponent::accountMenuChosen (int result)
{
    if (result == accountMenuSignOut)
    {
        authClient->signOut();
        refreshAccountButton();
    }
    else if (result == accountMenuSendFeedback)
    {
        if (feedbackOpener)
            feedbackOpener (*authClient);
        else
            FeedbackDialog::show (*authClient);
    }
}

void MainComponent::signInFinished (int attempt, bool ok, const juce::String& message)
{
    // A cancelled or replaced sign-in changes nothing and says nothing.
    if (attempt != signInAttempt)
        return;

    signingIn = false;
    refreshAccountButton();
    if (! ok)
        MessageBoxes::showWarning ("Sign in", message.isNotEmpty() ? message : juce::String ("Sign-in did not complete."), this);
}

void MainComponent::replaceAuthClient (std::shared_ptr<AuthClient> client)
{
    authClient->cancelSignIn();
    authClient = std::move (client);
    ++signInAttempt;
    signingIn = false;
    refreshAccountButton();
}

void MainComponent::startAccountTasks()
{
    // Restoring the sign-in and recording the install block on the network; the answer comes
    // back to the message thread only while this component still exists.
    backgroundCalls.launch ([weak = juce::WeakReference<MainComponent> (this), client = authClient, installId = settings.installId()] (const std::atomic<bool>&)
                            {
                                client->restoreSession();
                                client->recordInstall (installId);
                                juce::MessageManager::callAsync ([weak]
                                                                 {
                                                                     if (auto* main = weak.get())
                                                                         main->refreshAccountButton();
                                                                 }); });
}

void MainComponent::stopAccountCalls()
{
    // The sign-in thread stops at once; the others give up their transfers within about a
    // second, and one that outlives the wait only finds this component gone.
    authClient->cancelSignIn();
    authClient->abortCalls();
    backgroundCalls.abortAndWait (BackgroundCalls::defaultWaitMs);
}

void MainComponent::startReleaseCheck()
{
    auto* app = juce::JUCEApplicationBase::getInstance();
    const auto version = app != nullptr ? app->getApplicationVersion() : juce::String ("0.1.1");
    // The release service lives with the account services: the same configuration applies.
    backgroundCalls.launch ([weak = juce::WeakReference<MainComponent> (this), version, config = authClient->getConfig()] (const std::atomic<bool>& abort)
                            {
                                auto status = qel::release::check (version, config, &abort);
                                if (! status.ok)
                                    return;
                                juce::MessageManager::callAsync ([weak, status]
                                                                 {
                                                                     if (auto* main = weak.get())
                                                                         main->showReleaseNotice (status);
                                                                 }); });
}

void MainComponent::showReleaseNotice (const qel::release::Status& status)
{
    if (status.updateRequired)
    {
        MessageBoxes::Box box;
        box.icon = juce::MessageBoxIconType::WarningIcon;
        box.title = "Update required";
        box.message = status.message.isNotEmpty()
            ? status.message
            : juce::String ("This version of DOR EZ is no longer supported. Please download the latest version to continue.");
        box.buttons = { "Download & Quit", "Quit" };
        box.associatedComponent = this;
        MessageBoxes::show (box,
                            [url = status.downloadUrl] (int result)
                            {
                                // The opener takes http and https addresses only.
                                if (result == 0 && url.isNotEmpty())
                                    UrlOpener::open (url);
                                if (auto* app = juce::JUCEApplicationBase::getInstance())
                                    app->systemRequestedQuit();
                            });
        return;
    }

    if (! status.updateAvailable)
        return;
    if (status.latestVersion.isNotEmpty() && status.latestVersion == settings.getLayoutString ("release.nudgedVersion", {}))
        return;

    MessageBoxes::Box box;
    box.icon = juce::MessageBoxIconType::InfoIcon;
    box.title = "Update available";
    box.message = "DOR EZ " + status.latestVersion + " is available.";
    if (status.releaseNotes.isNotEmpty())
        box.message << "\n\n"
                    << status.releaseNotes;
    box.buttons = { "Download", "Later" };
    box.associatedComponent = this;
    MessageBoxes::show (box,
                        [weak = juce::WeakReference<MainComponent> (this), url = status.downloadUrl, latest = status.latestVersion] (int result)
                        {
                            if (result == 0 && url.isNotEmpty())
                                UrlOpener::open (url);
                            // One version is announced once.
                            if (auto* main = weak.get(); main != nullptr && latest.isNotEmpty())
                                main->settings.setLayoutString ("release.nudgedVersion", latest);
                        });
}

bool MainComponent::backgroundTasksEnabled()
{
    // Tests and offline runs start no account or release calls at start-up.
    return juce::SystemStats::getEnvironmentVariable ("DOREZ_NO_NETWORK", {}).isEmpty();
}
