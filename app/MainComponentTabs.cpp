// The main component's side of the document tabs: following the current tab, the change
// messages of its document, the status line and the 30 Hz tick while something moves.
#include "app/DiskCacheNote.h"
#include "app/MainComponent.h"

#include "document/ChannelNames.h"
#include "ui/look/ChangeListening.h"
#include "ui/look/ThemeManager.h"
#include <algorithm>

EditorTab* MainComponent::activeTab() const
{
    const auto index = tabs.getCurrentTabIndex();
    if (index < 0)
        return nullptr;
    return dynamic_cast<EditorTab*> (tabs.getTabContentComponent (index));
}

AudioDocument* MainComponent::activeDoc() const
{
    auto* tab = activeTab();
    return tab != nullptr ? &tab->document : nullptr;
}

TimelineView* MainComponent::activeTimeline() const
{
    auto* tab = activeTab();
    return tab != nullptr ? &tab->timeline : nullptr;
}

Selection MainComponent::activeSelection() const
{
    auto* timeline = activeTimeline();
    return timeline != nullptr ? timeline->selection : Selection {};
}

Selection MainComponent::effectiveSelection() const
{
    auto* doc = activeDoc();
    if (doc == nullptr)
        return {};

    const auto selection = activeSelection();
    if (selection.start < selection.end)
        return selection;
    return { 0, doc->getLength() };
}

EditorTab* MainComponent::tabHolding (const AudioDocument& document) const
{
    for (int i = 0; i < tabs.getNumTabs(); ++i)
        if (auto* tab = dynamic_cast<EditorTab*> (tabs.getTabContentComponent (i)); tab != nullptr && &tab->document == &document)
            return tab;
    return nullptr;
}

bool MainComponent::isCurrentTab (const EditorTab& tab) const
{
    return activeTab() == &tab;
}

std::vector<OpenDoc> MainComponent::getOpenDocuments() const
{
    std::vector<OpenDoc> documents;
    const auto* current = activeTab();
    for (int i = 0; i < tabs.getNumTabs(); ++i)
        if (auto* tab = dynamic_cast<EditorTab*> (tabs.getTabContentComponent (i)))
            documents.push_back ({ tab->tabId, tab->getTitle(), &tab->document, tab == current });
    return documents;
}

void MainComponent::wireTab (EditorTab& tab)
{
    // Each callback acts only while its tab is the current one: a background tab moves
    // neither the engine nor the panes.
    auto* tabPointer = &tab;
    tab.timeline.commandManager = &commandManager;
    wireTabSnippets (tab);
    tab.document.editorsTakeEdits = [this, tabPointer]
    {
        takeOpenEditorsEdits (&tabPointer->document);
    };
    tab.timeline.onSelectionChanged = [this, tabPointer] (Selection selection)
    {
        if (! isCurrentTab (*tabPointer))
            return;
        audioEngine.setPosition (selection.start);
        if (audioEngine.looping.load())
            audioEngine.setLoop (true, selection);
        updateStatusBar();
    };
    tab.timeline.onSampleRateFollowed = [this, tabPointer] (const RateChange& change)
    {
        if (! isCurrentTab (*tabPointer))
            return;
        // The engine plays only the current document: its play position and loop keep their
        // time as the view's do.
        audioEngine.setPosition (change.follow (audioEngine.position.load()));
        if (audioEngine.looping.load())
            audioEngine.setLoop (true, change.follow (Selection { audioEngine.loopStart.load(), audioEngine.loopEnd.load() }));
        updateStatusBar();
    };
    tab.onEffectSelected = [this, tabPointer] (int effectId)
    {
        if (! isCurrentTab (*tabPointer))
            return;
        inspector.setTarget (&tabPointer->document, effectId);
        revealPane ("Effect");
    };
    // The picker works on the current tab, whichever tab's drawer asked for it.
    tab.effectsDrawer.onAddEffect = [this]
    {
        showEffectPicker();
    };
    tab.effectsDrawer.lane.onCreateSnippet = [this, tabPointer] (std::vector<int> effectIds, int clickedId)
    {
        if (isCurrentTab (*tabPointer))
            captureEffectToSnippet (effectIds, clickedId);
    };
}

void MainComponent::selectTab (int index)
{
    // JUCE calls back on every change of the index; the first tab is current from the moment
    // it is added, before its file is known, so it is brought up to date here.
    if (tabs.getCurrentTabIndex() != index)
        tabs.setCurrentTabIndex (index, false);
    else
        onActiveTabChanged();
}

void MainComponent::onActiveTabChanged()
{
    audioEngine.stop();

    auto* tab = activeTab();
    auto* doc = tab != nullptr ? &tab->document : nullptr;
    retargetChangeListener (observedDocument, doc, *this);

    audioEngine.setDocument (doc);
    chat.setDocument (doc, tab != nullptr ? tab->getTitle() : juce::String());

    // The inspector shows what the new tab's effect lane has selected, or nothing.
    const int selectedEffect = tab != nullptr ? tab->effectsDrawer.lane.primaryId : -1;
    if (selectedEffect >= 0)
        inspector.setTarget (doc, selectedEffect);
    else
        inspector.clear();

    updateActiveTabTitle();
    transportBar.setLoop (false);
    updateStatusBar();
    followTransport();
    menuItemsChanged();
}

void MainComponent::updateActiveTabTitle()
{
    auto* tab = activeTab();
    if (tab == nullptr)
    {
        titleBar.setFileName ({});
        return;
    }

    tabs.getTabbedButtonBar().repaint();
    auto text = tab->getTitle();
    if (tab->document.dirty)
        text << juce::String::fromUTF8 ("  —  Edited");
    titleBar.setFileName (text);
}

void MainComponent::updateStatusBar()
{
    // An export runs on whatever tab is in front, or none; a file being read has no tab yet.
    const auto ellipsis = juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));
    juce::String underway;
    if (documentOpens.isRunning())
        underway << "  |  Opening " << documentOpens.getOpening().getFileName() << ellipsis;
    if (! exportsUnderway.isEmpty())
        underway << "  |  Exporting " << exportsUnderway[exportsUnderway.size() - 1] << ellipsis;
    if (! projectSaves.empty())
    {
        const auto& save = projectSaves.back();
        underway << "  |  Saving " << save.fileName << ellipsis;
        if (std::any_of (projectSaves.begin(), projectSaves.end(), [] (const ProjectSave& s)
                         { return s.closeWhenSaved; }))
            underway << " (the tab closes once it is saved)";
    }
    if (snippetCapture.isBusy() || snippetLibrary.isAddingFiles())
        underway << "  |  Storing a snippet" << ellipsis;
    auto* doc = activeDoc();
    if (doc == nullptr || doc->getLength() <= 0)
    {
        statusBar.setInfoText ("No file loaded" + underway);
        statusBar.setSelection (false, {}, {});
        return;
    }

    const auto rate = doc->sampleRate;
    const auto channels = doc->getRendered().getNumChannels();
    const auto documentLayout = doc->getChannelLayout();
    const auto layout = channels >= 1 && documentLayout.size() == channels
        ? documentLayout
        : juce::AudioChannelSet::canonicalChannelSet (channels);

    statusBar.setInfoText (juce::String (rate / 1000.0, 1) + " kHz  |  " + juce::String (doc->bitsPerSample) + "-bit  |  " + ChannelNames::layoutDescription (layout) + "  |  " + juce::String ((double) doc->getLength() / rate, 3) + " s" + DiskCacheNote::statusText (*doc) + underway);

    const auto selection = activeSelection();
    if (selection.start < selection.end)
        statusBar.setSelection (true,
                                juce::String ((double) selection.start / rate, 3) + " - " + juce::String ((double) selection.end / rate, 3) + " s",
                                juce::String ((double) (selection.end - selection.start) / rate, 3) + " s");
    else
        statusBar.setSelection (false, {}, {});
}

void MainComponent::refreshRenderIndicator()
{
    auto* doc = activeDoc();
    // A conversion on its worker is shown as a render: the audio to play and show is on its way.
    const auto rendering = doc != nullptr && (doc->isRenderBusy() || doc->isConvertingFormat());
    if (rendering == renderIndicatorActive)
        return;

    renderIndicatorActive = rendering;
    if (rendering)
        renderIndicator.setPhase (0.0f);
    renderIndicator.setVisible (rendering);
    renderIndicator.repaint();
    resized();
}

void MainComponent::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &ThemeManager::getInstance())
    {
        repaint();
        for (auto* child : getChildren())
            child->repaint();
        return;
    }

    if (source == &pluginManager)
    {
        menuItemsChanged();
        if (effectPicker.isVisible() && ! pickerOverlay.isClosing())
            effectPicker.setModel (buildPickerModel());
        return;
    }

    if (source == &audioEngine.getDeviceManager())
    {
        transportBar.setOutputDevices (audioEngine.getOutputDeviceNames(), audioEngine.getCurrentOutputDeviceName());
        return;
    }

    if (source == &audioEngine)
    {
        followTransport();
        return;
    }

    // A document that is no longer the current one may still have had a message queued.
    if (source != observedDocument)
        return;

    updateStatusBar();
    followTransport();
    updateActiveTabTitle();
    prunePluginWindows();
    menuItemsChanged();
}

bool MainComponent::isTickNeeded() const
{
    // What moves without a message of its own: the playhead while playing, a take whose samples
    // wait in the recorder's queue, the render indicator's sweep.
    return audioEngine.playing.load() || isRecording() || renderIndicatorActive;
}

void MainComponent::followTransport()
{
    refreshRenderIndicator();
    showTransport();
    if (isTickNeeded() && ! isTimerRunning())
        startTimerHz (tickHz);
}

void MainComponent::timerCallback()
{
    refreshRenderIndicator();
    if (renderIndicatorActive)
        renderIndicator.advance();
    if (isRecording() && recordingTab != nullptr)
        drainRecording();
    showTransport();

    // An idle window sleeps: the engine's and the document's change messages wake it again.
    if (! isTickNeeded())
        stopTimer();
}

void MainComponent::drainRecording()
{
    // Appending and re-fitting ten times a second is enough to watch a take grow.
    if (recordTickCount++ < 2)
        return;
    recordTickCount = 0;
    if (audioEngine.recorder.pull (recordBuffer) > 0)
    {
        const auto grows = recordingTab->document.appendRecorded (recordBuffer);
        if (isCurrentTab (*recordingTab))
            recordingTab->timeline.zoomToFit();
        // At the longest a document holds, or without room for more: the take ends with what it has.
        if (! grows)
            stopRecording();
    }
}

void MainComponent::showTransport()
{
    if (isRecording() && recordingTab != nullptr)
    {
        const auto rate = recordingTab->document.sampleRate;
        const auto seconds = rate > 0.0 ? (double) audioEngine.recorder.recordedFrames.load() / rate : 0.0;
        transportBar.setTime (seconds, seconds);
        return;
    }

    auto* tab = activeTab();
    if (tab == nullptr)
    {
        transportBar.setTime (0.0, 0.0);
        transportBar.setPlaying (false);
        transportBar.setMeter (0.0f, 0.0f);
        transportBar.setNote ({});
        return;
    }

    const auto position = audioEngine.position.load();
    showPlayhead (*tab, position);

    const auto rate = tab->document.sampleRate;
    if (rate > 0.0)
        transportBar.setTime ((double) position / rate, (double) tab->document.getLength() / rate);

    const auto playing = audioEngine.playing.load();
    transportBar.setPlaying (playing);
    // Until the render of the document as it is lands, playback plays the one before it (or
    // the bare source, after a change of length).
    transportBar.setNote (playing && ! tab->document.isRenderCurrent() ? juce::String ("Playing the previous render") : juce::String());
    if (playing)
        transportBar.setMeter (audioEngine.outputPeakLeft.load(), audioEngine.outputPeakRight.load());
    else
        transportBar.setMeter (0.0f, 0.0f);
}

void MainComponent::showPlayhead (EditorTab& tab, juce::int64 position)
{
    const auto before = tab.timeline.playheadSample;
    if (position == before)
        return;
    const auto viewBefore = tab.timeline.viewStart;
    tab.timeline.setPlayheadSample (position);
    // The lanes draw the play position too; a view that moved to follow it has drawn them anew.
    if (tab.timeline.viewStart != viewBefore)
        return;
    for (auto* lane : { static_cast<SwimLane*> (&tab.effectsDrawer.lane), static_cast<SwimLane*> (&tab.notesDrawer.lane) })
        lane->repaintPlayheadMove (before);
}
