// The time line's context menu and its role as a drop target for snippets.

#include "ui/look/ComboLookAndFeel.h"
#include "ui/look/ThemeManager.h"
#include "ui/timeline/TimelineView.h"

namespace
{
// Builds and answers the time line's context menu and takes the drops of audio clips and effect
// chains. Menus open asynchronously: buildContextMenu sets the ids, showMenu presents them, and
// handleContextResult later acts on the chosen id against the state of that moment. A drag first
// updates the three feedback fields, which paintDropMarker reads for its marker. A clip dropped on
// a document with audio then goes through showMenuAfterDrag, whose answer picks the drop mode;
// effect chains and drops on an empty document skip the menu. Changes are passed on to the
// document, the content or the owner's callbacks.
enum MenuId
{
    cutId = 1,
    copyId = 2,
    pasteId = 3,
    addNoteId = 4,
    beatId = 5,
    surroundMixId = 6,
    clippingId = 7,
    notesId = 8,
    createSnippetId = 9,
    selectAllId = 10,
    // The registered commands keep their own ids.
    cutCommandId = 12,
    // handleContextResult recognises the commands by the range from cutCommandId to
    // selectAllCommandId, so these two must stay the lowest and highest command ids, clear of the
    // ids above and below firstContentMenuId.
    copyCommandId = 13,
    pasteCommandId = 14,
    selectAllCommandId = 16
};
} // namespace

//==============================================================================
// Context menu

juce::PopupMenu TimelineView::buildContextMenu()
{
    const bool hasAudio = ! isEmptyDocument();
    const bool hasSelection = ! selection.isEmpty();

    juce::PopupMenu menu;
    menu.setLookAndFeel (&combolnf::lookAndFeel());
    // With a command manager, the names, shortcuts and enabled states come from the registered
    // commands. Without one, the view offers its own ids, which the switch in handleContextResult
    // carries out.
    if (commandManager != nullptr)
    {
        menu.addCommandItem (commandManager, cutCommandId);
        menu.addCommandItem (commandManager, copyCommandId);
        menu.addCommandItem (commandManager, pasteCommandId);
        menu.addSeparator();
        menu.addCommandItem (commandManager, selectAllCommandId);
    }
    else
    {
        menu.addItem (cutId, "Cut", hasSelection);
        menu.addItem (copyId, "Copy", hasSelection);
        menu.addItem (pasteId, "Paste", AudioDocument::hasClipboard());
        menu.addSeparator();
        menu.addItem (selectAllId, "Select All", hasAudio);
    }

    menu.addSeparator();
    menu.addItem (addNoteId, "Add Note", hasAudio);
    menu.addItem (createSnippetId, "Create Snippet", hasSelection);
    // Offered only for layouts of more than two channels, and only if the owner has set a handler.
    if (document.getChannelLayout().size() > 2 && onSurroundMix)
        menu.addItem (surroundMixId, "Surround Mix...");

    menu.addSeparator();
    juce::PopupMenu show;
    // The last argument is the tick, which shows the current visibility; choosing the item flips
    // it.
    show.addItem (beatId, "Beat", hasAudio, tempoStripVisible);
    show.addItem (clippingId, "Clipping", hasAudio, clipStripVisible);
    // Both callbacks are needed: one supplies the tick, the other does the toggling.
    if (isNotesLaneShown && onToggleNotesLane)
        show.addItem (notesId, "Notes", true, isNotesLaneShown());
    menu.addSubMenu ("Show", show);

    // The content's items must use ids from firstContentMenuId up, or their results would not be
    // routed back to the content.
    if (content != nullptr)
        content->augmentContextMenu (menu);
    return menu;
}

void TimelineView::showContextMenu (const juce::MouseEvent& e)
{
    // The answer arrives after this call has returned, when the view may already be deleted, hence
    // the weak pointer.
    showMenu (buildContextMenu(), e.getScreenPosition(), [weak = juce::Component::SafePointer<TimelineView> (this)] (int id)
              {
                  if (weak != nullptr)
                      weak->handleContextResult (id); });
}

void TimelineView::handleContextResult (int itemId)
{
    // JUCE reports 0 when the menu is dismissed without a choice.
    if (itemId == 0)
        return;
    if (itemId >= firstContentMenuId)
    {
        // The content is looked up again because it may have been removed while the menu was open.
        if (content != nullptr)
            content->handleContextResult (itemId);
        return;
    }
    if (itemId >= cutCommandId && itemId <= selectAllCommandId)
    {
        if (commandManager != nullptr)
            commandManager->invokeDirectly (itemId, false);
        return;
    }

    const auto length = documentLength();
    switch (itemId)
    {
        case cutId:
            // The selection is tested again here because it may have changed since the item was
            // enabled.
            if (selection.isEmpty())
                break;
            document.cutSelection (selection);
            // Cleared after the cut, which still needs the range, and before the owner is told
            // that nothing is selected.
            selection = {};
            repaint();
            if (onSelectionChanged)
                onSelectionChanged ({});
            break;
        case copyId:
            if (! selection.isEmpty())
                document.copySelection (selection);
            break;
        case pasteId:
        {
            if (! AudioDocument::hasClipboard())
                break;
            // A clip of another format lands once adapted on a worker, and is selected then.
            document.pasteAt (selection.start, selection, [view = juce::Component::SafePointer<TimelineView> (this)] (Selection pasted)
                              {
                                  // The completion can come long after the menu closed, so the
                                  // view is checked first.
                                  if (view == nullptr)
                                      return;
                                  view->setSelection (pasted);
                                  if (view->onSelectionChanged)
                                      view->onSelectionChanged (pasted); });
            break;
        }
        case addNoteId:
            // Without a selection the note is placed at the playhead as an empty range: a playhead
            // at 48000 gives 48000 to 48000.
            if (onAddNote)
                onAddNote (selection.isEmpty() ? Selection { playheadSample, playheadSample } : selection);
            break;
        case beatId:
            setTempoStripVisible (! tempoStripVisible);
            break;
        case surroundMixId:
            if (onSurroundMix)
                onSurroundMix();
            break;
        case clippingId:
            setClipStripVisible (! clipStripVisible);
            break;
        case notesId:
            if (onToggleNotesLane)
                onToggleNotesLane();
            break;
        case createSnippetId:
            if (! selection.isEmpty() && onCreateSnippet)
                onCreateSnippet (selection);
            break;
        case selectAllId:
            setSelection ({ 0, length });
            if (onSelectionChanged)
                onSelectionChanged ({ 0, length });
            break;
        default:
            break;
    }
}

void TimelineView::showMenu (juce::PopupMenu menu, juce::Point<int> screenPosition, std::function<void (int)> chosen)
{
    if (presentMenu)
    {
        presentMenu (std::move (menu), screenPosition, std::move (chosen));
        return;
    }
    menu.setLookAndFeel (&combolnf::lookAndFeel());
    // The target is a one-pixel area, so the menu opens at the point itself and not beside the
    // whole component.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ screenPosition.x, screenPosition.y, 1, 1 }),
                        std::move (chosen));
}

//==============================================================================
// Snippet drops

snippetdrag::Description TimelineView::parseSnippetDrag (const juce::var& description)
{
    return snippetdrag::parse (description);
}

bool TimelineView::isInterestedInDragSource (const SourceDetails& details)
{
    const auto kind = parseSnippetDrag (details.description).kind;
    // An audio clip is welcome on an empty document too, while an effect chain needs audio to act
    // on.
    return kind == snippetdrag::Kind::audioClip || (kind == snippetdrag::Kind::effectChain && ! isEmptyDocument());
}

void TimelineView::itemDragEnter (const SourceDetails& details)
{
    updateDragFeedback (details);
}

void TimelineView::itemDragMove (const SourceDetails& details)
{
    updateDragFeedback (details);
}

void TimelineView::itemDragExit (const SourceDetails&)
{
    if (dropMarkerX >= 0 || dropOnSelection || dropOnDocument)
        setDragFeedback (-1, false, false);
}

void TimelineView::updateDragFeedback (const SourceDetails& details)
{
    const auto kind = parseSnippetDrag (details.description).kind;
    if (kind == snippetdrag::Kind::audioClip)
    {
        if (isEmptyDocument())
        {
            // There is no position to choose in an empty document, so the whole document is marked
            // as the target.
            setDragFeedback (-1, false, true);
            return;
        }
        // The upper limit is the length itself, one past the last sample, so a clip can also land
        // at the very end.
        const auto s = juce::jlimit ((juce::int64) 0, documentLength(), xToSample ((float) details.localPosition.x));
        // The selection's end is exclusive: with 1000 to 2000 selected, sample 1999 is inside and
        // 2000 is outside.
        const bool inside = ! selection.isEmpty() && s >= selection.start && s < selection.end;
        // Inside the selection the selection is the target and the marker is off. Elsewhere the
        // marker stops at the gutter's edge: with a gutter of 150, a pointer at 90 puts it at 150.
        setDragFeedback (inside ? -1 : juce::jmax (details.localPosition.x, gutterWidth), inside, false);
    }
    else if (kind == snippetdrag::Kind::effectChain)
    {
        // An effect chain has no insertion point; it targets the selection, or the document when
        // nothing is selected.
        setDragFeedback (-1, ! selection.isEmpty(), selection.isEmpty());
    }
}

void TimelineView::setDragFeedback (int markerX, bool onSelection, bool onDocument)
{
    // Drag moves arrive in quick succession, so a repaint is asked for only when the feedback
    // differs.
    if (markerX == dropMarkerX && onSelection == dropOnSelection && onDocument == dropOnDocument)
        return;
    dropMarkerX = markerX;
    dropOnSelection = onSelection;
    dropOnDocument = onDocument;
    repaint();
}

void TimelineView::itemDropped (const SourceDetails& details)
{
    // Cleared ahead of the early returns below, so that no path leaves a marker behind.
    setDragFeedback (-1, false, false);
    const auto dropped = parseSnippetDrag (details.description);

    if (dropped.kind == snippetdrag::Kind::effectChain)
    {
        if (onEffectSnippetDropped && ! isEmptyDocument())
            onEffectSnippetDropped (dropped.index);
        return;
    }
    if (dropped.kind != snippetdrag::Kind::audioClip)
        return;

    if (isEmptyDocument())
    {
        if (onSnippetDropped)
            onSnippetDropped (dropped.index, 0, SnippetDropMode::Insert);
        return;
    }

    // This repeats the calculation of updateDragFeedback; the two must agree, or the drop would
    // differ from what the drag showed.
    const auto s = juce::jlimit ((juce::int64) 0, documentLength(), xToSample ((float) details.localPosition.x));
    const bool inside = ! selection.isEmpty() && s >= selection.start && s < selection.end;
    // With 1000 to 2000 selected, a drop at 1500 is reported at 1000 and one at 2500 at 2500. The
    // value is fixed now, before the menu is answered.
    const auto position = inside ? selection.start : s;
    showMenuAfterDrag (
        snippetdrag::dropMenu (inside), localPointToGlobal (details.localPosition),
        [weak = juce::Component::SafePointer<TimelineView> (this), index = dropped.index, position] (int id)
        {
            // An id that stands for no mode yields an empty optional, and the drop is then
            // abandoned.
            const auto mode = snippetdrag::modeForMenuId (id);
            if (weak != nullptr && mode.has_value() && weak->onSnippetDropped)
                weak->onSnippetDropped (index, position, *mode);
        },
        50);
}

// The drag image is a window of its own that holds the keyboard focus. Hiding it at the drop
// hands the focus to the root window, and a menu opened then closes at once as if the user had
// switched programs. So the menu waits until the drag is over, taking the focus back if need be.
void TimelineView::showMenuAfterDrag (juce::PopupMenu menu, juce::Point<int> screenPosition,
                                      std::function<void (int)> chosen, int triesLeft)
{
    const auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);
    const bool dragging = container != nullptr && container->isDragAndDropActive();
    const bool focused = juce::Process::isForegroundProcess();
    // A replaced presentMenu skips the wait. Otherwise the menu waits for the drag to end and the
    // focus to return, but not forever: 50 tries of 20 ms open it after about a second regardless.
    if (presentMenu || triesLeft <= 0 || (! dragging && focused))
    {
        showMenu (std::move (menu), screenPosition, std::move (chosen));
        return;
    }
    if (! dragging)
        if (auto* peer = getPeer())
            peer->grabFocus();
    // The lambda is mutable because it moves its own menu and callback into the next try.
    juce::Timer::callAfterDelay (20,
                                 [weak = juce::Component::SafePointer<TimelineView> (this), menu, screenPosition,
                                  chosen = std::move (chosen), triesLeft]() mutable
                                 {
                                     if (weak != nullptr)
                                         weak->showMenuAfterDrag (std::move (menu), screenPosition, std::move (chosen),
                                                                  triesLeft - 1);
                                 });
}

void TimelineView::paintDropMarker (juce::Graphics& g)
{
    // Covers the value -1, which means no marker, as well as positions under the gutter.
    if (dropMarkerX < gutterWidth)
        return;
    // The half pixel centres the marker on its column: at 200 the line spans 199.5 to 201.5.
    const auto px = (float) dropMarkerX + 0.5f;
    const auto top = (float) contentTop();
    g.setColour (ThemeManager::getInstance().palette.accent);
    g.fillRect (px - 1.0f, top, 2.0f, (float) getHeight() - top);
    juce::Path head;
    head.addTriangle (px - 5.0f, top, px + 5.0f, top, px, top + 8.0f);
    g.fillPath (head);
}
