#pragma once

#include "app/AnnotationsDrawer.h"
#include "app/EffectsDrawer.h"
#include "app/RenderFailureNotice.h"
#include "document/AudioDocument.h"
#include "ui/look/IconButton.h"
#include "ui/look/SegmentedControl.h"
#include "ui/timeline/SpectrogramView.h"
#include "ui/timeline/TimelineView.h"
#include "ui/timeline/WaveformView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The page of one open document inside the document tabs. It owns the document (declared first
// among the members that refer to it, so it is destroyed last) and everything that shows it: the
// notes drawer above the time line, the time line with the waveform as its content, the view
// switch, the effects drawer below and a horizontal scroll bar kept in step with the time line's
// view. The main component wires what leads outside the tab.
class EditorTab : public juce::Component,
                  public juce::ScrollBar::Listener,
                  public juce::ChangeListener
{
public:
    // Height the time line keeps before the drawers share the rest of the page.
    static constexpr int timelineReserve = 82;
    static constexpr int scrollBarHeight = 12;
    static constexpr int switchHeight = 20;

    EditorTab();
    ~EditorTab() override;

    // An effect became the selected one through this tab.
    std::function<void (int effectId)> onEffectSelected;

    AudioDocument document;
    TimelineView timeline { document };
    WaveformView waveform { document };
    SpectrogramView spectrogram { document };
    SegmentedControl viewSwitch { { "WAV", "Spec" } };
    // Shown only for a document of more than two channels; opens its surround mix.
    IconButton surroundButton;
    AnnotationsDrawer notesDrawer { document, timeline };
    EffectsDrawer effectsDrawer { document, timeline };
    // Each tab tells its own document's failures, shown or not.
    RenderFailureNotice failureNotice { document, *this };
    juce::ScrollBar hScroll { false };
    // Stable for the tab's life; the agent addresses the document by it.
    int tabId = 0;

    // The document's file, which names the tab, and the file's name as the document's display
    // name (empty for no file: a new or recorded document).
    void setFile (const juce::File& newFile);
    const juce::File& getFile() const noexcept { return document.file; }
    // The tab's label: the file's name, or "Untitled" before there is a file.
    juce::String getTitle() const;

    // The heights a drawer asks for, in the terms the budget is shared in.
    struct DrawerHeights
    {
        int desired = 0;
        int minimum = 0;
    };
    struct Split
    {
        int top = 0;
        int bottom = 0;
    };
    // Shares the height left beside the time line between the notes drawer (top) and the
    // effects drawer (bottom): desired heights when they fit, else minimums and the spare
    // handed out half to the top first.
    static Split splitBudget (int budget, DrawerHeights top, DrawerHeights bottom);
    static void splitBudget (int budget, const Drawer& top, const Drawer& bottom, int& topHeight, int& bottomHeight);

    // Opens the note editor on a note, showing and expanding the notes drawer first.
    void launchNoteEditor (int noteId, bool isNew);
    // A provisional note of the user over the selection, selected and opened for writing.
    void addNote (Selection selection);
    // Shows or hides the notes drawer (the time line's "Notes" item).
    void toggleNotesLane();
    // Expands a collapsed drawer.
    static void expandDrawer (Drawer& drawer);

    // Places the view switch and the surround button over the time line's gutter.
    void placeViewSwitch();
    // Sets the scroll bar from the time line's view; shown only for a document with samples.
    void updateScrollBar();

    void paint (juce::Graphics&) override;
    void resized() override;
    void scrollBarMoved (juce::ScrollBar*, double newRangeStart) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

private:
    void showView (int index);
    void wireChildren();
    void refreshLanes();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorTab)
};
