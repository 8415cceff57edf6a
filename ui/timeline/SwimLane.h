#pragma once

#include "document/AudioDocument.h"
#include "document/GestureRecorder.h"
#include "ui/timeline/LanePacking.h"
#include "ui/timeline/TimelineView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

// Time-ranged items of one document in horizontal lanes under the time line, on its horizontal
// mapping: groups one above the other, each split into rows so that overlapping items never
// share one. Items are selected by click, Shift or Ctrl click and marquee, and moved, trimmed,
// regrouped and reordered with the mouse, live while it moves and as one undo step "Edit item"
// at the release. A subclass supplies, paints and edits the items. Message thread only.
//
// The row packing is kept until the items change: a view change (zoom, scroll, gutter) only
// moves the boxes. Rows are packed in pixels, so after a zoom the lane packs them again once,
// when the zoom has rested for a moment, and a zoom drag never repacks at every step.
class SwimLane : public juce::Component,
                 public juce::TooltipClient,
                 public juce::ChangeListener
{
public:
    struct Item
    {
        int id = 0;
        juce::int64 start = 0;
        juce::int64 end = 0; // exclusive
        int group = 0;
        int row = 0;
        juce::String label;
    };

    struct GroupItem
    {
        int id = 0;
        juce::int64 startBefore = 0, endBefore = 0;
        juce::int64 start = 0, end = 0; // as last applied
    };

    // A clickable box that paintItem places inside an item, such as a check box.
    struct Widget
    {
        int itemId = 0;
        int widget = 0;
        juce::Rectangle<float> bounds;
    };

    enum class DragMode
    {
        none,
        leftEdge,
        rightEdge,
        move
    };

    static constexpr int rowHeight = 28;
    static constexpr int itemHeight = 20;
    static constexpr int itemInset = 4;
    static constexpr float edgeGrab = 5.0f;
    static constexpr int dragThreshold = 3;
    static constexpr int zoomSettleMs = 150;

    SwimLane (AudioDocument& doc, TimelineView& view);
    ~SwimLane() override;

    std::function<void (int id)> onItemSelected;
    std::function<void()> onSelectionChanged;
    std::function<void()> onContentHeightChanged;
    std::function<void (juce::Rectangle<int>)> onRevealArea;

    AudioDocument& doc;
    TimelineView& view;

    int dragId = -1;
    DragMode dragMode = DragMode::none;
    bool dragMoved = false;
    std::pair<juce::int64, juce::int64> dragOrigin { 0, 0 };
    std::pair<juce::int64, juce::int64> dragCurrent { 0, 0 };
    juce::int64 grabOffset = 0;
    int dragOriginGroup = 0;
    int dragGroup = 0;
    std::vector<GroupItem> groupDrag;
    bool marqueeArmed = false;
    bool marqueeActive = false;
    bool marqueeAdditive = false;
    juce::Point<float> marqueeStart, marqueeEnd;
    std::vector<int> marqueeBase;

    std::vector<Item> items;
    int groupCount = 1;
    std::vector<int> groupRows;
    std::vector<int> groupTop;
    int contentHeight = rowHeight;
    int primaryId = -1;
    std::vector<int> selectedIds;
    int hoverId = -1;
    std::vector<std::pair<int, juce::Rectangle<float>>> hitRects;
    std::vector<Widget> widgets;
    std::vector<int> knownIds;
    bool builtOnce = false;

    // The live changes of the drag in progress; a release records them as one step.
    std::unique_ptr<GestureRecorder> gesture;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    void refresh();
    void rebuild();
    // Packs the rows again at the current zoom, whether or not the items changed.
    void repackNow();
    // How many times the rows were packed: the cache's own measure.
    int packCount() const noexcept { return packings; }
    // Draws again only the columns the play position left and reached, from the view's.
    void repaintPlayheadMove (juce::int64 from);

    void setSelected (int id);
    void setSelection (std::vector<int> ids);
    void selectAt (int id);
    bool isSelected (int id) const;
    juce::Rectangle<int> itemBounds (int id) const;
    // A widget takes presses only where it shows, right of the gutter.
    void addWidget (int itemId, int widget, juce::Rectangle<float> bounds);
    void pushHighlights();

    // Gesture support.
    std::pair<int, DragMode> edgeHitTest (juce::Point<float>) const;
    int groupAtY (float y) const;
    int itemAtCell (int group, int row) const;
    std::vector<int> itemsUnderMarquee() const;
    void finishMarquee();
    void buildGroupDrag (DragMode mode);
    void applyGroupDrag (juce::int64 pointerSample, juce::int64 length);

    const Item* findItem (int id) const;
    // The item's on-screen span: x0 and the right edge widened to the minimum width.
    std::pair<float, float> spanOf (const Item&) const;
    float gutter() const { return (float) view.gutterWidth; }

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    juce::String getTooltip() override;

    // What a subclass supplies.
    virtual std::vector<Item> collectItems() = 0;
    virtual int numGroups() const { return 1; }
    virtual juce::String groupLabel (int) const { return {}; }
    virtual void paintItem (juce::Graphics&, const Item&, juce::Rectangle<float> box, bool selected) = 0;
    virtual void handleWidget (int itemId, int widget) = 0;
    virtual void itemClicked (int) {}
    virtual void showItemContextMenu (int, const juce::MouseEvent&) {}
    virtual juce::Range<juce::int64> highlightRangeFor (int itemId) const = 0;
    virtual juce::Colour highlightColourFor (int) const { return juce::Colours::transparentBlack; }
    virtual juce::String highlightTooltipFor (int) const { return {}; }
    virtual juce::String tooltipFor (int itemId) const = 0;
    virtual float minSegmentWidth() const { return 3.0f; }
    virtual bool stacksByOverlap() const { return true; }
    virtual bool packsInListOrder() const { return false; }
    virtual void reorder (int, int) {}
    // The drag hooks: live edits go through liveGesture(), which the release records.
    virtual void beginItemDrag (int) {}
    virtual void applyItemRange (int itemId, juce::int64 start, juce::int64 end, bool commit) = 0;
    virtual bool reassignGroup (int, int, bool) { return false; }
    virtual void reorderLive (int, int) {}
    virtual void commitReorder (int) {}

protected:
    // The recorder of the drag in progress, started on first use.
    GestureRecorder& liveGesture();

private:
    struct PackKey
    {
        int id;
        juce::int64 start, end;
        int group;
        bool operator== (const PackKey& o) const { return id == o.id && start == o.start && end == o.end && group == o.group; }
    };

    struct ZoomSettle : juce::Timer
    {
        explicit ZoomSettle (SwimLane& l) : lane (l) {}
        void timerCallback() override;
        SwimLane& lane;
    };

    LanePacking::Mode packingMode() const;
    void layOutItems();
    void pruneSelection();
    void updateContentHeight();
    void revealNewItem();
    void selectionChanged();
    void pushDraggedHighlight();
    void paintGroups (juce::Graphics&);
    void paintItems (juce::Graphics&);
    void paintOverlays (juce::Graphics&);

    // Press, drag and release, one step each.
    void pressOnItem (int id, DragMode mode, const juce::MouseEvent&);
    void toggleInSelection (int id);
    void dragMarquee (const juce::MouseEvent&);
    void dragItem (const juce::MouseEvent&);
    void dragSingle (juce::int64 sample, juce::int64 length);
    void dragVertically (float y);
    void releaseItem();
    void commitGesture();
    void resetGesture();

    std::vector<PackKey> packedKeys;
    LanePacking::Result packed;
    double packedSamplesPerPixel = 0.0;
    bool packingValid = false;
    int packings = 0;
    ZoomSettle zoomSettle { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SwimLane)
};
