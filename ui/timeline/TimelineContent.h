#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class TimelineView;

// What a time line draws and edits in its body: the area right of the gutter and the gutter
// itself. The view owns geometry, zoom, scroll, selection and playhead; a content reads them
// through the view it is shown in. A content is never owned by the view.
class TimelineContent
{
public:
    virtual ~TimelineContent() = default;

    // Called when the content becomes the view's, before documentChanged and viewChanged.
    virtual void attach (TimelineView& newView) { view = &newView; }
    // Called when another content, or none, replaces it.
    virtual void detach() { view = nullptr; }

    // Neither paint operation gets a clip region from the view: each clips itself to its area.
    virtual void paintContent (juce::Graphics&, juce::Rectangle<int> area, const TimelineView&) = 0;
    // The gutter area includes the ruler and strip rows, which a content leaves alone.
    virtual void paintGutter (juce::Graphics&, juce::Rectangle<int>, const TimelineView&) {}

    // The body height wanted for the given visible height; the view scrolls its lanes when
    // this exceeds it.
    virtual int preferredContentHeight (int available) const { return available; }

    virtual void documentChanged (const TimelineView&) {}
    virtual void viewChanged (const TimelineView&) {}

    // Content menu items use ids from 1000, clear of the view's own.
    virtual void augmentContextMenu (juce::PopupMenu&) {}
    virtual void handleContextResult (int) {}

    // A press in the content area that the view did not take; true makes the content the
    // owner of the whole gesture.
    virtual bool mouseDown (const juce::MouseEvent&, TimelineView&) { return false; }
    virtual void mouseDrag (const juce::MouseEvent&, TimelineView&) {}
    virtual void mouseUp (const juce::MouseEvent&, TimelineView&) {}

    // Anything but the normal cursor is shown as is over the content area.
    virtual juce::MouseCursor getContentCursor (const juce::MouseEvent&, const TimelineView&)
    {
        return juce::MouseCursor::NormalCursor;
    }

    TimelineView* view = nullptr;
};
