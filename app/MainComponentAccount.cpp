// The main component's account button, theme toggle and release notice.
#include "app/MainComponent.h"
#include "services/ReleaseClient.h"
#include "services/UrlOpener.h"
#include "ui/look/MessageBoxes.h"
#include "ui/look/ThemeManager.h"

void MainComponent::toggleTheme()
{
    const auto dark = ! ThemeManager::getInstance().palette.isDark;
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
    // The sign-in flow and the account menu come with the account work.
}

void MainComponent::startReleaseCheck()
{
    if (! backgroundTasksEnabled())
        return;

    auto* app = juce::JUCEApplicationBase::getInstance();
    const auto version = app != nullptr ? app->getApplicationVersion() : juce::String ("0.1.1");
    juce::Thread::launch ([weak = juce::WeakReference<MainComponent> (this), version]
                          {
                              auto status = qel::release::check (version);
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
    // Tests and offline runs start no account or release calls.
    return juce::SystemStats::getEnvironmentVariable ("DOREZ_NO_NETWORK", {}).isEmpty();
}
