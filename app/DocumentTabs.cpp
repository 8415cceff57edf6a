/*
 * Puts a close cross on each tab and a plus button after the last one, and passes clicks on
 * through callbacks. A cross click is posted, finds its tab's index again and goes to onCloseTab,
 * or to removeTabSafely where that is unset. The plus button is a child of this component, not of
 * the bar, so it is placed anew whenever the bar moves, resizes or changes its children.
 */
#include "app/DocumentTabs.h"

#include "app/EditorTab.h"
#include "ui/look/CloseButton.h"
#include "ui/look/ThemeManager.h"

DocumentTabs::DocumentTabs()
    : juce::TabbedComponent (juce::TabbedButtonBar::TabsAtTop)
{
    setTabBarDepth (tabBarDepth);
    setOutline (0);

    // Asked by index at drawing time; a page that is no EditorTab shows as not dirty.
    look.isTabDirty = [this] (int index)
    {
        auto* page = dynamic_cast<EditorTab*> (getTabContentComponent (index));
        return page != nullptr && page->document.dirty;
    };
    getTabbedButtonBar().setLookAndFeel (&look);
    getTabbedButtonBar().addComponentListener (this);

    plusButton.glyph = IconButton::glyphFromSvg ("M12 5v14 M5 12h14");
    plusButton.stroked = true;
    plusButton.glyphScale = 0.5f;
    plusButton.onClick = [this]
    {
        if (onNewTab)
            onNewTab();
    };
    addAndMakeVisible (plusButton);
}

DocumentTabs::~DocumentTabs()
{
    getTabbedButtonBar().removeComponentListener (this);
    // The bar belongs to the base class and outlives the look, a member destroyed before it, so
    // the bar must drop its pointer here.
    getTabbedButtonBar().setLookAndFeel (nullptr);
}

void DocumentTabs::removeTabSafely (int tabIndex)
{
    if (! juce::isPositiveAndBelow (tabIndex, getNumTabs()))
        return;
    if (onAboutToRemoveTab)
        onAboutToRemoveTab (tabIndex);
    // The callback may have removed tabs itself; only a tab that is still there goes.
    if (juce::isPositiveAndBelow (tabIndex, getNumTabs()))
        removeTab (tabIndex);
}

void DocumentTabs::paint (juce::Graphics& g)
{
    g.fillAll (ThemeManager::getInstance().palette.canvas);
}

void DocumentTabs::paintOverChildren (juce::Graphics& g)
{
    g.setColour (ThemeManager::getInstance().palette.hairline);
    // Drawn over the children so that the tabs cannot cover it: the bottom row of the bar, y = 37
    // of 38.
    g.fillRect (0, tabBarDepth - 1, getWidth(), 1);
}

void DocumentTabs::resized()
{
    // The base class lays out the bar first; the plus button's place is read from it.
    juce::TabbedComponent::resized();
    placeNewTabButton();
}

void DocumentTabs::currentTabChanged (int, const juce::String&)
{
    if (onCurrentTabChanged)
        onCurrentTabChanged();
}

juce::TabBarButton* DocumentTabs::createTabButton (const juce::String& tabName, int)
{
    auto* button = new juce::TabBarButton (tabName, getTabbedButtonBar());
    auto* cross = new CloseButton();
    cross->setSize (18, 18);
    // The tab may be removed by other means between the click and the posted call, so only a weak
    // pointer travels.
    juce::Component::SafePointer<juce::TabBarButton> weakButton (button);
    cross->onClick = [this, weakButton]
    {
        // Posted: the tab (and this cross with it) must not go inside the cross's own click.
        juce::Component::SafePointer<DocumentTabs> weakTabs (this);
        juce::MessageManager::callAsync ([weakTabs, weakButton]
                                         {
                                             if (weakTabs != nullptr)
                                                 weakTabs->closeClicked (weakButton); });
    };
    // The tab button takes ownership of the cross.
    button->setExtraComponent (cross, juce::TabBarButton::afterText);
    return button;
}

void DocumentTabs::closeClicked (juce::Component::SafePointer<juce::TabBarButton> button)
{
    if (button == nullptr)
        return;
    // Looked up now, not at the click: tabs closed in between shift the indexes.
    const int index = button->getIndex();
    if (index < 0)
        return;
    if (onCloseTab)
        onCloseTab (index);
    else
        removeTabSafely (index);
}

void DocumentTabs::componentMovedOrResized (juce::Component&, bool, bool)
{
    placeNewTabButton();
}

void DocumentTabs::componentChildrenChanged (juce::Component&)
{
    placeNewTabButton();
}

void DocumentTabs::placeNewTabButton()
{
    auto& bar = getTabbedButtonBar();
    int x = 6;
    if (const int count = bar.getNumTabs(); count > 0)
        if (auto* last = bar.getTabButton (count - 1))
            x = bar.getX() + last->getRight() + 4;
    // (38 - 26) / 2 + 2 = 8: two pixels below the centre.
    const int y = (tabBarDepth - plusButtonSize) / 2 + 2;
    plusButton.setBounds (x, y, plusButtonSize, plusButtonSize);
}
