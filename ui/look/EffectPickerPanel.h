#pragma once

#include "ui/look/IconButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// The searchable popover for adding an effect: a card titled "Add effect" with a close cross,
// a search field and a scrolling list of collapsible groups. The owner supplies the groups
// (every item is a command id with its label) and hears which id was picked.
class EffectPickerPanel : public juce::Component
{
public:
    struct Item
    {
        int commandId = 0;
        juce::String label;
    };

    struct Group
    {
        juce::String name;
        std::vector<Item> items;
    };

    static constexpr int cardMargin = 16; // transparent, so clicks there reach what lies below

    // The rows of the picker: a header per group, then its items while it is open.
    class List : public juce::Component
    {
    public:
        static constexpr int rowHeight = 30;

        struct Row
        {
            enum Kind
            {
                headerRow = 0,
                itemRow = 1
            };
            int kind = headerRow;
            int group = 0;
            int item = -1; // -1 for a header
        };

        std::function<void (int commandId)> onItemPicked;
        // The number of rows changed because a group was opened or closed.
        std::function<void()> onRowsChanged;

        // Replaces the groups; every group starts open.
        void setModel (std::vector<Group> newGroups);
        // The search text, already trimmed and lower-cased; empty shows everything.
        void setFilter (const juce::String& newFilter);
        void rebuild();

        const std::vector<Row>& getRows() const { return rows; }
        int getNumRows() const { return (int) rows.size(); }
        bool isGroupOpen (int group) const;
        // The command id of the first item row, or -1 when no item is shown.
        int firstItemCommandId() const;
        int rowAt (int y) const;
        int getHoveredRow() const { return hoveredRow; }

        void paint (juce::Graphics&) override;
        void mouseMove (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;

    private:
        void paintItem (juce::Graphics&, const Row&, int y, bool hovered) const;
        void paintHeader (juce::Graphics&, const Row&, int y) const;

        std::vector<Group> groups;
        std::vector<bool> expanded;
        std::vector<Row> rows;
        juce::String filter;
        int hoveredRow = -1;
    };

    EffectPickerPanel();

    std::function<void (int commandId)> onPick;
    std::function<void()> onDismiss;

    // Shows new groups, all open, with the search cleared. Called before each showing.
    void setModel (std::vector<Group> groups);
    void applySearchColours();

    List& getList() { return list; }
    juce::TextEditor& getSearchField() { return searchField; }
    IconButton& getCloseButton() { return closeButton; }
    juce::Viewport& getViewport() { return viewport; }

    bool hitTest (int x, int y) override;
    bool keyPressed (const juce::KeyPress&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void applyScrollBarColours();
    void searchChanged();
    void sizeList();

    juce::Viewport viewport;
    List list;
    juce::TextEditor searchField;
    IconButton closeButton;
    int themeSeen = -1; // the dark flag the scroll-bar colours were set for

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectPickerPanel)
};
