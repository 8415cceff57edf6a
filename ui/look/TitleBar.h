#pragma once

#include "ui/look/IconButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The bar at the top of the main window: the logo and name with the current file's name, the
// account button and the light/dark toggle. Dragging it moves the window; a double-click
// toggles full screen.
class TitleBar : public juce::Component
{
public:
    enum class AccountState
    {
        signedOut = 0,
        signingIn = 1,
        signedIn = 2
    };

    // Kept free at the left end for the menu bar, at least this wide.
    static constexpr int leftReserve = 82;

    // The switch between the two themes, labelled with the theme a click switches to.
    class ThemeToggle : public juce::Button
    {
    public:
        ThemeToggle();

    protected:
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    };

    TitleBar();

    std::function<void()> onToggleTheme;
    std::function<void()> onAccountClicked;

    void setFileName (const juce::String& name);

    // Widens the free left end to fit what the owner places there (never below leftReserve).
    void setLeftReserve (int width);
    int getLeftReserve() const noexcept { return reserve; }
    void setAccountState (AccountState state, const juce::String& text);

    // Call after ThemeManager::setDark so a signed-in account button takes the new accent.
    void setDark (bool dark);

    AccountState getAccountState() const { return accountState; }
    IconButton& getAccountButton() { return accountButton; }
    ThemeToggle& getThemeToggle() { return themeToggle; }

    // Where the logo, name and file name go for the current size and file name.
    struct TitleLayout
    {
        int x = 0;           // left edge of the logo
        int nameWidth = 0;   // whole pixels
        int suffixWidth = 0; // 0 when the file name is not shown
        int clipWidth = 0;   // the title is clipped to (getLeftReserve(), 0, clipWidth, height)
        juce::String suffix; // "  —  " and the file name, or empty
    };
    TitleLayout layoutTitle() const;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

private:
    void paintLogo (juce::Graphics&, juce::Rectangle<float> square) const;

    juce::String fileName;
    int reserve = leftReserve;
    ThemeToggle themeToggle;
    IconButton accountButton { "account" };
    AccountState accountState = AccountState::signedOut;
    juce::String accountText;
    juce::ComponentDragger windowDragger;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TitleBar)
};
