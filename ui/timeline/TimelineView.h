#pragma once

#include "analysis/RepairAnalysis.h"
#include "document/AudioDocument.h"
#include "document/Selection.h"
#include "ui/timeline/RateChange.h"
#include "ui/timeline/SnippetDrag.h"
#include "ui/timeline/TempoStrip.h"
#include "ui/timeline/TimelineContent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <vector>

// The time-line editor of one document: maps samples to horizontal pixels and owns the zoom,
// horizontal position, time selection, play position, highlight bands, ruler and the vertical
// scrolling of the lanes its content draws. Message thread only; the beat and clipping
// analyses run on the view's own pools and come back by generation.
class TimelineView : public juce::Component,
                     public juce::TooltipClient,
                     public juce::ChangeListener,
                     public juce::DragAndDropTarget,
                     public juce::ScrollBar::Listener,
                     public juce::Timer
{
public:
    struct HighlightBand
    {
        juce::Range<juce::int64> range; // end exclusive
        juce::Colour colour;            // transparent means the accent
    };

    struct Tick
    {
        float x = 0.0f;
        juce::String label;
    };

    static constexpr int rulerHeight = 26;
    static constexpr int tempoStripHeight = 22;
    static constexpr int edgeGrabPixels = 4;

    explicit TimelineView (AudioDocument&);
    ~TimelineView() override;

    std::function<void (Selection)> onSelectionChanged;
    std::function<void (Selection)> onAddNote;
    std::function<void (Selection)> onCreateSnippet;
    std::function<void (int snippetIndex, juce::int64 samplePosition, SnippetDropMode)> onSnippetDropped;
    std::function<void (int snippetIndex)> onEffectSnippetDropped;
    std::function<bool()> isNotesLaneShown;
    std::function<void()> onToggleNotesLane;
    std::function<void()> onSurroundMix;
    // Zoom, horizontal position, gutter width or strip layout changed.
    std::function<void()> onViewChanged;
    // The document's rate changed and the selection, playhead and view moved to the frames at
    // their old times; the owner moves the positions it keeps in frames the same way.
    std::function<void (const RateChange&)> onSampleRateFollowed;

    int gutterWidth = 150;
    AudioDocument& document;
    // Set by the owner: the context menu offers its Cut, Copy, Paste and Select All commands.
    juce::ApplicationCommandManager* commandManager = nullptr;
    Selection selection;
    juce::int64 playheadSample = 0;
    double viewStart = 0.0;
    double samplesPerPixel = 1.0;
    std::vector<HighlightBand> highlightBands;
    std::function<juce::String()> highlightTooltip;

    // Tempo strip. An analysis asked for while the document records waits for the take's end.
    using StripField = tempostrip::Field;
    bool tempoStripVisible = true;
    bool beatAnalysisRunning = false;
    bool beatAnalysisAwaitsRecordingEnd = false;
    // The analysis reads the render of the document as it is: it waits for a pending one.
    bool beatAnalysisAwaitsRender = false;
    int spinnerFrame = 0;
    juce::String beatMessage;
    std::atomic<int> beatGeneration { 0 };
    juce::ThreadPool beatPool { 1 };
    std::unique_ptr<juce::TextEditor> fieldEditor;
    StripField editingField = StripField::None;

    // Clipping strip: shown by default; results of the last current analysis, one per channel.
    bool clipStripVisible = true;
    std::atomic<int> clipGeneration { 0 };
    std::vector<Analysis::ClippingAnalysis> clipResults;
    // The rendered buffers the results came from and the latest scan reads; weak, so that no
    // buffer is kept for them.
    std::weak_ptr<const RenderedAudio> clipResultsFrom, clipScanFrom;
    // Whether clipResults are of the current render of the document as it is.
    bool clipResultsAreCurrent() const;
    juce::ThreadPool clipPool { 1 };
    int seenClipStripRequest = 0;

    bool hadAudio = false;
    juce::ScrollBar laneScrollBar { true };
    int laneScroll = 0;
    bool updatingScrollBar = false;
    juce::int64 dragAnchor = 0;
    bool draggingGutter = false;
    bool contentOwnsGesture = false;
    TimelineContent* content = nullptr;
    int dropMarkerX = -1;
    bool dropOnSelection = false;
    bool dropOnDocument = false;

    void setContent (TimelineContent*);

    // Geometry and the sample/pixel mapping (no clamping).
    float sampleToX (juce::int64 sample) const;
    juce::int64 xToSample (float x) const;
    float contentWidth() const;
    int contentTop() const;
    juce::Rectangle<int> contentArea() const;
    juce::Rectangle<int> gutterArea() const;
    double sampleRate() const;

    void setSelection (Selection);
    void setPlayheadSample (juce::int64);
    void zoomToFit();
    void zoomIn();
    void zoomOut();
    void zoomBy (double factor);
    void clampView();

    void setHighlightRegion (juce::Range<juce::int64>, juce::Colour, std::function<juce::String()> tooltip);
    void setHighlightRegions (std::vector<HighlightBand>);

    std::vector<Tick> computeTicks() const;
    void updateLaneScrollBar();

    // The nearer selection edge within the grab distance of x (a tie picks the start).
    enum class Edge
    {
        none,
        start,
        end
    };
    Edge selectionEdgeAt (float x) const;

    void setClipStripVisible (bool);
    void analyzeClipping();

    // Tempo strip (TimelineViewTempo.cpp).
    void setTempoStripVisible (bool);
    void analyzeBeat();
    void beginFieldEdit (StripField);
    void commitFieldEdit (bool apply);
    void paintTempoStrip (juce::Graphics&, juce::Rectangle<int>);
    void timerCallback() override;
    // Where an analysis result arrives on the message thread; one of an old request is dropped.
    void deliverBeatResult (int generation, const Analysis::BeatAnalysis&);
    // The field, button or box of the strip under a point, for presses, cursors and tooltips.
    enum class StripHit
    {
        none,
        close,
        analyse,
        bpm,
        numerator,
        denominator,
        badge
    };
    StripHit stripHitAt (juce::Point<float>) const;
    // The tempo strip's tooltip at a point; empty outside its controls.
    juce::String tempoStripTooltip (juce::Point<float>) const;

    // Context menu and snippet drops (TimelineViewMenu.cpp).
    static constexpr int firstContentMenuId = 1000;
    void showContextMenu (const juce::MouseEvent&);
    juce::PopupMenu buildContextMenu();
    void handleContextResult (int itemId);
    static snippetdrag::Description parseSnippetDrag (const juce::var& description);
    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;
    // Shows a menu at a screen point and hands the chosen id to the callback, later. Tests
    // replace it to answer the menu themselves.
    std::function<void (juce::PopupMenu, juce::Point<int> screenPosition, std::function<void (int)>)> presentMenu;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void scrollBarMoved (juce::ScrollBar*, double newRangeStart) override;
    juce::String getTooltip() override;

private:
    juce::int64 documentLength() const { return document.getLength(); }
    bool isEmptyDocument() const { return documentLength() < 1; }
    void followSampleRate();
    void notifyViewChanged();
    int bodyHeight (int viewportHeight) const;
    void beginSelectionGesture (const juce::MouseEvent&);
    void dragSelection (const juce::MouseEvent&);
    void dragGutter (const juce::MouseEvent&);
    void setSelectionFromDrag (juce::int64 sample, juce::int64 anchor);
    void reactToClipStripRequests();
    void deliverClipResults (int generation, std::vector<Analysis::ClippingAnalysis>);
    void paintEmptyDocument (juce::Graphics&);
    void paintSelection (juce::Graphics&);
    void paintBands (juce::Graphics&);
    void paintRuler (juce::Graphics&, const std::vector<Tick>&);
    void paintPlayhead (juce::Graphics&);
    bool isInTempoStripRow (float y) const;
    void pressTempoStrip (juce::Point<float>);
    void reactToBeatGrid();
    void startBeatJob();
    void cancelBeatJob();
    juce::Rectangle<int> fieldBounds (StripField) const;
    void paintStripFields (juce::Graphics&, bool gridSet);
    void updateDragFeedback (const SourceDetails&);
    void setDragFeedback (int markerX, bool onSelection, bool onDocument);
    void paintDropMarker (juce::Graphics&);
    void showMenu (juce::PopupMenu, juce::Point<int> screenPosition, std::function<void (int)>);
    void showMenuAfterDrag (juce::PopupMenu, juce::Point<int> screenPosition, std::function<void (int)>, int triesLeft);

    // The document's rate and length as of its last change message.
    double knownSampleRate = 0.0;
    juce::int64 knownLength = 0;

    class ClipScanJob;
    class BeatJob;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TimelineView)
};
