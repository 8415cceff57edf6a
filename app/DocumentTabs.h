#pragma once

#include "app/TabsLookAndFeel.h"
#include "ui/look/IconButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The tabbed middle of the main window: one tab per open document, each page an EditorTab that
// the tabs own. The tabs only present and report; the main component adds and removes tabs,
// hands out stable ids and re-targets everything when the current tab changes.
//
// Removing a tab: JUCE deletes the page before the bar picks the next current tab, so a
// document must be let go by everything that points at it (the audio engine, panes, change
// listeners) before its tab goes. Remove tabs with removeTabSafely, which calls
// onAboutToRemoveTab while the page is still alive, then deletes the page; the bar's choice of
// the next current tab then arrives through onCurrentTabChanged as usual.
class DocumentTabs : public juce::TabbedComponent,
                     public juce::ComponentListener
{
public:
    static constexpr int tabBarDepth = 38;
    static constexpr int plusButtonSize = 26;

    DocumentTabs();
    ~DocumentTabs() override;

    std::function<void()> onCurrentTabChanged;
    // The close cross of a tab was clicked. Unset: the tab is removed at once (removeTabSafely).
    std::function<void (int tabIndex)> onCloseTab;
    std::function<void()> onNewTab;
    // Called by removeTabSafely with the index of the tab about to go, its page still alive.
    std::function<void (int tabIndex)> onAboutToRemoveTab;

    // Removes a tab whose page may still be referred to: onAboutToRemoveTab first, then the
    // toolkit's removeTab. An index out of range does nothing.
    void removeTabSafely (int tabIndex);

    // The stable id the next new EditorTab takes; ids are never reused.
    int nextTabId = 1;

    TabsLookAndFeel& getTabsLook() noexcept { return look; }
    IconButton& getNewTabButton() noexcept { return plusButton; }

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void currentTabChanged (int newCurrentTabIndex, const juce::String& newCurrentTabName) override;
    juce::TabBarButton* createTabButton (const juce::String& tabName, int tabIndex) override;
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void componentChildrenChanged (juce::Component&) override;

private:
    void placeNewTabButton();
    void closeClicked (juce::Component::SafePointer<juce::TabBarButton> button);

    TabsLookAndFeel look;
    IconButton plusButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DocumentTabs)
};
