/*
 * Builds the page of one document and keeps its parts in step through callbacks. The constructor
 * adds the children, gives the time line its first content and leaves most of the connections to
 * wireChildren. A new zoom or position in the time line reaches the lanes, the view switch and the
 * scroll bar through onViewChanged, while a drag of the bar goes the other way through
 * scrollBarMoved. A drawer's layout change ends in resized, which must place the time line before
 * the controls that sit over it.
 */
#include "app/EditorTab.h"

#include "app/NoteEditor.h"
#include "ui/dialogs/SurroundMixDialog.h"
#include "ui/look/ThemeManager.h"

EditorTab::EditorTab()
{
    addAndMakeVisible (notesDrawer);
    addAndMakeVisible (timeline);
    addAndMakeVisible (viewSwitch);
    // The surround button and the scroll bar start hidden; placeViewSwitch and updateScrollBar
    // decide when each is shown.
    addChildComponent (surroundButton);
    addAndMakeVisible (effectsDrawer);
    addChildComponent (hScroll);
    notesDrawer.placement = 1;

    surroundButton.glyph = IconButton::glyphFromSvg ("M12 10.6a1.4 1.4 0 1 0 0.01 0Z M8.5 8a5 5 0 0 0 0 8 "
                                                     "M15.5 8a5 5 0 0 1 0 8 M5.5 5.5a9 9 0 0 0 0 13 "
                                                     "M18.5 5.5a9 9 0 0 1 0 13");
    surroundButton.stroked = true;
    surroundButton.setTooltip ("Surround Mix");
    surroundButton.onClick = [this]
    {
        SurroundMixDialog::show (document, {});
    };

    timeline.setContent (&waveform);
    wireChildren();

    hScroll.setAutoHide (false);
    hScroll.addListener (this);
    // The bar keeps its own copy of the colour, so changeListenerCallback sets it again when the
    // theme changes.
    hScroll.setColour (juce::ScrollBar::thumbColourId, ThemeManager::getInstance().palette.accent);

    document.addChangeListener (this);
    ThemeManager::getInstance().addChangeListener (this);
}

void EditorTab::wireChildren()
{
    timeline.onSurroundMix = [this]
    {
        SurroundMixDialog::show (document, {});
    };
    timeline.onViewChanged = [this]
    {
        // The lanes pack their rows in pixels, so a new zoom or position lays them out again.
        refreshLanes();
        placeViewSwitch();
        updateScrollBar();
    };
    viewSwitch.onChange = [this] (int index)
    {
        showView (index);
    };
    effectsDrawer.lane.onItemSelected = [this] (int effectId)
    {
        if (onEffectSelected)
            onEffectSelected (effectId);
    };
    spectrogram.onSpectralEditApplied = [this] (int effectId)
    {
        expandDrawer (effectsDrawer);
        effectsDrawer.lane.setSelected (effectId);
        if (onEffectSelected)
            onEffectSelected (effectId);
    };
    for (auto* drawer : { static_cast<Drawer*> (&notesDrawer), static_cast<Drawer*> (&effectsDrawer) })
        drawer->onLayoutChanged = [this]
        {
            resized();
        };
    timeline.isNotesLaneShown = [this]
    {
        return ! notesDrawer.hidden;
    };
    timeline.onToggleNotesLane = [this]
    {
        toggleNotesLane();
    };
    notesDrawer.lane.onOpenNote = [this] (int noteId)
    {
        launchNoteEditor (noteId, false);
    };
    timeline.onAddNote = [this] (Selection selection)
    {
        addNote (selection);
    };
}

EditorTab::~EditorTab()
{
    hScroll.removeListener (this);
    document.removeChangeListener (this);
    // The theme manager is shared and would go on calling a tab that is gone.
    ThemeManager::getInstance().removeChangeListener (this);
    // The contents go before the time line that shows them.
    timeline.setContent (nullptr);
}

void EditorTab::setFile (const juce::File& newFile)
{
    document.file = newFile;
    document.displayName = newFile == juce::File() ? juce::String() : newFile.getFileName();
}

juce::String EditorTab::getTitle() const
{
    return document.file == juce::File() ? juce::String ("Untitled") : document.file.getFileName();
}

// Index 0 is the waveform and any other the spectrogram, matching the order of the labels given to
// viewSwitch; the cast gives both branches one type.
void EditorTab::showView (int index)
{
    timeline.setContent (index == 0 ? static_cast<TimelineContent*> (&waveform) : &spectrogram);
}

void EditorTab::paint (juce::Graphics& g)
{
    g.fillAll (ThemeManager::getInstance().palette.inset);
}

EditorTab::Split EditorTab::splitBudget (int budget, DrawerHeights top, DrawerHeights bottom)
{
    if (top.desired + bottom.desired <= budget)
        return { top.desired, bottom.desired };

    // Not even the minimums fit: the top takes its own first and the bottom what is left, so a
    // budget of 50 with minimums of 40 and 40 gives 40 and 10.
    if (top.minimum + bottom.minimum > budget)
    {
        const int topHeight = juce::jmin (top.minimum, budget);
        return { topHeight, juce::jmax (budget - topHeight, 0) };
    }

    // A step may also shrink a drawer whose desired height is below its minimum.
    Split split { top.minimum, bottom.minimum };
    int spare = budget - top.minimum - bottom.minimum;
    // Adds up to by pixels without passing desired and takes what was really used off spare, so a
    // later step can use what a drawer leaves.
    const auto grow = [&spare] (int& height, int by, int desired)
    {
        const int grown = juce::jmin (height + by, desired);
        spare -= grown - height;
        height = grown;
    };
    // With a budget of 180, the top wanting 200, the bottom 60 and minimums of 40, spare is 100:
    // the top grows by 50 to 90, the bottom by 20 to 60, and the last step gives the top the
    // remaining 30, making 120 and 60.
    grow (split.top, spare / 2, top.desired);
    grow (split.bottom, spare, bottom.desired);
    grow (split.top, spare, top.desired);
    return split;
}

void EditorTab::splitBudget (int budget, const Drawer& top, const Drawer& bottom, int& topHeight, int& bottomHeight)
{
    const auto split = splitBudget (budget, { top.desiredHeight(), top.minimumHeight() },
                                    { bottom.desiredHeight(), bottom.minimumHeight() });
    topHeight = split.top;
    bottomHeight = split.bottom;
}

void EditorTab::resized()
{
    const int h = getHeight();
    const int w = getWidth();
    int topShare = 0, bottomShare = 0;
    splitBudget (juce::jmax (h - timelineReserve, 0), notesDrawer, effectsDrawer, topShare, bottomShare);

    const int n = juce::jmin (h, topShare);
    notesDrawer.setBounds (0, 0, w, n);

    // The bar's height comes out of the reserve: on a page 500 high the drawers share at most 418,
    // which leaves the time line at least 70 once the bar has its 12.
    const int s = juce::jmin (h - n, scrollBarHeight);
    hScroll.setBounds (timeline.gutterWidth, h - s, juce::jmax (w - timeline.gutterWidth, 0), s);

    const int m = h - n - s;
    const int e = juce::jmin (m, bottomShare);
    timeline.setBounds (0, n, w, m - e);
    effectsDrawer.setBounds (0, n + m - e, w, e);

    placeViewSwitch();
    updateScrollBar();
}

void EditorTab::refreshLanes()
{
    effectsDrawer.lane.refresh();
    notesDrawer.lane.refresh();
}

void EditorTab::expandDrawer (Drawer& drawer)
{
    if (! drawer.expanded)
        drawer.setExpanded (true);
}

void EditorTab::toggleNotesLane()
{
    notesDrawer.setHidden (! notesDrawer.hidden);
}

void EditorTab::addNote (Selection selection)
{
    const int noteId = document.addAnnotationProvisional (selection.start, selection.end, "user");
    expandDrawer (notesDrawer);
    notesDrawer.lane.setSelected (noteId);
    launchNoteEditor (noteId, true);
}

// The drawer must be showing and expanded before the note's place is measured, and the lane is
// refreshed so that a note just added has bounds. The editor gets those bounds in screen
// coordinates.
void EditorTab::launchNoteEditor (int noteId, bool isNew)
{
    if (notesDrawer.hidden)
        notesDrawer.setHidden (false);
    expandDrawer (notesDrawer);

    auto& lane = notesDrawer.lane;
    lane.refresh();
    auto area = lane.itemBounds (noteId);
    // A note scrolled out of view anchors the bubble at the lane's top centre.
    if (area.getWidth() < 1 || area.getHeight() < 1)
        area = { lane.getWidth() / 2, 0, 1, 28 };
    noteeditor::launch (document, noteId, isNew, lane.localAreaToGlobal (area));
}

void EditorTab::placeViewSwitch()
{
    // Up to two channels the switch also takes the 26 pixels kept for the button: a gutter of 100
    // gives it 88, or 62 with the button beside it.
    const bool surround = document.source.getNumChannels() > 2;
    const int width = juce::jlimit (50, 110, timeline.gutterWidth - 38 + (surround ? 0 : 26));
    viewSwitch.setBounds (timeline.getX() + 6, timeline.getY() + 3, width, switchHeight);
    surroundButton.setBounds (viewSwitch.getRight() + 4, viewSwitch.getY(), switchHeight, switchHeight);
    surroundButton.setVisible (surround);
}

void EditorTab::updateScrollBar()
{
    // Silently: the bar follows the view here, and only the user's own moves come back.
    const double visible = timeline.samplesPerPixel * (double) timeline.contentWidth();
    const auto length = (double) document.getLength();
    // Limits come first because the bar clips its current range to them. They reach at least as
    // far as the view: at 100 samples per pixel and 800 pixels, a document of 50,000 samples gets
    // a range of 80,000 and a thumb that fills the bar.
    hScroll.setRangeLimits (0.0, juce::jmax (length, visible), juce::dontSendNotification);
    hScroll.setCurrentRange (timeline.viewStart, visible, juce::dontSendNotification);
    hScroll.setVisible (document.getLength() >= 1);
}

void EditorTab::scrollBarMoved (juce::ScrollBar* bar, double newRangeStart)
{
    if (bar != &hScroll)
        return;
    timeline.viewStart = newRangeStart;
    timeline.clampView();
    if (timeline.content != nullptr)
        timeline.content->viewChanged (timeline);
    timeline.repaint();
    effectsDrawer.lane.repaint();
    notesDrawer.lane.repaint();
}

void EditorTab::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &document)
    {
        placeViewSwitch();
        updateScrollBar();
    }
    else if (source == &ThemeManager::getInstance())
    {
        hScroll.setColour (juce::ScrollBar::thumbColourId, ThemeManager::getInstance().palette.accent);
        repaint();
    }
}
