#pragma once

#include "analysis/SpectralMask.h"
#include "analysis/Spectrogram.h"
#include "document/AudioDocument.h"
#include "ui/look/IconButton.h"
#include "ui/look/SegmentedControl.h"
#include "ui/timeline/TimelineContent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TimelineView;

// The time line's second content: a colour spectrogram of the rendered audio over the visible
// span, a frequency axis in the gutter, and the tool that turns shapes drawn over the picture
// into Spectral Edit effects. Pictures are made on the view's own worker from the published
// rendered buffer; only the latest request is installed. Everything else runs on the message
// thread.
class SpectrogramView : public TimelineContent,
                        public juce::MouseListener,
                        public juce::KeyListener,
                        public juce::Timer,
                        public juce::AsyncUpdater
{
public:
    enum Shape
    {
        box = 0,
        oval = 1,
        lasso = 2
    };

    static constexpr int debounceMs = 40;
    static constexpr double userFeatherHz = 50.0;
    static constexpr double userFeatherMs = 20.0;

    explicit SpectrogramView (AudioDocument&);
    ~SpectrogramView() override;

    // A drawn selection became or extended the Spectral Edit with this id.
    std::function<void (int effectId)> onSpectralEditApplied;

    bool editMode = false;
    int selectionShape = box;
    SpectralMask selection;      // document seconds
    SpectralMask agentSelection; // document seconds
    bool drawing = false;
    juce::Point<float> anchor, corner; // the box or oval being drawn, in time-line pixels
    std::vector<juce::Point<float>> lassoPoints;
    size_t lassoPointLimit = 0; // the most corners the stroke may take: an edit's or the document's room
    bool lassoStopped = false;  // the stroke reached them
    int currentEditId = -1;
    SegmentedControl shapeSwitch { { "Box", "Oval", "Lasso" } };
    IconButton editButton;
    AudioDocument& document;
    juce::ComboBox scaleBox;
    spectrogram::FreqScale scale = spectrogram::FreqScale::Log;

    juce::Image image;
    juce::int64 imageStart = 0, imageEnd = 0;
    double imageSamplesPerPixel = 0.0;
    spectrogram::FreqScale imageScale = spectrogram::FreqScale::Log;

    // What a render request covers.
    struct RenderRequest
    {
        juce::int64 start = 0, end = 0;
        int width = 1, height = 1;
        spectrogram::FreqScale scale = spectrogram::FreqScale::Log;
        double sampleRate = 0.0;
        double samplesPerPixel = 0.0;
        int generation = 0;
    };

    // Everything a render job reads and writes, owned jointly by the view and its jobs: a job
    // that outlasts the pool's wait still finds it alive, and reaches the view only while the
    // view is there.
    struct RenderMailbox
    {
        std::atomic<int> generation { 0 };
        std::mutex mutex;
        juce::AsyncUpdater* recipient = nullptr; // the view; cleared when it goes
        juce::Image image;
        RenderRequest request;
        bool ready = false;

        // Keeps a finished picture for the recipient and wakes it; false once it is gone.
        bool deliver (RenderRequest, juce::Image);
    };
    const std::shared_ptr<RenderMailbox> renderMailbox = std::make_shared<RenderMailbox>();
    // Incremented by every render request; a finished picture of an older one is dropped.
    std::atomic<int>& renderGeneration = renderMailbox->generation;
    // The request for the attached view as it is now; nothing for an empty document.
    static RenderRequest planRender (const TimelineView&, juce::int64 length);

    void setScale (spectrogram::FreqScale);
    void setEditMode (bool on);
    void setAgentSelection (const SpectralMask&);

    // The one frequency axis of the picture, the gutter, both overlays and drawn shapes: a
    // frequency sits on the picture row the renderer gives it, stretched over the area.
    float hzToY (double hz, juce::Rectangle<int> area, double sampleRate) const;
    double yToHz (float y, juce::Rectangle<int> area, double sampleRate) const;
    // Seconds and Hz under a time-line pixel, clamped to the content area, and back.
    std::pair<double, double> pixelToTimeFreq (juce::Point<float>) const;
    juce::Point<float> timeFreqToPixel (double seconds, double hz) const;

    // Whether the installed picture still serves the view's zoom, span and scale.
    bool cacheCoversView (const TimelineView&) const;
    void scheduleRender();
    // A job's finished picture: kept for the message thread, which installs the latest one
    // when it is still the current request's.
    void deliverRender (RenderRequest, juce::Image);

    // TimelineContent
    void attach (TimelineView&) override;
    void detach() override;
    void paintContent (juce::Graphics&, juce::Rectangle<int> area, const TimelineView&) override;
    void paintGutter (juce::Graphics&, juce::Rectangle<int> area, const TimelineView&) override;
    void documentChanged (const TimelineView&) override;
    void viewChanged (const TimelineView&) override;
    bool mouseDown (const juce::MouseEvent&, TimelineView&) override;
    void mouseDrag (const juce::MouseEvent&, TimelineView&) override;
    void mouseUp (const juce::MouseEvent&, TimelineView&) override;
    juce::MouseCursor getContentCursor (const juce::MouseEvent&, const TimelineView&) override;

    // Global presses while the tool is on: a press away from the tool and the picture ends it.
    void mouseDown (const juce::MouseEvent&) override;
    using juce::MouseListener::mouseDrag;
    using juce::MouseListener::mouseUp;
    bool keyPressed (const juce::KeyPress&, juce::Component*) override;

    void timerCallback() override;
    void handleAsyncUpdate() override;

    // Mirrors the Spectral Edit the selection belongs to, moved to document time.
    void reconcileOverlay();
    SpectralRegion buildRegion() const;
    // Says that the document's spectral edits cannot take another shape.
    void refuseShape();
    void applyOrExtendEdit();

private:
    class RenderJob;

    // Restarts the debounce: the render follows debounceMs after the last request.
    void requestRender();
    void placeControls();
    void scaleBoxChanged();
    void repaintView();
    void paintOverlays (juce::Graphics&, juce::Rectangle<int> area);
    void paintRegion (juce::Graphics&, const SpectralRegion&, juce::Colour fill, juce::Colour outline);
    void paintEditHint (juce::Graphics&, juce::Rectangle<int> area);
    void paintDrawing (juce::Graphics&);
    spectrogram::Options axisOptions() const;

    bool scaleBoxFilled = false;
    double lastRenderRequestMs = 0.0;
    juce::Component::SafePointer<juce::Component> keyTarget;
    juce::ThreadPool renderPool { 1 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrogramView)
};
