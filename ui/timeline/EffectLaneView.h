#pragma once

#include "ui/timeline/SwimLane.h"

#include <functional>
#include <vector>

// The swim lane of a document's effect stack: one bar per placed effect over the region it
// works on, grouped by channel ("All" and one group per channel of a multi-channel document)
// and, inside a group, in stack order from top to bottom. A bar is switched with its check
// box, moved, trimmed, dragged onto another channel group or onto another effect's row to take
// its place in the stack, and its context menu makes an effect-chain snippet.
class EffectLaneView : public SwimLane
{
public:
    static constexpr int checkboxWidget = 0;

    EffectLaneView (AudioDocument&, TimelineView&);
    ~EffectLaneView() override;

    // "Create Snippet" was chosen: the effects to keep, and the one clicked.
    std::function<void (std::vector<int> effectIds, int clickedId)> onCreateSnippet;

    void toggleEffect (int id);
    juce::String nameOf (int id) const;
    int groupOfChannels (const std::vector<int>& channels) const;

    // What a context menu on the effect offers to keep: the selection when it holds the effect,
    // else the effect alone; and the menu's one item.
    std::vector<int> snippetTargets (int id) const;
    static juce::String snippetItemText (size_t count);

    std::vector<Item> collectItems() override;
    int numGroups() const override;
    juce::String groupLabel (int group) const override;
    void paintItem (juce::Graphics&, const Item&, juce::Rectangle<float> box, bool selected) override;
    void handleWidget (int itemId, int widget) override;
    void showItemContextMenu (int itemId, const juce::MouseEvent&) override;
    juce::Range<juce::int64> highlightRangeFor (int itemId) const override;
    juce::Colour highlightColourFor (int itemId) const override;
    juce::String tooltipFor (int itemId) const override;
    bool packsInListOrder() const override { return true; }
    void beginItemDrag (int itemId) override;
    void applyItemRange (int itemId, juce::int64 start, juce::int64 end, bool commit) override;
    bool reassignGroup (int itemId, int group, bool commit) override;
    void reorderLive (int itemId, int otherItemId) override;
    void commitReorder (int itemId) override;

    // What a bar adds to its name when its effect's change could not render for want of room.
    juce::String unrenderedNote (int id) const;

private:
    juce::Range<juce::int64> rangeOf (const EffectInstance&) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectLaneView)
};
